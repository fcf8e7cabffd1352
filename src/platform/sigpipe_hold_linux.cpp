#include "platform/sigpipe_hold.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

sigset_t pipeSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

SigpipeHold::SigpipeHold() {
  const sigset_t pipeSignal = pipeSignalSet();
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask_);
  blockedBefore_ = sigismember(&previousMask_, SIGPIPE) == 1;
  // Only a thread that blocks SIGPIPE itself can have one pending already (an
  // unblocked one would have been delivered), so only then is it looked for.
  if (blockedBefore_) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
}

SigpipeHold::~SigpipeHold() {
  if (!blockedBefore_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SigpipeHold::takeBackRaised() {
  if (alreadyPending_) return;
  const sigset_t pipeSignal = pipeSignalSet();
  const timespec noWait{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
