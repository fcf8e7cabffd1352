// Whole-record transfers over a pipe or FIFO end. A record of 4128 bytes is
// larger than PIPE_BUF, so the kernel may hand it over in parts: these loops
// put the parts back together, and keep a full FIFO from cutting a record.
//
// Thread: any thread. writeRecord serialises every writer of the process; no
// lock is held by readRecord.
#pragma once

#include <cstddef>

namespace naxpipes {

// Time bounds of the waits, in milliseconds.
constexpr int kRoomWaitMs = 1000;       // for room for a whole record on a full FIFO
constexpr int kRemainderWaitMs = 5000;  // for the rest of a record already begun

enum class RecordResult { kDone, kEmpty, kEndOfFile, kFailed, kWoken, kTimedOut };

// Reads exactly length bytes into buffer. kDone when all arrived; otherwise
// buffer holds whatever arrived and the result says why the record is not
// whole: kEmpty (a non-blocking end had nothing queued), kEndOfFile (also in
// the middle of a record), kFailed, kWoken (the channel wake is raised),
// kTimedOut (the rest of a begun record did not come in time).
RecordResult readRecord(int fd, void* buffer, std::size_t length);

// Writes exactly length bytes from buffer. kDone, or: kFailed (write error or
// a closed end, fd -1), kTimedOut (no room for the record in time; nothing or,
// rarely, a part was written), kWoken. Writers take turns on one process-wide
// lock, so records of two threads never interleave.
RecordResult writeRecord(int fd, const void* buffer, std::size_t length);

}  // namespace naxpipes
