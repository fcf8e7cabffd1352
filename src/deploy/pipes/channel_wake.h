// Waking the channel's waiters, so that a thread blocked in the channel's open
// or in a receive can be told to stop within a bounded time (the listener's
// shutdown) without a change to the channel's interface.
//
// While the wake is raised: a MsgPipe::Read returns its empty packet at once,
// a MsgPipe::Write stops waiting for room, and IPCImpl::Initialize_IPC_Channel
// fails with "Pipe Initialization failed" (also when it is waiting in the
// blocking open of its read end: the FIFO it waits on is then opened once for
// writing, which releases that open). The wake stays raised until
// clearChannelWake, so a waiter that arrives after the raise stops too.
//
// The wake is an event descriptor made on first use, by whichever side of the
// channel uses it first (the engine's side never initialises the applet).
// releaseChannelWake gives it back once nothing waits on it, so that a host
// that finalises the library keeps no descriptor of ours; the next use makes
// a new one.
//
// Thread: any thread.
#pragma once

namespace naxpipes {

// Raises the wake for every waiter of the process.
void wakeChannelWaiters();

// Lowers the wake again.
// REQUIRES: the woken threads have left the channel calls (joined), or a
// waiter could miss the wake.
void clearChannelWake();

bool channelWakeRaised();

// A hold on the wake's descriptor for a wait, or for a thread's whole life
// on the channel (the listener's): the descriptor is not closed while a hold
// on it lasts. The descriptor is made when there is none; -1 when none could
// be made (waits then cannot be woken).
class ChannelWakeUse {
 public:
  ChannelWakeUse();
  ~ChannelWakeUse();
  ChannelWakeUse(const ChannelWakeUse&) = delete;
  ChannelWakeUse& operator=(const ChannelWakeUse&) = delete;

  int descriptor() const { return fd_; }

 private:
  int fd_;
};

// The wake's descriptor, made when there is none (-1 when none can be made),
// for looking at which descriptors are open. A wait takes a ChannelWakeUse
// instead: this one may be closed by releaseChannelWake at any time.
int channelWakeDescriptor();

// Closes the wake's descriptor: at once when no ChannelWakeUse holds it,
// otherwise when the last hold ends. A raise does not survive it.
// REQUIRES: the wake is lowered (clearChannelWake).
void releaseChannelWake();

// Bracket of a blocking open of the FIFO at path that the wake must be able
// to release. beginWakeableOpen returns a token for endWakeableOpen, or -1
// (nothing registered) when the wake is already raised. endWakeableOpen is
// true when the wake was raised meanwhile. path must stay valid until
// endWakeableOpen. Up to four such opens may be under way at once; a further
// one is not registered and can then not be released.
int beginWakeableOpen(const char* path);
bool endWakeableOpen(int token);

}  // namespace naxpipes
