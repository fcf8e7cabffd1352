// The process's channel on the fixed FIFO pairs in /tmp: creation, opening by
// every CALLER_ID, the refusal of anything planted under the fixed names, and
// the closed channel. The two sides of a pair are two channel objects of this
// process: the instance behind the plain functions and one of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/channel_reader.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/ipc_impl.h"
#include "pipe_fixtures.h"
#include "support/other_users.h"
#include "support/timing.h"

namespace {

using naxpipes::kDeployWoxReadsPath;
using naxpipes::kDeployWoxWritesPath;
using naxpipes::kUpdaterWoxReadsPath;
using naxpipes::kUpdaterWoxWritesPath;
using pipetest::FixedFifoTest;

// The message of the exception that opening id throws; "" when it opens.
std::string openingFailure(CALLER_ID id) {
  try {
    // Only an exception counts as a failure; the returned value is not looked at. The message is
    // the same for every kind of failure tested here, so the tests take the actual cause from
    // lastChannelFailure.
    IPC_Initialize_Channel(id);
  } catch (const QORV::BasicException& e) {
    return e.message;
  }
  return "";
}

class ChannelTest : public FixedFifoTest {};

// Runs the opening under an unusual umask, which belongs to the whole process and so must be put
// back before any other test creates files.
class UmaskTest : public FixedFifoTest, public ::testing::WithParamInterface<mode_t> {
 protected:
  void SetUp() override {
    // The base goes first, so what it sets up is still made under the ordinary umask.
    FixedFifoTest::SetUp();
    saved_ = umask(GetParam());
  }
  void TearDown() override {
    // Restored before the base cleans up, in the reverse order of SetUp.
    umask(saved_);
    FixedFifoTest::TearDown();
  }
  mode_t saved_ = 022;
};

TEST_P(UmaskTest, TheEngineSideOpensAtOnceAndMakesOwnerOnlyFifosWithoutTouchingTheUmask) {
  auto start = std::chrono::steady_clock::now();
  // The engine's side opens with nobody at the other end and must not wait for a partner, unlike
  // the WOX side.
  EXPECT_TRUE(IPC_Initialize_Channel(kCaller_Deploy));
  EXPECT_LT(naxtest::secondsSince(start), 1.0);
  for (const char* path : {kDeployWoxReadsPath, kDeployWoxWritesPath}) {
    EXPECT_TRUE(pipetest::isFifo(path)) << path;
    // The mode has to be exact whatever the umask: creating with 0600 alone would leave 0400 under
    // 0277 and nothing under 0777.
    EXPECT_EQ(pipetest::modeOf(path), 0600u) << path;
  }
  EXPECT_FALSE(naxtest::pathExists(kUpdaterWoxReadsPath));
  // The umask can only be read by setting it, so the expected value is set again and the returned
  // one compared.
  mode_t now = umask(GetParam());
  EXPECT_EQ(now, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Umasks, UmaskTest, ::testing::Values(0, 022, 0277, 0777));

// The paths are named from the WOX side, so the other side writes to woxReads and reads from
// woxWrites. otherPairPath belongs to the pair that is not in use and must not come into being.
struct PairCase {
  const char* label;
  CALLER_ID woxSide;
  CALLER_ID otherSide;
  const char* woxReads;
  const char* woxWrites;
  const char* otherPairPath;
};

class PairTest : public FixedFifoTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairTest, BothSidesExchangeRecordsOverTheirPair) {
  const PairCase& c = GetParam();
  IPCImpl other;  // the engine's or the updater's side
  // This side must come first. Both sides live on one thread, so a WOX open waiting here for a
  // writer would never return.
  ASSERT_TRUE(other.Initialize_IPC_Channel(c.otherSide));
  // The other side holds its write end open, so the WOX side's open returns.
  ASSERT_TRUE(IPC_Initialize_Channel(c.woxSide));
  IPCImpl* instance = IPCImpl::Get_IPC_Instance();
  EXPECT_EQ(instance->callerId, c.woxSide);
  EXPECT_TRUE(instance->initialized);
  EXPECT_TRUE(pipetest::isFifo(c.woxReads));
  EXPECT_TRUE(pipetest::isFifo(c.woxWrites));
  EXPECT_FALSE(naxtest::pathExists(c.otherPairPath));

  // First direction: the plain function writes through the process's instance, and the separate
  // object reads from the same FIFO.
  IPC_Send_Data(pipetest::makePacket(kID_Pause, "Request to pause to Deployment Engine\n"));
  Packet request;
  EXPECT_EQ(other.pipes.Read(request), kID_Pause);
  EXPECT_EQ(packetText(request), "Request to pause to Deployment Engine\n");

  Packet progress = pipetest::makePacket(kID_Progress, "P1");
  progress.m_data.progressType = KID_PROGRESS_UPDATE;
  progress.m_data.payloadProgress = 0.5;
  progress.m_data.totalProgress = 0.25;
  // A record is the whole Packet struct, written as raw bytes of fixed size, so both sides need
  // the same layout.
  other.pipes.writeEnd.Write(&progress, sizeof progress);
  Packet received;
  EXPECT_EQ(IPC_Recv_Data(&received), kID_Progress);
  EXPECT_EQ(received.m_data.progressType, KID_PROGRESS_UPDATE);
  // Exact comparison is right here: the doubles travel as bytes and are never converted to text.
  EXPECT_EQ(received.m_data.payloadProgress, 0.5);
  EXPECT_EQ(received.m_data.totalProgress, 0.25);
  EXPECT_EQ(packetText(received), "P1");
}

// Both pairs, the deploy pair and the updater pair.
const PairCase kPairs[] = {
    {"Deploy", kCaller_WOXDeploy, kCaller_Deploy, kDeployWoxReadsPath, kDeployWoxWritesPath,
     kUpdaterWoxReadsPath},
    {"Updater", kCaller_WOXUpdater, kCaller_Updater, kUpdaterWoxReadsPath, kUpdaterWoxWritesPath,
     kDeployWoxReadsPath}};

std::string pairLabel(const ::testing::TestParamInfo<PairCase>& info) { return info.param.label; }

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.label; }

INSTANTIATE_TEST_SUITE_P(Pairs, PairTest, ::testing::ValuesIn(kPairs), pairLabel);

TEST_F(ChannelTest, CallerIdsWithoutAPairCreateNothingAndFail) {
  for (std::uint32_t id : {1u, 5u, 7u}) {
    EXPECT_EQ(openingFailure(static_cast<CALLER_ID>(id)), "Pipe Initialization failed");
    IPCImpl* instance = IPCImpl::Get_IPC_Instance();
    // The id is stored and initialized becomes true even though the opening failed, so that flag
    // tells that an opening was tried, not that the ends are open.
    EXPECT_EQ(instance->callerId, static_cast<CALLER_ID>(id));
    EXPECT_TRUE(instance->initialized);
    EXPECT_EQ(naxpipes::lastChannelFailure(),
              "CALLER_ID " + std::to_string(id) + " names no FIFO pair");
  }
  for (const char* path : pipetest::kFixedPaths) EXPECT_FALSE(naxtest::pathExists(path)) << path;
}

// A planted name is always the first one the caller opens or one that does
// not wait, so no case waits for a writer.
using pipetest::Plant;

struct PlantCase {
  const char* label;
  Plant plant;
  const char* path;
  CALLER_ID caller;
  const char* reasonPart;
};

class PlantedTest : public FixedFifoTest, public ::testing::WithParamInterface<PlantCase> {
 protected:
  // The plant may be a folder, hence remove_all; for a symbolic link it removes the link and not
  // what it points to, so the target is removed separately. The error code keeps names that do not
  // exist from raising an exception.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(GetParam().path, ec);
    std::filesystem::remove(target_, ec);
    FixedFifoTest::TearDown();
  }

  // The label in the name keeps the link targets of different cases apart.
  std::string target_ = naxtest::sandboxDir() + "/target-" + GetParam().label;
};

TEST_P(PlantedTest, IsRefusedLeftAsItWasAndLeavesNoDescriptorOpen) {
  const PlantCase& c = GetParam();
  namespace fs = std::filesystem;
  if (pipetest::plantNeedsRoot(c.plant) && geteuid() != 0) {
    GTEST_SKIP() << "giving a FIFO to another user needs root";
  }
  // A fatal failure inside the helper would end only the helper, so the macro is needed to stop
  // the test too.
  ASSERT_NO_FATAL_FAILURE(pipetest::plantUnder(c.plant, c.path, target_));
  // symlink_status does not follow links, so a planted link is recorded as a link and not as the
  // FIFO behind it.
  const fs::file_type plantedType = fs::symlink_status(c.path).type();
  const auto descriptorsBefore = pipetest::openDescriptors();

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(openingFailure(c.caller), "Pipe Initialization failed");
  // Opening a FIFO can wait without end for a partner, so the time limit shows that the refusal
  // came without such a wait.
  EXPECT_LT(naxtest::secondsSince(start), 2.0);
  EXPECT_NE(naxpipes::lastChannelFailure().find(c.reasonPart), std::string::npos)
      << naxpipes::lastChannelFailure();
  EXPECT_NE(naxpipes::lastChannelFailure().find(c.path), std::string::npos);

  EXPECT_EQ(fs::symlink_status(c.path).type(), plantedType);
  if (c.plant == Plant::kRegularFile) {
    EXPECT_EQ(naxtest::readFile(c.path), "planted");
  }
  // Creating or opening through the dangling link would have made the file it points to.
  if (c.plant == Plant::kDanglingLink) {
    EXPECT_FALSE(naxtest::pathExists(target_));
  }
  // The sets are compared, not just their sizes, so an end that was opened before the refusal must
  // have been closed again.
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
  IPCImpl* instance = IPCImpl::Get_IPC_Instance();
  EXPECT_EQ(instance->pipes.readEnd.fd, -1);
  EXPECT_EQ(instance->pipes.writeEnd.fd, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedTest,
    ::testing::Values(
        PlantCase{"FileForTheWoxReadEnd", Plant::kRegularFile, kDeployWoxReadsPath,
                  kCaller_WOXDeploy, "is a regular file, not a FIFO; refused"},
        PlantCase{"FileForTheEngineWriteEnd", Plant::kRegularFile, kDeployWoxReadsPath,
                  kCaller_Deploy, "is a regular file, not a FIFO; refused"},
        PlantCase{"FileForTheUpdaterReadEnd", Plant::kRegularFile, kUpdaterWoxWritesPath,
                  kCaller_Updater, "is a regular file, not a FIFO; refused"},
        PlantCase{"LinkToAFifoForTheEngineReadEnd", Plant::kLinkToFifo, kDeployWoxWritesPath,
                  kCaller_Deploy, "is a symbolic link; refused"},
        PlantCase{"LinkToAFifoForTheWoxReadEnd", Plant::kLinkToFifo, kDeployWoxReadsPath,
                  kCaller_WOXDeploy, "is a symbolic link; refused"},
        PlantCase{"DanglingLinkForTheWoxReadEnd", Plant::kDanglingLink, kDeployWoxReadsPath,
                  kCaller_WOXDeploy, "is a symbolic link; refused"},
        PlantCase{"FolderForTheEngineWriteEnd", Plant::kFolder, kDeployWoxReadsPath,
                  kCaller_Deploy, "is a folder, not a FIFO; refused"},
        PlantCase{"ForeignFifoForTheEngineReadEnd", Plant::kForeignFifo, kDeployWoxWritesPath,
                  kCaller_Deploy, "is owned by user 65534, not by the effective user"}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return info.param.label; });

TEST_F(ChannelTest, AFailedOpeningLeavesTheOpenEndsAsTheyWere) {
  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_Deploy));
  IPCImpl* instance = IPCImpl::Get_IPC_Instance();
  const int readFd = instance->pipes.readEnd.fd;
  const int writeFd = instance->pipes.writeEnd.fd;
  // Removing the name does not disturb descriptors already open on the FIFO, so the channel stays
  // usable while a regular file takes the name.
  platform::removePath(kDeployWoxReadsPath);
  naxtest::writeFile(kDeployWoxReadsPath, "planted");
  const auto descriptorsBefore = pipetest::openDescriptors();

  EXPECT_EQ(openingFailure(kCaller_Deploy), "Pipe Initialization failed");
  // The new pair must be complete before the earlier ends are given up; closing them first would
  // leave no channel after a failed attempt.
  EXPECT_EQ(instance->pipes.readEnd.fd, readFd);
  EXPECT_EQ(instance->pipes.writeEnd.fd, writeFd);
  EXPECT_TRUE(pipetest::descriptorIsOpen(readFd));
  EXPECT_TRUE(pipetest::descriptorIsOpen(writeFd));
  EXPECT_EQ(pipetest::openDescriptors(), descriptorsBefore);
}

TEST_F(ChannelTest, OpeningAgainClosesTheEarlierEnds) {
  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_Deploy));
  const auto descriptorsOnce = pipetest::openDescriptors();
  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_Deploy));
  // Only the number is compared, as the new ends may get other descriptor values. A leak would
  // leave two more.
  EXPECT_EQ(pipetest::openDescriptors().size(), descriptorsOnce.size());
}

TEST_F(ChannelTest, DescriptorZeroIsAValidEnd) {
  const int savedInput = dup(0);
  ASSERT_GE(savedInput, 0);
  // The system hands out the lowest free descriptor, so with standard input closed the first end
  // to be opened gets 0.
  close(0);
  bool opened = false;
  std::string failure;
  // Caught here so that standard input is restored below even when the opening throws.
  try {
    opened = IPC_Initialize_Channel(kCaller_Deploy);
  } catch (const QORV::BasicException& e) {
    failure = e.message;
  }
  const int readFd = IPCImpl::Get_IPC_Instance()->pipes.readEnd.fd;
  // The channel must end before dup2: it owns descriptor 0 until then and would otherwise close
  // the restored standard input.
  IPC_Terminate_Channel();
  dup2(savedInput, 0);
  close(savedInput);
  EXPECT_TRUE(opened) << failure << ": " << naxpipes::lastChannelFailure();
  // Zero has to count as an open descriptor; only -1 marks a closed end.
  EXPECT_EQ(readFd, 0);
}

TEST_F(ChannelTest, AClosedChannelLosesSendsAndReceivesEmptyPackets) {
  auto expectClosed = [] {
    IPC_Send_Data(pipetest::makePacket(kID_Abort, "Request to abort to Deployment Engine\n"));
    // Filled beforehand to show that a receive on a closed channel overwrites the caller's packet:
    // kID_Error with "stale" must turn into kID_Invalid with empty text.
    Packet packet = pipetest::makePacket(kID_Error, "stale");
    EXPECT_EQ(IPC_Recv_Data(&packet), kID_Invalid);
    EXPECT_EQ(packetText(packet), "");
    IPCImpl* instance = IPCImpl::Get_IPC_Instance();
    EXPECT_FALSE(instance->initialized);
    EXPECT_EQ(instance->pipes.readEnd.fd, MsgPipe::g_invalidVal);
    EXPECT_EQ(instance->pipes.writeEnd.fd, MsgPipe::g_invalidVal);
  };
  expectClosed();  // before any opening
  for (const char* path : pipetest::kFixedPaths) EXPECT_FALSE(naxtest::pathExists(path));

  ASSERT_TRUE(IPC_Initialize_Channel(kCaller_Deploy));
  IPC_Terminate_Channel();
  // Ending the channel drops the instance, so the second expectClosed works on a fresh one made by
  // Get_IPC_Instance.
  EXPECT_EQ(IPCImpl::sInstance, nullptr);
  EXPECT_TRUE(pipetest::isFifo(kDeployWoxReadsPath));  // the FIFOs stay
  EXPECT_TRUE(pipetest::isFifo(kDeployWoxWritesPath));
  expectClosed();  // after the end
  // On a closed channel the packet pointer may be null.
  EXPECT_EQ(IPC_Recv_Data(nullptr), kID_Invalid);
}

TEST_F(ChannelTest, OnceTheEngineHasGoneEachReceiveIsEmptyAtOnce) {
  {
    IPCImpl engine;
    ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
    // Has to happen while the engine object lives, as this open needs a writer on the other side.
    ASSERT_TRUE(IPC_Initialize_Channel(kCaller_WOXDeploy));
    Packet finished = pipetest::makePacket(kID_DeploymentFinished, "0");
    engine.pipes.writeEnd.Write(&finished, sizeof finished);
  }  // the engine closes its ends
  Packet packet;
  // The record was written before the engine closed its ends, and data already in a FIFO stays
  // readable for a reader that has it open.
  EXPECT_EQ(IPC_Recv_Data(&packet), kID_DeploymentFinished);
  EXPECT_EQ(packetText(packet), "0");
  // With no writer left a read reports the end of the file at once. Four such empty packets in a
  // row are what makes the listener give up.
  for (int i = 0; i < 4; ++i) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IPC_Recv_Data(&packet), kID_Invalid);
    EXPECT_LT(naxtest::secondsSince(start), 1.0);
  }
}

TEST(FifoPairTest, AFifoThatCannotBeMadeStopsThePairWithItsReason) {
  const std::string missing = naxtest::sandboxDir() + "/no-such-folder/first";
  const std::string second = naxtest::sandboxDir() + "/second";
  std::string reason;
  EXPECT_FALSE(naxpipes::createPairFifos({missing.c_str(), second.c_str()}, &reason));
  EXPECT_EQ(reason, "mkfifo " + missing + ": No such file or directory");
  // The second name is not tried once the first has failed.
  EXPECT_FALSE(naxtest::pathExists(second));
}

TEST(FifoPairTest, SomethingAlreadyUnderANameIsNotMadeAgain) {
  const std::string first = naxtest::sandboxDir() + "/first";
  const std::string second = naxtest::sandboxDir() + "/second";
  naxtest::writeFile(first, "kept");
  std::string reason;
  // An existing name counts as success whatever its type: here a regular file passes. Judging the
  // type is left to the opening, which refuses such a file.
  EXPECT_TRUE(naxpipes::createPairFifos({first.c_str(), second.c_str()}, &reason)) << reason;
  EXPECT_EQ(naxtest::readFile(first), "kept");
  EXPECT_TRUE(pipetest::isFifo(second));
}

// A FIFO under a name of the pair: the side that joins a pair keeps it; the
// side that owns the pair and waits for the other replaces another user's
// where it may (root in a sticky folder such as /tmp) and leaves it
// otherwise, for the opening to refuse, and keeps root's; the
// side that owns the pair and opens it ahead of the other makes it anew
// wherever it may remove it, and fails where a FIFO of its own or root's
// cannot go.
struct StrangerCase {
  const char* label;
  naxpipes::FoundFifo found;
  uid_t runAs;
  uid_t fifoOwner;
  bool replaced;
  const char* failure;  // createPairFifos' reason; null: it succeeds
};

void PrintTo(const StrangerCase& c, std::ostream* out) { *out << c.label; }

class StrangersFifoTest : public ::testing::TestWithParam<StrangerCase> {};

ino_t inodeOf(const std::string& path) {
  struct stat facts {};
  return lstat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

TEST_P(StrangersFifoTest, IsReplacedOnlyByTheOwningSideThatMayRemoveIt) {
  const StrangerCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "giving a FIFO to another user needs root";
  ASSERT_EQ(chmod(naxtest::sandboxDir().c_str(), 0711), 0);
  const std::string folder = naxtest::sandboxDir() + "/shared";
  naxtest::makeDirs(folder);
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  const std::string first = folder + "/first";
  const std::string second = folder + "/second";
  ASSERT_EQ(platform::createFifo(first.c_str(), 0600), 0);
  ASSERT_EQ(chown(first.c_str(), c.fifoOwner, c.fifoOwner), 0);
  // Held open, the FIFO found there shows whether it was removed.
  const int found = open(first.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(found, 0);

  // The reason comes back through a file: the child may run as another user.
  const std::string reasonFile = folder + "/reason";
  auto create = [&] {
    std::string reason;
    const bool made =
        naxpipes::createPairFifos({first.c_str(), second.c_str()}, &reason, c.found);
    naxtest::writeFile(reasonFile, reason);
    return made ? 0 : 1;
  };
  EXPECT_EQ(c.runAs == 0 ? create() : naxtest::runAsUser(c.runAs, create),
            c.failure == nullptr ? 0 : 1);
  if (c.failure != nullptr) {
    EXPECT_EQ(naxtest::readFile(reasonFile), "unlink " + first + ": " + c.failure);
  }

  platform::FileFacts facts;
  ASSERT_EQ(platform::describePath(first.c_str(), &facts), 0);
  EXPECT_TRUE(facts.isFifo);
  struct stat foundFacts {};
  ASSERT_EQ(fstat(found, &foundFacts), 0);
  close(found);
  EXPECT_EQ(foundFacts.st_nlink == 0, c.replaced);
  EXPECT_EQ(facts.owner, c.replaced ? c.runAs : c.fifoOwner);
  if (c.replaced) {
    EXPECT_EQ(facts.mode, 0600u);
  }
  EXPECT_EQ(pipetest::isFifo(second), c.failure == nullptr);
}

using naxpipes::FoundFifo;

INSTANTIATE_TEST_SUITE_P(
    Owners, StrangersFifoTest,
    ::testing::Values(
        StrangerCase{"OwningSideAsRoot", FoundFifo::kReplaceStrangers, 0, naxtest::kStrangerUid,
                     true, nullptr},
        StrangerCase{"OtherSideAsRoot", FoundFifo::kKeep, 0, naxtest::kStrangerUid, false,
                     nullptr},
        StrangerCase{"OwningSideThatMayNotRemoveIt", FoundFifo::kReplaceStrangers,
                     naxtest::kOtherUid, naxtest::kStrangerUid, false, nullptr},
        StrangerCase{"RootsFifo", FoundFifo::kReplaceStrangers, naxtest::kOtherUid, 0, false,
                     nullptr},
        StrangerCase{"FreshPairOverOwnFifo", FoundFifo::kReplaceAll, naxtest::kOtherUid,
                     naxtest::kOtherUid, true, nullptr},
        StrangerCase{"FreshPairAsRootOverAStrangersFifo", FoundFifo::kReplaceAll, 0,
                     naxtest::kStrangerUid, true, nullptr},
        StrangerCase{"FreshPairAsRootOverItsOwnFifo", FoundFifo::kReplaceAll, 0, 0, true,
                     nullptr},
        StrangerCase{"FreshPairThatMayNotRemoveAStrangersFifo", FoundFifo::kReplaceAll,
                     naxtest::kOtherUid, naxtest::kStrangerUid, false, nullptr},
        StrangerCase{"FreshPairThatMayNotRemoveRootsFifo", FoundFifo::kReplaceAll,
                     naxtest::kOtherUid, 0, false, "Operation not permitted"}),
    [](const ::testing::TestParamInfo<StrangerCase>& info) { return info.param.label; });

// Opened ahead of the engine, the read end keeps what an engine wrote before
// anyone read it, also once the engine has gone; until a writer has come, a
// wait on it lasts.
TEST_F(ChannelTest, AReadEndOpenedAheadKeepsWhatAQuickEngineWroteBeforeItEnded) {
  ASSERT_TRUE(IPCImpl::Get_IPC_Instance()->Initialize_IPC_Channel_Ahead(kCaller_WOXDeploy));
  EXPECT_EQ(naxpipes::awaitChannelRecord(50), platform::WaitResult::kTimedOut);
  {
    IPCImpl engine;
    ASSERT_TRUE(engine.Initialize_IPC_Channel(kCaller_Deploy));
    Packet finished = pipetest::makePacket(kID_DeploymentFinished, "0");
    engine.pipes.writeEnd.Write(&finished, sizeof finished);
  }  // the engine ends
  EXPECT_EQ(naxpipes::awaitChannelRecord(1000), platform::WaitResult::kReady);
  Packet packet;
  EXPECT_EQ(IPC_Recv_Data(&packet), kID_DeploymentFinished);
  EXPECT_EQ(packetText(packet), "0");
  // Then the engine's end: at once, and no record.
  EXPECT_EQ(naxpipes::awaitChannelRecord(1000), platform::WaitResult::kReady);
  EXPECT_EQ(IPC_Recv_Data(&packet), kID_Invalid);
}

// The owning side that opens ahead of the other gets a pair of its own each
// time: an earlier other side that still holds the old pair writes on, and a
// request it never read is still queued there, but neither reaches the new
// channel; the new other side and the owner hear only each other.
class FreshPairTest : public FixedFifoTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(FreshPairTest, AnEarlierOtherSideReachesNothingOfTheNextChannel) {
  const PairCase& c = GetParam();
  ASSERT_TRUE(IPCImpl::Get_IPC_Instance()->Initialize_IPC_Channel_Ahead(c.woxSide));
  IPCImpl earlier;
  ASSERT_TRUE(earlier.Initialize_IPC_Channel(c.otherSide));
  Packet progress = pipetest::makePacket(kID_Progress, "EARLIER");
  earlier.pipes.writeEnd.Write(&progress, sizeof progress);
  ASSERT_EQ(naxpipes::awaitChannelRecord(1000), platform::WaitResult::kReady);
  Packet packet;
  ASSERT_EQ(IPC_Recv_Data(&packet), kID_Progress);
  // A request the earlier side never reads, and the owner's channel ends.
  IPC_Send_Data(pipetest::makePacket(kID_Abort, "Request to abort to Deployment Engine\n"));
  IPC_Terminate_Channel();
  const ino_t readsBefore = inodeOf(c.woxReads);
  const ino_t writesBefore = inodeOf(c.woxWrites);

  ASSERT_TRUE(IPCImpl::Get_IPC_Instance()->Initialize_IPC_Channel_Ahead(c.woxSide));
  EXPECT_NE(inodeOf(c.woxReads), readsBefore);
  EXPECT_NE(inodeOf(c.woxWrites), writesBefore);
  for (const char* path : {c.woxReads, c.woxWrites}) {
    EXPECT_TRUE(pipetest::isFifo(path)) << path;
    EXPECT_EQ(pipetest::modeOf(path), 0600u) << path;
  }
  Packet stale = pipetest::makePacket(kID_DeploymentFinished, "99");
  earlier.pipes.writeEnd.Write(&stale, sizeof stale);

  IPCImpl next;
  ASSERT_TRUE(next.Initialize_IPC_Channel(c.otherSide));
  EXPECT_EQ(next.pipes.readEnd.Read(packet), kID_Invalid) << "an old request reached it";
  Packet fresh = pipetest::makePacket(kID_Progress, "NEXT");
  next.pipes.writeEnd.Write(&fresh, sizeof fresh);
  ASSERT_EQ(naxpipes::awaitChannelRecord(1000), platform::WaitResult::kReady);
  EXPECT_EQ(IPC_Recv_Data(&packet), kID_Progress);
  EXPECT_EQ(packetText(packet), "NEXT");
  // The earlier side letting go is no end of the new channel's other side.
  earlier.pipes.writeEnd.TryClose();
  earlier.pipes.readEnd.TryClose();
  EXPECT_EQ(naxpipes::awaitChannelRecord(50), platform::WaitResult::kTimedOut);

  IPC_Send_Data(pipetest::makePacket(kID_Pause, "Request to pause to Deployment Engine\n"));
  Packet request;
  EXPECT_EQ(next.pipes.readEnd.Read(request), kID_Pause);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FreshPairTest, ::testing::ValuesIn(kPairs), pairLabel);

}  // namespace
