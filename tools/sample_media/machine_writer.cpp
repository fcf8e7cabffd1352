// The rest of the machine beside pdb.db: the Vosk database, made with the
// library's own Vosk schema, and the installed legacy sessions.
#include <filesystem>
#include <set>
#include <system_error>

#include "databases/vosk_schema.h"
#include "sample_media/sample_media.h"
#include "sample_media/sqlite_writer.h"
#include "utils/special_folder_paths.h"

namespace naxsample {

namespace {

// Leaves *path alone and returns false when the Orvex folder cannot be found.
bool orvexPath(const char* below, std::string* path) {
  std::string orvex;
  if (!utilGetOrvexCommonPath(&orvex)) return false;
  *path = orvex + below;
  return true;
}

}  // namespace

bool machineVoskDatabasePath(std::string* path) { return orvexPath("/vosk/vosk.db", path); }

bool machineInstallersPath(std::string* path) { return orvexPath("/Installers", path); }

bool writeVoskDatabase(const std::string& path, const std::vector<VoskPayload>& payloads,
                       std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  SqliteWriter db(path);
  // One transaction covers the schema and the rows. After a failure ok stays false, so the later
  // statements, COMMIT included, are skipped.
  bool ok = db.exec("BEGIN");
  // Both levels end with a null pointer: the outer one holds lists, each inner one SQL statements.
  for (const SchemaStatementList* list = kVoskSchemaLists; ok && *list; ++list) {
    for (SchemaStatementList statement = *list; ok && *statement; ++statement) {
      ok = db.exec(*statement);
    }
  }
  // Every product is a payload of its own collection, as the installer keeps it.
  std::set<std::string> known;
  for (const VoskPayload& p : payloads) {
    for (const std::string& id : {p.collectionID, p.payloadID}) {
      // An id gets one payload row however often it turns up: for collection A with payloads A and
      // B, the ids A, A, A, B insert only A and B.
      if (!known.insert(id).second) continue;
      ok = ok && db.insert("INSERT INTO mell_payload VALUES (?, ?, ?, ?, ?)",
                           {id, std::string("Legacy"), id, std::string("1.0"), std::string("-")});
    }
    // A collection comes round once per payload; OR IGNORE drops a repeat that breaks a uniqueness
    // constraint instead of failing the transaction.
    ok = ok && db.insert("INSERT OR IGNORE INTO mell_collection VALUES (?, ?, NULL, NULL)",
                         {p.collectionID, p.collectionID});
    ok = ok && db.insert("INSERT INTO mell_collection_payload VALUES (?, ?, ?, NULL)",
                         {p.collectionID, p.payloadID, static_cast<long long>(p.installState)});
  }
  ok = ok && db.exec("COMMIT");
  if (!ok) *error = db.error();
  return ok;
}

bool writeMachine(const MachineContent& content, std::string* error) {
  std::string pdb;
  std::string vosk;
  std::string installers;
  // The paths are all resolved before the first write, so a missing folder leaves the machine
  // unchanged. A later failure does not undo what was already written.
  if (!machinePayloadDatabasePath(&pdb) || !machineVoskDatabasePath(&vosk) ||
      !machineInstallersPath(&installers)) {
    *error = "no Application Support folder";
    return false;
  }
  if (!writePayloadDatabase(pdb, content, error)) return false;
  if (content.voskPayloads.empty()) {
    std::error_code ec;
    // With no payloads the file has to go, or a database from an earlier run would remain.
    // Removing a file that is not there is no error.
    std::filesystem::remove(vosk, ec);
  } else if (!writeVoskDatabase(vosk, content.voskPayloads, error)) {
    return false;
  }
  return writeTree(installers, content.installersTree, error);
}

}  // namespace naxsample
