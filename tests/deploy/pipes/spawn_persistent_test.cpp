// Opening the deploy FIFO pair straight into a MsgPipes: both sides in this
// process, the flags of each end, the ids that name no side, and anything
// planted under the fixed names.
#include "deploy/pipes/spawn_persistent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/ipc_impl.h"
#include "pipe_fixtures.h"
#include "support/timing.h"

namespace {

using naxpipes::kDeployWoxReadsPath;
using naxpipes::kDeployWoxWritesPath;

// Turns the outcome of an opening into text the tests can compare: the exception's message, or ""
// when the call returns. The bool result is dropped, so a return of false would also read as "".
// An exception of another type passes through and fails the test.
std::string openingFailure(MsgPipes& pipes, CALLER_ID id) {
  try {
    SpawnWithMsgPipesPersistent(pipes, id);
  } catch (const QORV::BasicException& e) {
    return e.message;
  }
  return "";
}

// Asks the kernel which file a descriptor refers to. The error-code overload does not throw, so a
// closed descriptor yields an empty path and a failed comparison instead of ending the test.
std::string pathOf(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// The mask strips flags such as O_NONBLOCK, leaving a value that compares directly with O_RDONLY
// or O_RDWR.
int accessMode(int fd) { return fcntl(fd, F_GETFL) & O_ACCMODE; }

class PersistentTest : public pipetest::FixedFifoTest {
 protected:
  void SetUp() override {
    FixedFifoTest::SetUp();
    // Taken after the base setup, so whatever that opens counts as already there and only
    // descriptors from the test itself show up as a difference.
    before_ = pipetest::openDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(IPCImpl::sInstance, nullptr) << "the channel object must not be touched";
    FixedFifoTest::TearDown();
  }
  std::set<std::string> before_;
};

TEST_F(PersistentTest, BothSidesOpenAtOnceWithOwnerOnlyFifosAndExchangePackets) {
  // With an empty umask the modes checked below are exactly those the opening gave. A strict mask
  // such as 077 would turn a requested 0666 into 0600 and hide the mistake.
  mode_t saved = umask(0);
  auto start = std::chrono::steady_clock::now();
  MsgPipes wox;
  MsgPipes engine;
  // The WOX side opens while nobody holds the other ends. A blocking read-only open of a FIFO
  // would wait here for a writer.
  EXPECT_TRUE(SpawnWithMsgPipesPersistent(wox, kCaller_WOXDeploy));
  EXPECT_LT(naxtest::secondsSince(start), 1.0) << "no opening waits for the other side";
  EXPECT_TRUE(SpawnWithMsgPipesPersistent(engine, kCaller_Deploy));
  // umask returns the mask it replaces, so this one call restores the saved mask and shows that
  // both openings left it at 0.
  EXPECT_EQ(umask(saved), 0u) << "the umask must stay as it was";
  for (const char* path : {kDeployWoxReadsPath, kDeployWoxWritesPath}) {
    EXPECT_TRUE(pipetest::isFifo(path)) << path;
    EXPECT_EQ(pipetest::modeOf(path), 0600u) << path;
  }

  // The paths cross: the FIFO one side reads is the one the other writes. Write ends are O_RDWR
  // because a non-blocking write-only open of a FIFO fails with ENXIO while it has no reader.
  struct End {
    const char* label;
    int fd;
    const char* path;
    int mode;
  } ends[] = {{"WOX read", wox.readEnd.fd, kDeployWoxReadsPath, O_RDONLY},
              {"WOX write", wox.writeEnd.fd, kDeployWoxWritesPath, O_RDWR},
              {"engine read", engine.readEnd.fd, kDeployWoxWritesPath, O_RDONLY},
              {"engine write", engine.writeEnd.fd, kDeployWoxReadsPath, O_RDWR}};
  for (const End& end : ends) {
    EXPECT_EQ(pathOf(end.fd), end.path) << end.label;
    EXPECT_EQ(accessMode(end.fd), end.mode) << end.label;
    EXPECT_TRUE(platform::isNonBlocking(end.fd)) << end.label;
    EXPECT_NE(fcntl(end.fd, F_GETFD) & FD_CLOEXEC, 0) << end.label;
  }

  // One thread plays both sides, so each packet is written before it is read and waits in the FIFO
  // in between.
  Packet toEngine = pipetest::makePacket(kID_Pause, "pause");
  wox.writeEnd.Write(&toEngine, sizeof toEngine);
  Packet got;
  EXPECT_EQ(engine.Read(got), kID_Pause);
  EXPECT_EQ(packetText(got), "pause");
  Packet toWox = pipetest::makePacket(kID_Progress, "payload");
  engine.writeEnd.Write(&toWox, sizeof toWox);
  EXPECT_EQ(wox.Read(got), kID_Progress);
  EXPECT_EQ(packetText(got), "payload");
  // Nothing queued: a non-blocking read end answers at once.
  EXPECT_EQ(wox.Read(got), kID_Invalid);
}

TEST_F(PersistentTest, EndsHeldBeforeAreClosedFirst) {
  MsgPipes pipes;
  EXPECT_TRUE(SpawnWithMsgPipesPersistent(pipes, kCaller_Deploy));
  EXPECT_TRUE(SpawnWithMsgPipesPersistent(pipes, kCaller_Deploy));
  // Two openings leave two more descriptors, not four: the second call must close the pair from
  // the first. Sizes are compared because the new numbers are not known beforehand.
  EXPECT_EQ(pipetest::openDescriptors().size(), before_.size() + 2);
}

TEST_F(PersistentTest, AnIdThatIsNoSideOfTheDeployPairThrowsAfterCreatingItsFifos) {
  for (CALLER_ID id : {static_cast<CALLER_ID>(1), kCaller_WOXUpdater, kCaller_Updater,
                       static_cast<CALLER_ID>(7)}) {
    // Without this, FIFOs left by the previous id would satisfy the existence checks below.
    pipetest::removeFixedPaths();
    MsgPipes pipes;
    EXPECT_EQ(openingFailure(pipes, id), "Pipe Initialization failed") << id;
    EXPECT_TRUE(pipetest::isFifo(kDeployWoxReadsPath)) << id;
    EXPECT_TRUE(pipetest::isFifo(kDeployWoxWritesPath)) << id;
    EXPECT_FALSE(pipetest::isFifo(naxpipes::kUpdaterWoxReadsPath)) << id;
    // The recorded reason has to carry the number that was passed, for instance "CALLER_ID 7" in
    // the last round.
    EXPECT_NE(naxpipes::lastChannelFailure().find("CALLER_ID " + std::to_string(id)),
              std::string::npos);
    EXPECT_EQ(pipes.readEnd.fd, MsgPipe::g_invalidVal);
    EXPECT_EQ(pipes.writeEnd.fd, MsgPipe::g_invalidVal);
  }
  EXPECT_EQ(pipetest::openDescriptors(), before_);
}

TEST_F(PersistentTest, AnythingPlantedUnderTheFixedNamesIsRefusedWithNothingLeftOpen) {
  using pipetest::Plant;
  const std::string elsewhere = naxtest::sandboxDir() + "/elsewhere.fifo";
  struct Case {
    const char* label;
    const char* path;
    Plant plant;
    const char* reason;
  } cases[] = {
      {"regular file the WOX side reads", kDeployWoxReadsPath, Plant::kRegularFile, "not a FIFO"},
      {"regular file the WOX side writes", kDeployWoxWritesPath, Plant::kRegularFile,
       "not a FIFO"},
      {"link to a FIFO", kDeployWoxReadsPath, Plant::kLinkToFifo, "symbolic link"},
      {"dangling link", kDeployWoxWritesPath, Plant::kDanglingLink, "symbolic link"},
  };
  for (const Case& c : cases) {
    // Each plant meets both sides, so the same path is tried once as a read end and once as a
    // write end: four plants give eight openings.
    for (CALLER_ID id : {kCaller_WOXDeploy, kCaller_Deploy}) {
      pipetest::removeFixedPaths();
      platform::removePath(elsewhere.c_str());
      // A fatal failure inside the helper would only leave the helper; the macro stops the test
      // before it runs against a missing plant.
      ASSERT_NO_FATAL_FAILURE(pipetest::plantUnder(c.plant, c.path, elsewhere));
      MsgPipes pipes;
      EXPECT_EQ(openingFailure(pipes, id), "Pipe Initialization failed") << c.label << " " << id;
      EXPECT_NE(naxpipes::lastChannelFailure().find(c.reason), std::string::npos)
          << c.label << ": " << naxpipes::lastChannelFailure();
      EXPECT_EQ(pipes.readEnd.fd, MsgPipe::g_invalidVal) << c.label;
      EXPECT_EQ(pipes.writeEnd.fd, MsgPipe::g_invalidVal) << c.label;
      // The old content must survive, which shows the refused opening neither truncated nor wrote
      // to the file.
      if (c.plant == Plant::kRegularFile) {
        EXPECT_EQ(naxtest::readFile(c.path), "planted") << c.label;
      }
      // Compared while pipes still exists, so a descriptor closed only by its destructor would be
      // caught here.
      EXPECT_EQ(pipetest::openDescriptors(), before_) << c.label << " " << id;
    }
  }
  platform::removePath(elsewhere.c_str());
}

}  // namespace
