#include "deploy/pipes/record_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "deploy/pipes/channel_wake.h"
#include "platform/fifo.h"

namespace naxpipes {
namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at the room of a full FIFO: readiness for writing only
// says that one buffer page is free, which may be less than a record. A
// short step keeps a reader that drains quickly from being held up.
constexpr int kRoomPollMs = 1;

// The host's thread (pause, resume, abort) and the listener (acknowledgements)
// write the same FIFO; records above PIPE_BUF could interleave without this.
std::mutex g_writeMutex;

int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

RecordResult fromWait(platform::WaitResult wait) {
  switch (wait) {
    case platform::WaitResult::kReady:
      return RecordResult::kDone;
    case platform::WaitResult::kWoken:
      return RecordResult::kWoken;
    case platform::WaitResult::kTimedOut:
      return RecordResult::kTimedOut;
    case platform::WaitResult::kFailed:
      break;
  }
  return RecordResult::kFailed;
}

// Waits until the FIFO can take the whole record, so that a full FIFO loses
// the record instead of receiving a part of it. kDone also when the room of fd
// cannot be known (not a pipe).
RecordResult waitForRoom(int fd, std::size_t length, Clock::time_point deadline) {
  for (;;) {
    unsigned long room = 0;
    if (!platform::pipeRoom(fd, &room) || room >= length) return RecordResult::kDone;
    int left = millisecondsLeft(deadline);
    if (left == 0) return RecordResult::kTimedOut;
    platform::WaitResult wait =
        platform::waitReadable(-1, channelWakeDescriptor(), std::min(left, kRoomPollMs));
    if (wait == platform::WaitResult::kWoken) return RecordResult::kWoken;
    if (wait == platform::WaitResult::kFailed) return RecordResult::kFailed;
  }
}

}  // namespace

RecordResult readRecord(int fd, void* buffer, std::size_t length) {
  if (fd < 0) return RecordResult::kFailed;
  if (channelWakeRaised()) return RecordResult::kWoken;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  const bool nonBlocking = platform::isNonBlocking(fd);
  Clock::time_point restDeadline{};
  std::size_t got = 0;
  bool mayReadNow = nonBlocking;
  while (got < length) {
    // A blocking end is only read once poll says it will not block, so that
    // the wait can be woken; the first byte is awaited without a limit.
    if (!mayReadNow) {
      int timeout = got == 0 ? -1 : millisecondsLeft(restDeadline);
      RecordResult waited =
          fromWait(platform::waitReadable(fd, channelWakeDescriptor(), timeout));
      if (waited != RecordResult::kDone) return waited;
    }
    long n = platform::readOnce(fd, bytes + got, length - got);
    if (n > 0) {
      if (got == 0) restDeadline = Clock::now() + std::chrono::milliseconds(kRemainderWaitMs);
      got += static_cast<std::size_t>(n);
      mayReadNow = true;
      continue;
    }
    if (n == 0) return RecordResult::kEndOfFile;
    if (n != -EAGAIN) return RecordResult::kFailed;
    if (got == 0 && nonBlocking) return RecordResult::kEmpty;
    mayReadNow = false;
  }
  return RecordResult::kDone;
}

RecordResult writeRecord(int fd, const void* buffer, std::size_t length) {
  if (fd < 0) return RecordResult::kFailed;
  std::lock_guard<std::mutex> lock(g_writeMutex);
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRoomWaitMs);
  if (platform::isNonBlocking(fd)) {
    RecordResult room = waitForRoom(fd, length, deadline);
    if (room != RecordResult::kDone) return room;
  }
  std::size_t sent = 0;
  while (sent < length) {
    long n = platform::writeOnce(fd, bytes + sent, length - sent);
    if (n > 0) {
      if (sent == 0) deadline = Clock::now() + std::chrono::milliseconds(kRemainderWaitMs);
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n != -EAGAIN) return RecordResult::kFailed;
    RecordResult waited = fromWait(
        platform::waitWritable(fd, channelWakeDescriptor(), millisecondsLeft(deadline)));
    if (waited != RecordResult::kDone) return waited;
  }
  return RecordResult::kDone;
}

}  // namespace naxpipes
