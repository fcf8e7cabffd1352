// Fixture for the command tests: real install media and a real machine payload
// database made by the sample-media builder in this test's sandbox, commands
// sent through processMessage as a host sends them, replies compared byte for
// byte and log lines read back after finalizeApplet.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "frame/host_interface.h"
#include "frame/nax_applet.h"
#include "frame/xml_parser.h"
#include "sample_media/sample_media.h"
#include "support/test_env.h"
#include "support/timing.h"
#include "utils/base64.h"

namespace commandtest {

constexpr const char* kNotFound = "<error>Error method not found.</error>";
constexpr const char* kGeneric = "<error>Error occured in nax</error>";
constexpr const char* kInvalid = "<error>Invalid Arguements</error>";
constexpr const char* kRecordNotFound = "<error>Record not Found</error>";
constexpr const char* kMdbError = "<error>Error in getting data from MDB</error>";
constexpr const char* kFailedToOpen = "<error>Failed to open session</error>";
constexpr const char* kSuccess = "<success/>";

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The pretty-printed "result" document around already indented children.
inline std::string resultDocument(const std::string& children) {
  return std::string(kDeclaration) + "<result>\n" + children + "</result>\n";
}
// "<result><name>value</name></result>" as the XML writer prints it; value is
// given escaped.
inline std::string resultOne(const std::string& name, const std::string& value) {
  return resultDocument("  <" + name + ">" + value + "</" + name + ">\n");
}

// One leaf line of a pretty-printed reply: indent, then <name>value</name>,
// or <name/> for an empty value; value is given escaped.
inline std::string xmlLeaf(const std::string& indent, const std::string& name,
                           const std::string& value) {
  return value.empty() ? indent + "<" + name + "/>\n"
                       : indent + "<" + name + ">" + value + "</" + name + ">\n";
}

// The bytes of a base64 text, as the library's decoder gives them.
inline std::string decodedBase64(const char* text) {
  std::string bytes;
  bool ok = false;
  utilDecodeBase64(text, text + std::char_traits<char>::length(text), &bytes, &ok);
  EXPECT_TRUE(ok) << text;
  return bytes;
}

// Lets go of a reader that blocks on one of the FIFOs at paths: after three
// seconds it opens each for writing, again and again, until release(). So a
// reader that blocks shows as a slow reply instead of a hung test, and
// readersReleased() tells how often a reader had one of them open. Does
// nothing when active is false.
class FifoReleaser {
 public:
  FifoReleaser(std::vector<std::string> paths, bool active) : paths_(std::move(paths)) {
    if (!active) return;
    thread_ = std::thread([this] {
      auto start = std::chrono::steady_clock::now();
      while (!released_.load() && naxtest::secondsSince(start) < 3.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (!released_.load()) {
        for (const std::string& path : paths_) {
          // Succeeds only while someone has the FIFO open for reading.
          int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) {
            ++readersReleased_;
            ::close(fd);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~FifoReleaser() { release(); }
  FifoReleaser(const FifoReleaser&) = delete;
  FifoReleaser& operator=(const FifoReleaser&) = delete;
  void release() {
    released_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int readersReleased() const { return readersReleased_.load(); }

 private:
  std::vector<std::string> paths_;
  std::atomic<bool> released_{false};
  std::atomic<int> readersReleased_{0};
  std::thread thread_;
};

// The command document a host sends; arguments go into xmlData as they are.
inline std::string commandDocument(const std::string& name, const std::string& arguments) {
  return "<command><targetType>applet</targetType><targetID>NAXNative</targetID>"
         "<targetVersion>1.0</targetVersion><sourceID>host</sourceID>"
         "<sourceVersion>2.5</sourceVersion><message>" +
         name + "</message><xmlData>" + arguments +
         "</xmlData><isAsync>false</isAsync><enableLog>true</enableLog>"
         "<windowID>w1</windowID></command>";
}

inline std::string sendDocument(const std::string& document) {
  char* reply = processMessage(document.c_str());
  EXPECT_NE(reply, nullptr);
  std::string copy = reply != nullptr ? reply : "";
  freeMemory(reply);
  return copy;
}

inline std::string send(const std::string& name, const std::string& arguments = "") {
  return sendDocument(commandDocument(name, arguments));
}

// A command without any xmlData element.
inline std::string sendWithoutXmlData(const std::string& name) {
  return sendDocument("<command><message>" + name + "</message></command>");
}

inline std::string naxargs(const std::string& inner) { return "<naxargs>" + inner + "</naxargs>"; }

// The string value of the first element the query selects in a reply, or
// "<none>".
inline std::string replyValue(const std::string& reply, const std::string& query) {
  XMLParser parser;
  std::string value;
  if (!parser.initWithXMLString(reply) || !parser.stringValueForXQuery(query, &value)) {
    return "<none>";
  }
  return value;
}

// Every file and folder below root with the bytes of each file.
inline std::map<std::string, std::string> treeSnapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    tree[path] = it->is_directory() ? std::string("<folder>") : naxtest::readFile(path);
  }
  return tree;
}

// One row of a command table: the command, its arguments ("-" sends no
// xmlData element at all), the reply, and the log line it must leave (level
// and text; none when the text is empty).
struct CommandCase {
  const char* label;
  std::string command;
  std::string arguments;
  std::string reply;
  std::string level;
  std::string line;
};

// A log line's text after its time stamp.
inline std::string logLine(const std::string& level, const std::string& message) {
  return "\t[" + level + "] NAXNative - " + message + "\n";
}

inline bool hasLine(const std::string& log, const std::string& level, const std::string& message) {
  return log.find(logLine(level, message)) != std::string::npos;
}

// The sandbox's media folder and machine payload database, and an applet
// initialised as a host does it (verbosity raised to TRACE by the flag file
// when a test asks for it).
class CommandTest : public ::testing::Test {
 protected:
  std::string mediaFolder() const { return naxtest::sandboxDir() + "/media/Studio Suite"; }

  std::string pdbPath() const {
    std::string path;
    EXPECT_TRUE(naxsample::machinePayloadDatabasePath(&path));
    return path;
  }

  void writeMedia(const naxsample::MediaContent& content,
                  const std::string& folder = std::string()) {
    std::string error;
    ASSERT_TRUE(naxsample::writeMedia(folder.empty() ? mediaFolder() : folder, content, &error))
        << error;
  }
  // pdb.db, vosk.db and the installed legacy sessions.
  void writeMachine(const naxsample::MachineContent& content) {
    std::string error;
    ASSERT_TRUE(naxsample::writeMachine(content, &error)) << error;
  }
  // The sample media and the sample machine.
  void writeSample() {
    writeMedia(naxsample::sampleMedia());
    writeMachine(naxsample::sampleMachine());
  }

  void initialize(bool traceLines = false) {
    if (traceLines) naxtest::writeFile(naxtest::homeDir() + "/Library/Logs/wox.trace", "");
    ASSERT_EQ(initializeApplet(nullptr, nullptr), 1);
  }

  // The sample machine and a media, an install session started on them.
  void startOn(const naxsample::MediaContent& media, bool traceLines = false) {
    writeMedia(media);
    writeMachine(naxsample::sampleMachine());
    initialize(traceLines);
    ASSERT_EQ(replyValue(startInstall(), "//result/media_signature"),
              media.products.empty() ? "" : media.products.front());
  }

  // A session on the sample ended by endApplet (its temporary folder deleted,
  // the path kept), then a startApplet that fails once the media session is
  // open again (a payload database that cannot be opened): the media
  // commands work, on the kept path of a folder that is gone. The path.
  std::string startAgainAfterTheFolderWent(bool traceLines = false) {
    startOn(naxsample::sampleMedia(), traceLines);
    const std::string folder = applet()->tempFolder;
    EXPECT_EQ(send("endApplet"), kSuccess);
    naxtest::writeFile(pdbPath(), std::string(2048, 'z'));
    EXPECT_EQ(startInstall(), kFailedToOpen);
    EXPECT_NE(applet()->mdbSession, nullptr);
    EXPECT_EQ(applet()->tempFolder, folder);
    EXPECT_FALSE(naxtest::pathExists(folder));
    return folder;
  }

  std::string start(const std::string& inner) { return send("startApplet", naxargs(inner)); }
  std::string startInstall() {
    return start("<mode>Install</mode><media_path>" + mediaFolder() + "</media_path>");
  }

  NaxApplet* applet() { return NaxApplet::getInstance(); }

  // Ends any session (deleting its temporary folder), finalises and returns
  // the log file's text.
  std::string finishAndReadLog() {
    send("endApplet");
    EXPECT_EQ(finalizeApplet(), 0);
    return naxtest::readFile(naxtest::logFilePath());
  }

  // Sends the row's command in the running session, ends the session and
  // checks the reply and the log line.
  void expectCase(const CommandCase& c) {
    std::string reply =
        c.arguments == "-" ? sendWithoutXmlData(c.command) : send(c.command, c.arguments);
    EXPECT_EQ(reply, c.reply);
    std::string log = finishAndReadLog();
    if (!c.line.empty()) {
      EXPECT_TRUE(hasLine(log, c.level, c.line)) << log;
    }
  }

  void TearDown() override {
    // No test leaves a session or a temporary folder behind.
    if (NaxApplet* a = NaxApplet::getInstance()) {
      a->closeSessions();
      if (!a->tempFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(a->tempFolder, ec);
      }
    }
    finalizeApplet();
  }
};

}  // namespace commandtest
