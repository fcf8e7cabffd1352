// The shared library loaded and unloaded as a host does it, in a process that
// uses SQLite itself: what the library registers with SQLite for its own
// databases goes with it, so that the host's later SQLite calls never reach
// into a library that is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <thread>

#include "databases/db_fixtures.h"
#include "support/test_env.h"

namespace {

using InitializeFn = int (*)(void (*)(const char*), const char*);
using ProcessFn = char* (*)(const char*);
using FreeFn = void (*)(char*);
using FinalizeFn = int (*)();

const std::string kLibrary = std::string(NAX_BINARY_DIR) + "/libNAXNative.so";

std::string command(const std::string& name, const std::string& arguments) {
  return "<command><targetType>applet</targetType><targetID>NAXNative</targetID>"
         "<sourceID>host</sourceID><message>" +
         name + "</message><xmlData>" + arguments + "</xmlData><isAsync>false</isAsync></command>";
}

// The names of the file layers SQLite knows, in its own order.
std::string layerNames() {
  std::string names;
  for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs != nullptr; vfs = vfs->pNext) {
    names += std::string(names.empty() ? "" : " ") + vfs->zName;
  }
  return names;
}

// Runs an install session on media through the loaded library, as a host
// thread does, and finalises it: the media database was opened through the
// library's own file layers. *namesWhileLoaded: the names SQLite knew then.
void useLibrary(void* library, const std::string& media, std::string* namesWhileLoaded) {
  auto initialize = reinterpret_cast<InitializeFn>(dlsym(library, "initializeApplet"));
  auto process = reinterpret_cast<ProcessFn>(dlsym(library, "processMessage"));
  auto freeReply = reinterpret_cast<FreeFn>(dlsym(library, "freeMemory"));
  auto finalize = reinterpret_cast<FinalizeFn>(dlsym(library, "finalizeApplet"));
  ASSERT_TRUE(initialize && process && freeReply && finalize);
  ASSERT_EQ(initialize(nullptr, nullptr), 1);
  for (const std::string& doc :
       {command("startApplet",
                "<naxargs><mode>Install</mode><media_path>" + media + "</media_path></naxargs>"),
        command("endApplet", "")}) {
    char* reply = process(doc.c_str());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::string(reply).find("<error>"), std::string::npos) << reply;
    freeReply(reply);
  }
  *namesWhileLoaded = layerNames();
  EXPECT_EQ(finalize(), 0);
}

TEST(LibraryUnload, LeavesSQLiteAsTheHostHadIt) {
  const std::string media = naxtest::sandboxDir() + "/media";
  dbfixture::makeMediaDb(media + "/Media_db.db", 3);
  const std::string before = layerNames();

  void* library = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // On a thread of its own: the library's thread-local objects keep it
  // loaded for as long as a thread that used them lives.
  std::string whileLoaded;
  std::thread host([&] {
#if defined(__SANITIZE_ADDRESS__)
    // What the library keeps for the life of the process (the host's
    // callback holder) is no leak of its own once it is unloaded.
    __lsan::ScopedDisabler keptForTheProcess;
#endif
    useLibrary(library, media, &whileLoaded);
  });
  host.join();
  EXPECT_NE(whileLoaded, before) << "no layer of the library's own was registered";
  ASSERT_EQ(dlclose(library), 0);
  ASSERT_EQ(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the library stayed loaded";

  EXPECT_EQ(layerNames(), before);
  EXPECT_EQ(sqlite3_vfs_find("a layer nobody registered"), nullptr);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((media + "/Media_db.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM Payloads", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

}  // namespace
