// Whole-record transfers over a pipe or FIFO end. A record of 4128 bytes is
// larger than PIPE_BUF, so the kernel may hand it over in parts: these loops
// put the parts back together, and keep a full FIFO from cutting a record.
//
// A record whose rest does not come in time is kept with its end and
// completed by the next readRecord on it: the bytes still in the FIFO are that
// record's rest, and taking them for the start of the next record would throw
// every later record out of step.
//
// Thread: any thread; one reader per descriptor at a time. writeRecord
// serialises every writer of the process; no lock is held by readRecord while
// it waits.
#pragma once

#include <cstddef>
#include <vector>

namespace naxpipes {

// Time bounds of the waits, in milliseconds.
constexpr int kRoomWaitMs = 1000;       // for room for a whole record on a full FIFO
constexpr int kRemainderWaitMs = 5000;  // for the rest of a record already begun

enum class RecordResult { kDone, kEmpty, kEndOfFile, kFailed, kWoken, kTimedOut };

// What the transfers need to know of a descriptor, learnt once when the end
// is taken into use instead of on every record: its blocking mode (which the
// library never changes after the open), whether it is a pipe or FIFO (no
// socket, so no socket call is tried), and the pipe's capacity.
struct RecordEnd {
  int fd = -1;
  bool nonBlocking = false;
  // Whether a read waits for a record when none is queued: always on a
  // blocking descriptor; on a non-blocking one only when its owner asked for
  // it (the channel's own read end, made non-blocking so that a record
  // already queued is read without a poll first).
  bool waits = true;
  bool isPipe = false;
  unsigned long capacity = 0;  // when isPipe
  // Room for writing known to be left: the room last asked for less the most
  // that what has been written since can take (platform::pipeRoomTaken), so
  // no record is let through that asking would have held back. Only writers
  // take room, the reader only gives it back, and this process's writers take
  // turns on one lock, so the figure is never more than the FIFO has while
  // this side is its only writer; with another writer a record may find
  // less, and its rest is then awaited like any partial write.
  unsigned long roomLeft = 0;
  // The bytes of a record whose rest did not come in time, kept for the next
  // readRecord on this end (empty: none). They go with the end: an end made
  // anew for a descriptor starts clean.
  std::vector<unsigned char> partial;
};

// The facts of fd (the fd itself is kept; nothing else for -1 or a bad one).
// waitsWhenNonBlocking: whether reads wait for a record when fd is
// non-blocking.
RecordEnd describeRecordEnd(int fd, bool waitsWhenNonBlocking = false);

// Reads exactly length bytes from end's descriptor into buffer. kDone when
// all arrived; otherwise buffer holds whatever arrived and the result says
// why the record is not whole: kEmpty (an end that does not wait had nothing
// queued), kEndOfFile (also in the middle of a record), kFailed, kWoken (the
// channel wake is raised), kTimedOut (the rest of a begun record did not come
// in time). A blocking end is read only once poll says it will not block,
// and a non-blocking end that waits polls whenever it finds nothing queued,
// so that every wait, the first byte's (without a limit) as well as the
// rest's, can be woken. A raised wake wins over bytes already queued. A record cut short by kTimedOut or kWoken is kept in
// end.partial (buffer holds its bytes too), and the next call on end starts
// from it and awaits only the rest, again for a bounded time. End of file and
// failures drop a kept record: what a writer sends after them begins a new
// one.
RecordResult readRecord(RecordEnd& end, void* buffer, std::size_t length);

// Writes exactly length bytes from buffer to fd. kDone, or: kFailed (write
// error or a closed end, fd -1), kTimedOut (no room for the record in time;
// nothing or, rarely, a part was written), kWoken. Writers take turns on one
// process-wide lock, so records of two threads never interleave. The facts of
// fd are in *known, which it keeps (roomLeft); they are learnt here, under the
// writers' lock, when they are not fd's yet.
RecordResult writeRecord(int fd, RecordEnd* known, const void* buffer, std::size_t length);

}  // namespace naxpipes
