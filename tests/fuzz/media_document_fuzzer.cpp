// Feeds arbitrary bytes to the commands that load documents from the media:
// the input becomes the media's setup manifest (setup.xml), the legacy setup
// manifest (KT9/payloads/setup.xml), a legacy payload's description
// (KT9/payloads/P/P.proxy.xml) and the stored description (PayloadInfo) of a
// payload in the media database, and the commands that read them run in an
// install session of the sample media, as the host asks them. Each either
// answers the document re-serialised or refuses it; none may crash, leak or
// hang.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "databases/media_db.h"
#include "frame/host_interface.h"
#include "frame/nax_applet.h"
#include "fuzz_support.h"
#include "sample_media/sample_media.h"

namespace {

constexpr const char* kLegacyPayload = "FUZZ-PAYLOAD";

std::string g_media;       // the media's folder
sqlite3* g_mediaDb = nullptr;  // a connection of our own on its database
sqlite3_stmt* g_setPayloadInfo = nullptr;
std::string g_payloadID;   // the payload whose description the input is

std::string command(const char* name, const std::string& payloadID = "") {
  std::string text = std::string("<command><message>") + name + "</message><xmlData><naxargs>";
  if (!payloadID.empty()) text += "<payloadid>" + payloadID + "</payloadid>";
  return text + "</naxargs></xmlData></command>";
}

void fail(const std::string& why) {
  std::fprintf(stderr, "fuzz: %s\n", why.c_str());
  std::abort();
}

bool initializeOnce() {
  naxfuzz::initializeLibrary();
  g_media = naxfuzz::rootFolder() + "/fuzz-media";
  std::string error;
  naxsample::MediaContent media = naxsample::sampleMedia();
  g_payloadID = media.payloads.at(0).payloadID;
  if (!naxsample::writeMedia(g_media, media, &error) ||
      !naxsample::writeMachine(naxsample::sampleMachine(), &error)) {
    fail("sample media: " + error);
  }
  std::filesystem::create_directories(g_media + "/KT9/payloads/" + kLegacyPayload);
  const std::string started =
      naxfuzz::ask("<command><message>startApplet</message><xmlData><naxargs><mode>Install</mode>"
          "<media_path>" + g_media + "</media_path></naxargs></xmlData></command>");
  if (started.find("media_signature") == std::string::npos) fail("startApplet: " + started);

  // The description is rewritten in place for every input; nothing of it
  // needs to reach the disk.
  if (sqlite3_open((g_media + "/Media_db.db").c_str(), &g_mediaDb) != SQLITE_OK ||
      sqlite3_exec(g_mediaDb, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(g_mediaDb,
                         "UPDATE PayloadData SET value = ?1 WHERE PayloadID = ?2 AND "
                         "domain = 0 AND key = 'PayloadInfo'",
                         -1, &g_setPayloadInfo, nullptr) != SQLITE_OK) {
    fail("media database: " + std::string(sqlite3_errmsg(g_mediaDb)));
  }
  return true;
}

void writeDocument(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write " + path);
}

void setPayloadInfo(const std::uint8_t* data, std::size_t size) {
  sqlite3_reset(g_setPayloadInfo);
  // Stored as text, as the media's tools store it; the library reads the
  // cell up to its first NUL.
  if (sqlite3_bind_text(g_setPayloadInfo, 1, reinterpret_cast<const char*>(data),
                        static_cast<int>(size), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_text(g_setPayloadInfo, 2, g_payloadID.c_str(), -1, SQLITE_STATIC) !=
          SQLITE_OK ||
      sqlite3_step(g_setPayloadInfo) != SQLITE_DONE) {
    fail("payload description: " + std::string(sqlite3_errmsg(g_mediaDb)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = initializeOnce();
  (void)initialized;
  naxfuzz::keepLogSmall();
  writeDocument(g_media + "/setup.xml", data, size);
  writeDocument(g_media + "/KT9/payloads/setup.xml", data, size);
  writeDocument(g_media + "/KT9/payloads/" + kLegacyPayload + "/" + kLegacyPayload + ".proxy.xml",
                data, size);
  setPayloadInfo(data, size);
  // The media session keeps every text it hands out until it is closed: it
  // is closed after each input, as nax_closeMDBSession closes it, and opened
  // again here as startApplet opened it.
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->mdbSession == nullptr &&
      mdbOpenSessionWithMediaDBFolderPath(&applet->mdbSession, g_media.c_str()) != 0) {
    fail("the media session does not open");
  }
  naxfuzz::ask(command("nax_getSetupManifest"));
  naxfuzz::ask(command("nax_getLegacyProxy"));
  naxfuzz::ask(command("nax_getLegacyPayloadData", kLegacyPayload));
  naxfuzz::ask(command("nax_getPayloadData", g_payloadID));
  naxfuzz::ask(command("nax_closeMDBSession"));
  return 0;
}
