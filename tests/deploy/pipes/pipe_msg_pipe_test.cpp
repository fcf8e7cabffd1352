// One channel end and a pair of ends, on FIFOs of the test's own: whole
// records in, the empty packet for everything short of one, closing, and the
// descriptor texts.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/msg_pipe.h"
#include "deploy/pipes/msg_pipe_exception.h"
#include "deploy/pipes/msg_pipes.h"
#include "deploy/pipes/record_io.h"
#include "pipe_fixtures.h"
#include "support/timing.h"

namespace {

using platform::FifoOpenMode;
using pipetest::SandboxFifo;

bool isAllZero(const Packet& packet) {
  unsigned char zero[sizeof(Packet)] = {};
  return std::memcmp(&packet, zero, sizeof zero) == 0;
}

Packet garbagePacket() {
  Packet packet;
  std::memset(static_cast<void*>(&packet), 0x5C, sizeof packet);
  return packet;
}

TEST(MsgPipeReadTest, ReadsTheFieldsOfARawRecordAndZeroesItsPadding) {
  SandboxFifo fifo(FifoOpenMode::kReadBlocking);
  unsigned char raw[kPacketSize];
  std::memset(raw, 0, sizeof raw);
  const std::uint32_t mid = kID_Error;
  std::memcpy(raw + 0, &mid, 4);
  raw[4] = 0xFF;  // statusCode FF FF
  raw[5] = 0xFF;
  raw[6] = 0xAB;  // padding the sender did not clear
  raw[7] = 0xCD;
  const std::uint32_t reserved = 77, progressType = 6;
  const double payload = 0.5, total = 1e300;
  std::memcpy(raw + 8, &reserved, 4);
  std::memcpy(raw + 12, &progressType, 4);
  std::memcpy(raw + 16, &payload, 8);
  std::memcpy(raw + 24, &total, 8);
  std::memset(raw + 32, 'T', kPacketTextSize);  // no NUL anywhere
  fifo.writer.Write(raw, sizeof raw);

  Packet packet = garbagePacket();
  EXPECT_EQ(fifo.reader.Read(packet), kID_Error);
  EXPECT_EQ(packet.mid, kID_Error);
  EXPECT_EQ(packet.m_data.statusCode, -1);
  EXPECT_EQ(packet.m_data.padding, 0);
  EXPECT_EQ(packet.m_data.reserved, 77u);
  EXPECT_EQ(packet.m_data.progressType, 6u);
  EXPECT_EQ(packet.m_data.payloadProgress, 0.5);
  EXPECT_EQ(packet.m_data.totalProgress, 1e300);
  EXPECT_EQ(packetText(packet), std::string(kPacketTextSize, 'T'));
}

// Ids and progress types this side does not know are not this layer's to
// judge: they arrive as they were sent.
TEST(MsgPipeReadTest, UnknownIdsAndProgressTypesArriveAsSent) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {2, 0}, {12, 3}, {18, 10}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {kID_Progress, 42}};
  for (const auto& [mid, progressType] : cases) {
    Packet sent = pipetest::makePacket(static_cast<PACKET_ID>(mid), "odd");
    sent.m_data.progressType = progressType;
    fifo.writer.Write(&sent, sizeof sent);
    Packet received;
    EXPECT_EQ(static_cast<std::uint32_t>(fifo.reader.Read(received)), mid);
    EXPECT_EQ(received.m_data.progressType, progressType);
    EXPECT_EQ(packetText(received), "odd");
  }
}

TEST(MsgPipeReadTest, ANonBlockingEndWithNothingQueuedGivesTheEmptyPacketAtOnce) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  Packet packet = garbagePacket();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fifo.reader.Read(packet), kID_Invalid);
  EXPECT_LT(naxtest::secondsSince(start), 1.0);
  EXPECT_TRUE(isAllZero(packet));
}

TEST(MsgPipeReadTest, AClosedEndGivesTheEmptyPacket) {
  MsgPipe closed;
  Packet packet = garbagePacket();
  EXPECT_EQ(closed.Read(packet), kID_Invalid);
  EXPECT_TRUE(isAllZero(packet));
}

// The writer's side goes away: at once, and in the middle of a record. A cut
// record must not be taken as a packet, nor its tail as the start of one.
TEST(MsgPipeReadTest, EndOfFileGivesTheEmptyPacketEveryTimeAlsoInsideARecord) {
  for (std::size_t written : {std::size_t{0}, std::size_t{1000}, kPacketSize - 1}) {
    SCOPED_TRACE(written);
    SandboxFifo fifo(FifoOpenMode::kReadBlocking);
    Packet sent = pipetest::makePacket(kID_Progress, "cut");
    fifo.writer.RawWrite(&sent, written);
    fifo.writer.TryClose();
    for (int i = 0; i < 3; ++i) {
      Packet packet = garbagePacket();
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(fifo.reader.Read(packet), kID_Invalid);
      EXPECT_LT(naxtest::secondsSince(start), 1.0);
      EXPECT_TRUE(isAllZero(packet));
    }
  }
}

TEST(MsgPipeReadTest, RecordsFollowOneAnotherWhole) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  for (std::uint32_t serial = 0; serial < 5; ++serial) {
    Packet packet = pipetest::stampedPacket(3, serial);
    fifo.writer.Write(&packet, sizeof packet);
  }
  for (std::uint32_t serial = 0; serial < 5; ++serial) {
    Packet packet;
    fifo.reader.Read(packet);
    std::uint32_t sender = 0, got = 0;
    ASSERT_TRUE(pipetest::isWellStamped(packet, &sender, &got));
    EXPECT_EQ(got, serial);
  }
  Packet none;
  EXPECT_EQ(fifo.reader.Read(none), kID_Invalid);
}

const char* modeName(FifoOpenMode mode) {
  return mode == FifoOpenMode::kReadBlocking ? "blocking" : "non-blocking";
}

// Waits until the end has something to read (or its writer is gone), then
// receives; a non-blocking end would otherwise find nothing yet.
PACKET_ID readWhenReady(MsgPipe& end, Packet& packet) {
  platform::waitReadable(end.fd, -1, 10000);
  return end.Read(packet);
}

// A writer stalls in the middle of a record for longer than the reader waits
// for its rest, then goes on. The read that gave up answers the empty packet
// after that wait; the record is completed by the next read, so it and every
// later record arrive whole and in order, on either kind of end.
TEST(MsgPipeReadTest, ARecordWhoseRestComesLateIsCompletedByTheNextRead) {
  for (FifoOpenMode mode : {FifoOpenMode::kReadBlocking, FifoOpenMode::kReadNonBlocking}) {
    SCOPED_TRACE(modeName(mode));
    SandboxFifo fifo(mode);
    const Packet cut = pipetest::stampedPacket(4, 0);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&cut);
    const std::size_t head = 1000;
    fifo.writer.RawWrite(bytes, head);
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(naxpipes::kRemainderWaitMs + 700));
      fifo.writer.RawWrite(bytes + head, sizeof cut - head);
      for (std::uint32_t serial = 1; serial < 4; ++serial) {
        Packet next = pipetest::stampedPacket(4, serial);
        fifo.writer.Write(&next, sizeof next);
      }
      fifo.writer.TryClose();
    });

    Packet packet = garbagePacket();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fifo.reader.Read(packet), kID_Invalid);
    const double waited = naxtest::secondsSince(start);
    EXPECT_GE(waited, naxpipes::kRemainderWaitMs / 1000.0 - 0.1);
    EXPECT_LT(waited, naxpipes::kRemainderWaitMs / 1000.0 + 0.6);
    EXPECT_TRUE(isAllZero(packet));
    for (std::uint32_t serial = 0; serial < 4; ++serial) {
      Packet received;
      readWhenReady(fifo.reader, received);
      std::uint32_t sender = 0, got = 0;
      EXPECT_TRUE(pipetest::isWellStamped(received, &sender, &got)) << serial;
      EXPECT_EQ(got, serial);
    }
    writer.join();
    Packet none;
    EXPECT_EQ(fifo.reader.Read(none), kID_Invalid);
  }
}

// The channel's own read end is non-blocking but waits: a record already
// queued is taken at once, an empty end waits for the next one instead of
// answering the empty packet, and a raised wake wins over a queued record.
TEST(MsgPipeReadTest, ANonBlockingEndThatWaitsReadsQueuedRecordsAndWaitsForTheNext) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  fifo.reader.WaitWhenEmpty();
  Packet first = pipetest::stampedPacket(2, 0);
  fifo.writer.Write(&first, sizeof first);
  Packet packet;
  std::uint32_t sender = 0, serial = 9;
  ASSERT_NE(fifo.reader.Read(packet), kID_Invalid);
  EXPECT_TRUE(pipetest::isWellStamped(packet, &sender, &serial));
  EXPECT_EQ(serial, 0u);

  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Packet next = pipetest::stampedPacket(2, 1);
    fifo.writer.Write(&next, sizeof next);
  });
  auto start = std::chrono::steady_clock::now();
  ASSERT_NE(fifo.reader.Read(packet), kID_Invalid);
  EXPECT_GE(naxtest::secondsSince(start), 0.25);
  EXPECT_TRUE(pipetest::isWellStamped(packet, &sender, &serial));
  EXPECT_EQ(serial, 1u);
  writer.join();

  Packet queued = pipetest::stampedPacket(2, 2);
  fifo.writer.Write(&queued, sizeof queued);
  naxpipes::wakeChannelWaiters();
  EXPECT_EQ(fifo.reader.Read(packet), kID_Invalid);
  naxpipes::clearChannelWake();
  ASSERT_NE(fifo.reader.Read(packet), kID_Invalid);
  EXPECT_TRUE(pipetest::isWellStamped(packet, &sender, &serial));
  EXPECT_EQ(serial, 2u);

  // Closed and opened again, the end no longer waits.
  fifo.reader.TryClose();
  ASSERT_EQ(platform::openFifo(fifo.path().c_str(), FifoOpenMode::kReadNonBlocking, &fifo.reader.fd),
            0);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(fifo.reader.Read(packet), kID_Invalid);
  EXPECT_LT(naxtest::secondsSince(start), 0.2);
}

// A record kept half read goes with its end: a new end, even one that gets
// the same descriptor number on a FIFO of the same name, starts afresh.
TEST(MsgPipeReadTest, ARecordKeptHalfReadGoesWhenItsEndIsClosed) {
  int oldReader = -1;
  {
    SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
    const Packet cut = pipetest::stampedPacket(5, 0);
    fifo.writer.RawWrite(&cut, 2000);
    Packet packet;
    EXPECT_EQ(fifo.reader.Read(packet), kID_Invalid);
    oldReader = fifo.reader.fd;
  }
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  EXPECT_EQ(fifo.reader.fd, oldReader) << "the test wants the number used again";
  const Packet sent = pipetest::stampedPacket(6, 1);
  fifo.writer.Write(&sent, sizeof sent);
  Packet received;
  EXPECT_EQ(fifo.reader.Read(received), sent.mid);
  std::uint32_t sender = 0, serial = 0;
  EXPECT_TRUE(pipetest::isWellStamped(received, &sender, &serial));
  EXPECT_EQ(serial, 1u);
}

// Nobody reads: the FIFO fills up. A write that finds no room waits a bounded
// time and then loses its record whole; what the FIFO holds stays whole
// records, so a reader that comes later is not thrown out of step.
TEST(MsgPipeWriteTest, AFullFifoLosesWholeRecordsAfterABoundedWait) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  const std::uint32_t kAttempts = 10;  // more than a 64 KiB FIFO takes
  auto start = std::chrono::steady_clock::now();
  for (std::uint32_t serial = 0; serial < kAttempts; ++serial) {
    Packet packet = pipetest::stampedPacket(1, serial);
    fifo.writer.Write(&packet, sizeof packet);
  }
  double elapsed = naxtest::secondsSince(start);
  EXPECT_GE(elapsed, naxpipes::kRoomWaitMs / 1000.0);  // at least one write had to give up
  EXPECT_LT(elapsed, kAttempts * (naxpipes::kRoomWaitMs / 1000.0) + 5);

  // What the FIFO holds, byte by byte: whole records only, the first ones in
  // order.
  std::vector<unsigned char> queued;
  unsigned char chunk[1000];
  for (long n; (n = fifo.reader.RawRead(chunk, sizeof chunk)) > 0;) {
    queued.insert(queued.end(), chunk, chunk + n);
  }
  ASSERT_EQ(queued.size() % kPacketSize, 0u) << queued.size() << " bytes queued";
  const std::uint32_t received = static_cast<std::uint32_t>(queued.size() / kPacketSize);
  EXPECT_GT(received, 5u);
  EXPECT_LT(received, kAttempts);
  for (std::uint32_t i = 0; i < received; ++i) {
    Packet packet;
    std::memcpy(static_cast<void*>(&packet), queued.data() + i * kPacketSize, kPacketSize);
    std::uint32_t sender = 0, serial = 0;
    ASSERT_TRUE(pipetest::isWellStamped(packet, &sender, &serial)) << "record " << i;
    EXPECT_EQ(serial, i);
  }
}

TEST(MsgPipeWriteTest, WritingOnAClosedEndReturnsQuietly) {
  MsgPipe closed;
  Packet packet = pipetest::makePacket(kID_Pause, "nobody");
  closed.Write(&packet, sizeof packet);
  closed.RawWrite(&packet, sizeof packet);
  EXPECT_EQ(closed.fd, MsgPipe::g_invalidVal);
}

TEST(MsgPipeRawTest, RawReadIsOneReadOfWhatIsThere) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  fifo.writer.RawWrite("abc", 3);
  char buffer[16] = {};
  EXPECT_EQ(fifo.reader.RawRead(buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(fifo.reader.RawRead(buffer, sizeof buffer), -1);  // nothing queued
}

TEST(MsgPipeCloseTest, TryCloseClosesOnceAndAlwaysLeavesTheEndClosed) {
  MsgPipe closed;
  EXPECT_TRUE(closed.TryClose());
  EXPECT_EQ(closed.fd, -1);

  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  int fd = fifo.reader.fd;
  EXPECT_TRUE(fifo.reader.TryClose());
  EXPECT_EQ(fifo.reader.fd, -1);
  EXPECT_FALSE(pipetest::descriptorIsOpen(fd));

  MsgPipe bogus;
  bogus.fd = 1000000;  // not a descriptor of this process
  EXPECT_FALSE(bogus.TryClose());
  EXPECT_EQ(bogus.fd, -1);
}

struct ToStringCase {
  int fd;
  unsigned long size;
  const char* expected;
};

TEST(MsgPipeTextTest, PPTToStringWritesDecimalCutToTheBuffer) {
  const ToStringCase cases[] = {
      {123, 3, "12"}, {123, 12, "123"}, {-5, 12, "-5"}, {0, 2, "0"}, {7, 1, ""},
      {INT_MIN, 12, "-2147483648"},
  };
  for (const ToStringCase& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(MsgPipe::PPTToString(c.fd, buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.fd << " in " << c.size;
  }
  char untouched[4] = {'#', '#', '#', '\0'};
  MsgPipe::PPTToString(5, untouched, 0);
  EXPECT_STREQ(untouched, "###");
}

TEST(MsgPipeTextTest, PPTFromStringReadsLikeAtoi) {
  const std::pair<const char*, int> cases[] = {
      {"42", 42},   {"  -7", -7},  {"+3x", 3},          {"", 0},
      {"abc", 0},   {"12 34", 12}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
      {nullptr, 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(MsgPipe::PPTFromString(text), expected) << (text ? text : "(null)");
  }
  char buffer[12];
  EXPECT_EQ(MsgPipe::PPTFromString(MsgPipe::PPTToString(2147483647, buffer, sizeof buffer)),
            2147483647);
}

class MsgPipesTest : public ::testing::Test {
 protected:
  // The pair reads the sandbox FIFO; the test writes into it.
  void SetUp() override {
    pipes_.readEnd.fd = fifo_.reader.fd;
    fifo_.reader.fd = -1;
  }
  SandboxFifo fifo_{FifoOpenMode::kReadNonBlocking};
  MsgPipes pipes_;
};

TEST_F(MsgPipesTest, ReadExpectedReturnsTheExpectedId) {
  Packet packet = pipetest::makePacket(kID_Pause, "p");
  fifo_.writer.Write(&packet, sizeof packet);
  EXPECT_EQ(pipes_.ReadExpected(kID_Pause), kID_Pause);
  EXPECT_NE(pipes_.readEnd.fd, -1);
}

TEST_F(MsgPipesTest, ReadExpectedThrowsOnAnotherIdAndClosesTheReadEnd) {
  Packet packet = pipetest::makePacket(kID_Progress, "p");
  fifo_.writer.Write(&packet, sizeof packet);
  int fd = pipes_.readEnd.fd;
  try {
    pipes_.ReadExpected(kID_Pause);
    FAIL() << "no exception";
  } catch (const QORV::BasicException& e) {  // the base catches the pipe exception
    EXPECT_STREQ(e.message, "Unexpected msg id");
  }
  EXPECT_EQ(pipes_.readEnd.fd, -1);
  EXPECT_FALSE(pipetest::descriptorIsOpen(fd));
}

TEST_F(MsgPipesTest, ReadExpectedOnAnEmptyEndThrowsUnlessInvalidWasExpected) {
  EXPECT_EQ(pipes_.ReadExpected(kID_Invalid), kID_Invalid);
  EXPECT_THROW(pipes_.ReadExpected(kID_Acknowledgement), MsgPipeException);
}

TEST_F(MsgPipesTest, WriteSendsNothing) {
  pipes_.writeEnd.fd = fifo_.writer.fd;
  fifo_.writer.fd = -1;
  Packet packet = pipetest::makePacket(kID_Abort, "a");
  pipes_.Write(kID_Abort, &packet, sizeof packet);
  Packet received;
  EXPECT_EQ(pipes_.Read(received), kID_Invalid);
}

TEST_F(MsgPipesTest, HandshakesDoNothingAndGoodbyesSucceed) {
  int fd = pipes_.readEnd.fd;
  pipes_.PerformHandshakeAsChild();
  pipes_.PerformHandshakeAsParent();
  EXPECT_TRUE(pipes_.TryPerformGoodbyeAsChild());
  EXPECT_TRUE(pipes_.TryPerformGoodbyeAsParent());
  EXPECT_EQ(pipes_.readEnd.fd, fd);
}

TEST(MsgPipesLifeTest, DestructorClosesBothEndsAlsoWhenOneIsBad) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  int fd = fifo.reader.fd;
  {
    MsgPipes pipes;
    EXPECT_EQ(pipes.readEnd.fd, MsgPipe::g_invalidVal);
    EXPECT_EQ(pipes.writeEnd.fd, MsgPipe::g_invalidVal);
    pipes.readEnd.fd = fd;
    fifo.reader.fd = -1;
    pipes.writeEnd.fd = 1000000;  // closing it fails
  }
  EXPECT_FALSE(pipetest::descriptorIsOpen(fd));
}

TEST(MsgPipeExceptionTest, CopiesTheTextAndClosesThePipe) {
  SandboxFifo fifo(FifoOpenMode::kReadNonBlocking);
  int fd = fifo.reader.fd;
  MsgPipeException e(fifo.reader, "Something happened");
  EXPECT_STREQ(e.message, "Something happened");
  EXPECT_EQ(fifo.reader.fd, -1);
  EXPECT_FALSE(pipetest::descriptorIsOpen(fd));

  MsgPipe closed;
  MsgPipeException empty(closed, nullptr);
  EXPECT_STREQ(empty.message, "");
}

}  // namespace
