// One end of a pipe or FIFO of the message-pipe channel: a descriptor, -1
// (g_invalidVal) when the end is closed. A MsgPipe does not close its
// descriptor when it goes away; its owner (MsgPipes) does.
#pragma once

#include "deploy/pipes/packet.h"
#include "deploy/pipes/record_io.h"
#include "frame/export.h"

class NAX_EXPORT MsgPipe {
 public:
  static const int g_invalidVal = -1;  // a closed end

  MsgPipe() = default;
  MsgPipe(const MsgPipe&) = delete;
  MsgPipe& operator=(const MsgPipe&) = delete;

  // One read() of up to length bytes into buffer (retried on EINTR only).
  // Returns read()'s result: the byte count, 0 at end of file, -1 on failure.
  long RawRead(void* buffer, unsigned long length);

  // One write() of length bytes; a short or failed write is neither retried
  // nor reported.
  void RawWrite(const void* buffer, unsigned long length);

  // Writes all length bytes as one record: partial writes are continued, a
  // non-blocking end waits a bounded time for room (first for room for the
  // whole record, so that a full FIFO loses the record rather than cutting
  // it), and writers of the process take turns so that two records never
  // interleave. A record that cannot be written in that time, or on a closed
  // end, is lost without a report. A raised channel wake (channel_wake.h)
  // ends the wait.
  // Thread: any thread.
  void Write(const void* buffer, unsigned long length);

  // Receives one whole 4128-byte record into packet and returns its mid.
  // packet is all zero first and keeps its padding at 0; at end of file, on a
  // failed read, on a record cut by end of file, on a non-blocking end with
  // nothing queued, when a channel wake is raised, or when the rest of a
  // begun record does not come within its wait, it stays all zero
  // (kID_Invalid). A blocking end waits for the first byte without a time
  // limit; once a record has begun, the rest is awaited for a bounded time;
  // the wake ends either wait. A record whose rest did not come in time is
  // kept and completed by the next Read on this end (its rest is not the
  // start of a record); TryClose drops it.
  // Thread: one reader per end at a time; no lock is held while waiting.
  PACKET_ID Read(Packet& packet);

  // For an end whose descriptor is non-blocking: Read then waits for a record
  // as on a blocking end, reading whatever is queued first. The channel's own
  // read end is made so, which saves a poll before every record while records
  // come. TryClose forgets it.
  // REQUIRES: called while the end is closed or before its first Read.
  void WaitWhenEmpty() { waitsWhenEmpty_ = true; }

  // True when the end is already closed (nothing is called then); otherwise
  // drops a record kept half read on it, closes it, leaves fd at -1 whatever
  // close() returned, and is true only when close() succeeded.
  bool TryClose();

  // Writes fd as "%d" into buffer, cut to size bytes with its NUL (nothing is
  // written when size is 0). Returns buffer.
  static char* PPTToString(int fd, char* buffer, unsigned long size);

  // The decimal value of text as atoi() reads it (leading blanks, a sign,
  // digits); 0 for a null text or no digits, clamped to int's range.
  static int PPTFromString(const char* text);

  int fd = g_invalidVal;

 private:
  // What is known of fd (record_io.h), learnt on its first record and dropped
  // by TryClose, so that no record asks the kernel for it again; readFacts_
  // also holds a record kept half read, which goes with it.
  // REQUIRES: fd is changed only when closed by TryClose or still closed.
  naxpipes::RecordEnd readFacts_;
  naxpipes::RecordEnd writeFacts_;  // guarded by the writers' lock of record_io
  bool waitsWhenEmpty_ = false;
};
