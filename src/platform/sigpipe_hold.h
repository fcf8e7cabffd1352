// SIGPIPE held back on the calling thread for the length of a scope, around
// writes that cannot be sent with MSG_NOSIGNAL (a pipe, or a socket that
// another library writes to). A write whose reader has gone then fails with
// EPIPE and the signal it raised can be taken back, so the host's process is
// neither killed nor signalled. The host's signal dispositions and the masks
// of its other threads are untouched.
//
// Thread: the object belongs to the thread that made it, and is destroyed there.
#pragma once

#include <signal.h>

namespace platform {

class SigpipeHold {
 public:
  // Blocks SIGPIPE on the calling thread.
  SigpipeHold();
  // Unblocks it again, unless the thread had it blocked before.
  ~SigpipeHold();
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

  // Takes back the SIGPIPE that a write of this thread raised while it was
  // held, so that it is never delivered. One that was pending before the hold
  // began is the thread's own and stays.
  void takeBackRaised();

 private:
  sigset_t previousMask_;
  bool blockedBefore_ = false;
  bool alreadyPending_ = false;
};

}  // namespace platform
