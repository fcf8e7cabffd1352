#include "deploy/pipes/record_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "deploy/pipes/channel_wake.h"
#include "platform/fifo.h"

namespace naxpipes {
namespace {

using Clock = std::chrono::steady_clock;

// Between two looks at the room of a full FIFO: readiness for writing only
// says that one buffer page is free, which may be less than a record. The
// steps start short, so that a reader that drains quickly is not held up,
// and double up to a millisecond, so that a slow one costs few looks.
constexpr long kFirstRoomStepMicros = 50;
constexpr long kLastRoomStepMicros = 1000;
// Before the first pause the writer looks again for this long, giving its
// processor away between looks: a reader that is draining the FIFO frees a
// record's room within microseconds, while a pause lasts at least the
// thread's timer slack (50 microseconds unless the host set another), long
// enough for a quick reader to empty the FIFO and then wait for the writer.
constexpr auto kRoomSpin = std::chrono::microseconds(40);
constexpr auto kRoomSpinLook = std::chrono::microseconds(4);

// The host's thread (pause, resume, abort) and the listener (acknowledgements)
// write the same FIFO; records above PIPE_BUF could interleave without this.
std::mutex g_writeMutex;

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
// cannot be known (not a pipe). The kernel is asked only when the room known
// to be left is too small.
RecordResult waitForRoom(RecordEnd& end, std::size_t length, Clock::time_point deadline,
                         int wakeFd) {
  if (end.roomLeft >= length) return RecordResult::kDone;
  long step = kFirstRoomStepMicros;
  const Clock::time_point spinEnd = Clock::now() + kRoomSpin;
  for (;;) {
    unsigned long room = 0;
    const bool known = end.isPipe ? platform::pipeRoomWithin(end.fd, end.capacity, &room)
                                  : platform::pipeRoom(end.fd, &room);
    end.roomLeft = known ? room : 0;
    if (!known || room >= length) return RecordResult::kDone;
    if (Clock::now() < spinEnd) {
      // Each look takes the pipe's lock, which the reader needs too.
      const Clock::time_point nextLook = Clock::now() + kRoomSpinLook;
      while (Clock::now() < nextLook) std::this_thread::yield();
      continue;
    }
    int left = platform::millisecondsUntil(deadline);
    if (left == 0) return RecordResult::kTimedOut;
    platform::WaitResult wait =
        platform::waitWakeMicros(wakeFd, std::min(static_cast<long>(left) * 1000, step));
    step = std::min(step * 2, kLastRoomStepMicros);
    if (wait == platform::WaitResult::kWoken) return RecordResult::kWoken;
    if (wait == platform::WaitResult::kFailed) return RecordResult::kFailed;
  }
}

}  // namespace

RecordEnd describeRecordEnd(int fd, bool waitsWhenNonBlocking) {
  RecordEnd end;
  end.fd = fd;
  if (fd < 0) return end;
  end.nonBlocking = platform::isNonBlocking(fd);
  end.waits = !end.nonBlocking || waitsWhenNonBlocking;
  platform::FileFacts facts;
  end.isPipe = platform::describeDescriptor(fd, &facts) == 0 && facts.isFifo &&
               platform::pipeCapacity(fd, &end.capacity);
  return end;
}

RecordResult readRecord(RecordEnd& end, void* buffer, std::size_t length) {
  const int fd = end.fd;
  if (fd < 0) return RecordResult::kFailed;
  ChannelWakeUse wake;
  const bool nonBlocking = end.nonBlocking;
  // A blocking end polls with the wake before every read, and a raised wake
  // wins there; a non-blocking one reads at once, so it looks first.
  if (nonBlocking && channelWakeRaised()) return RecordResult::kWoken;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  // A record kept for another length is not this one's start.
  std::size_t got = end.partial.size() < length ? end.partial.size() : 0;
  std::copy(end.partial.begin(), end.partial.begin() + static_cast<std::ptrdiff_t>(got), bytes);
  end.partial.clear();
  Clock::time_point restDeadline = Clock::now() + std::chrono::milliseconds(kRemainderWaitMs);
  bool mayReadNow = nonBlocking;
  while (got < length) {
    // A blocking end is only read once poll says it will not block, so that
    // every wait can be woken; the first byte is awaited without a limit.
    if (!mayReadNow) {
      int timeout = got == 0 ? -1 : platform::millisecondsUntil(restDeadline);
      RecordResult waited = fromWait(platform::waitReadable(fd, wake.descriptor(), timeout));
      if (waited != RecordResult::kDone) {
        // The rest may still come; it must not begin the next record.
        if (got > 0 && (waited == RecordResult::kTimedOut || waited == RecordResult::kWoken)) {
          end.partial.assign(bytes, bytes + got);
        }
        return waited;
      }
    }
    long n = platform::readOnce(fd, bytes + got, length - got);
    if (n > 0) {
      if (got == 0) restDeadline = Clock::now() + std::chrono::milliseconds(kRemainderWaitMs);
      got += static_cast<std::size_t>(n);
      mayReadNow = nonBlocking;
      continue;
    }
    if (n == 0) return RecordResult::kEndOfFile;
    if (n != -EAGAIN) return RecordResult::kFailed;
    if (got == 0 && !end.waits) return RecordResult::kEmpty;
    mayReadNow = false;
  }
  return RecordResult::kDone;
}

namespace {

// REQUIRES: g_writeMutex is held.
RecordResult writeRecordLocked(RecordEnd& end, const void* buffer, std::size_t length) {
  const int fd = end.fd;
  ChannelWakeUse wake;
  const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRoomWaitMs);
  if (end.nonBlocking) {
    RecordResult room = waitForRoom(end, length, deadline, wake.descriptor());
    if (room != RecordResult::kDone) return room;
  }
  std::size_t sent = 0;
  while (sent < length) {
    long n = end.isPipe ? platform::writePipeOnce(fd, bytes + sent, length - sent)
                        : platform::writeOnce(fd, bytes + sent, length - sent);
    if (n > 0) {
      const unsigned long taken = platform::pipeRoomTaken(static_cast<unsigned long>(n));
      end.roomLeft = end.roomLeft > taken ? end.roomLeft - taken : 0;
      if (sent == 0) deadline = Clock::now() + std::chrono::milliseconds(kRemainderWaitMs);
      sent += static_cast<std::size_t>(n);
      continue;
    }
    end.roomLeft = 0;
    if (n != -EAGAIN) return RecordResult::kFailed;
    RecordResult waited = fromWait(
        platform::waitWritable(fd, wake.descriptor(), platform::millisecondsUntil(deadline)));
    if (waited != RecordResult::kDone) return waited;
  }
  return RecordResult::kDone;
}

}  // namespace

RecordResult writeRecord(int fd, RecordEnd* known, const void* buffer, std::size_t length) {
  if (fd < 0) return RecordResult::kFailed;
  std::lock_guard<std::mutex> lock(g_writeMutex);
  if (known->fd != fd) *known = describeRecordEnd(fd);
  return writeRecordLocked(*known, buffer, length);
}

}  // namespace naxpipes
