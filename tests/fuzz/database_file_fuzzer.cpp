// Feeds arbitrary bytes to the installer-database modules as a database file:
// the input is written as the media's Media_db.db and as the machine's
// pdb.db (below the sandbox's NAXNATIVE_ROOT), both are opened as an install
// session opens them, and every query of the media and payload modules runs
// on what they hold - the keys of each query taken from the rows of the one
// before, as the commands chain them. No input may crash, leak or hang the
// modules; a file that is no database, or holds other tables, is answered with
// codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "commands/db_string_list.h"
#include "databases/db_handle.h"
#include "databases/media_db.h"
#include "databases/media_records.h"
#include "databases/payload_db.h"
#include "databases/vosk_db.h"
#include "fuzz_support.h"

namespace {

// How many of a list's entries are followed further: enough to reach every
// query, few enough that a file of many rows does not slow the run.
constexpr std::size_t kFollowed = 4;

struct Folders {
  std::string media;    // the media's folder
  std::string machine;  // Base/vosk, the machine's databases
};

Folders makeFolders() {
  Folders folders;
  folders.media = naxfuzz::rootFolder() + "/fuzz-media";
  if (!dbOrvexFolder({kVoskFolderName}, &folders.machine) ||
      folders.machine.rfind(naxfuzz::rootFolder(), 0) != 0) {
    std::abort();  // the machine's folder must lie in the sandbox
  }
  std::filesystem::create_directories(folders.media);
  std::filesystem::create_directories(folders.machine);
  return folders;
}

// Writes bytes as folder/name, with no journal of an earlier input beside it
// (a hot journal would be replayed into this one).
void writeDatabase(const std::string& folder, const char* name, const std::uint8_t* data,
                   std::size_t size) {
  const std::string path = folder + "/" + name;
  std::error_code ignored;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::filesystem::remove(path + suffix, ignored);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

std::vector<std::string> entries(char** list) {
  std::vector<std::string> out;
  copyDBStringList(list, &out);
  if (out.size() > kFollowed) out.resize(kFollowed);
  return out;
}

void queryPayload(DBHandle* media, const std::string& payloadID) {
  PayloadRecord record;
  (void)mdbGetPayload(media, payloadID.c_str(), &record);
  DependencyRecord* dependencies = nullptr;
  if (mdbGetDependencyDataEx(media, payloadID.c_str(), &dependencies) == 0) {
    // The array ends with an all-NULL record.
    for (DependencyRecord* row = dependencies; row->PayloadID != nullptr; ++row) {
    }
  }
  char* value = nullptr;
  (void)mdbGetPayloadData(media, payloadID.c_str(), 0, "PayloadInfo", &value);
  for (const char* type : {"upgrade", "conflict", "requires"}) {
    char** list = nullptr;
    (void)mdbGetDependencyPayloadListOfType(media, payloadID.c_str(), type, &list);
    entries(list);
  }
}

void queryMedia(const std::string& folder) {
  DBHandle* media = nullptr;
  if (mdbOpenSessionWithMediaDBFolderPath(&media, folder.c_str()) != 0) return;
  char** products = nullptr;
  (void)mdbGetProductIDList(media, &products);
  for (const std::string& product : entries(products)) {
    char** payloads = nullptr;
    (void)mdbGetProductPayloads(media, product.c_str(), &payloads);
    for (const std::string& payload : entries(payloads)) queryPayload(media, payload);
    char** languages = nullptr;
    (void)mdbGetEulaLanguageList(media, product.c_str(), &languages);
    for (const std::string& language : entries(languages)) {
      char* eula = nullptr;
      (void)mdbGetEulaData(media, product.c_str(), language.c_str(), &eula);
    }
    for (const char* resource : {"productName", "banner"}) {
      char* data = nullptr;
      (void)mdbGetBrandingData(media, product.c_str(), resource, &data);
    }
  }
  mdbCloseSession(media);
}

void queryMachine(const std::vector<std::string>& ids) {
  DBHandle* pdb = nullptr;
  if (pdbOpenSessionNoCreate(&pdb) != 0) return;
  for (const std::string& id : ids) {
    int state = 0;
    (void)pdbGetInstallState(pdb, id.c_str(), &state);
    char* value = nullptr;
    (void)pdbGetPayloadData(pdb, id.c_str(), 0, "INSTALLDIR", &value);
    char** actions = nullptr;
    (void)pdbGetUserActions(pdb, id.c_str(), &actions);
    entries(actions);
    for (int type : {0, 1, 3, 7}) {
      char** list = nullptr;
      (void)pdbGetReverseDependencyList(pdb, id.c_str(), type, &list);
      entries(list);
    }
  }
  pdbCloseSession(pdb);
}

// The payload ids a machine database names, read through the payload module's
// own session: those of its payloads, dependencies and user actions.
std::vector<std::string> machineIDs() {
  DBHandle* pdb = nullptr;
  std::vector<std::string> ids = {"{STUDIO-SUITE-2.0}", "{PHOTO-SUITE-1.0}"};
  if (pdbOpenSessionNoCreate(&pdb) != 0) return ids;
  for (const char* sql : {"SELECT PayloadID FROM payloads LIMIT 4",
                          "SELECT PayloadIDb FROM dependencies LIMIT 4",
                          "SELECT product_id FROM user_actions LIMIT 4"}) {
    char** list = nullptr;
    (void)pdb->session->queryList(&list, "%s", sql);
    for (const std::string& id : entries(list)) ids.push_back(id);
  }
  pdbCloseSession(pdb);
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = naxfuzz::initializeLibrary();
  static const Folders folders = makeFolders();
  (void)initialized;
  naxfuzz::keepLogSmall();
  writeDatabase(folders.media, kMediaFileName, data, size);
  queryMedia(folders.media);
  writeDatabase(folders.machine, kPayloadFileName, data, size);
  queryMachine(machineIDs());
  return 0;
}
