// The channel object of a process: the FIFO pair of one CALLER_ID, opened by
// Initialize_IPC_Channel. One instance serves the whole process through
// Get_IPC_Instance and the plain IPC_ functions (ipc_channel.h).
//
// Thread: the instance is made once even when two threads ask at the same
// moment, and sends (IPC_Send_Data) and Terminate_IPC_Channel take turns, so
// the instance is not deleted under a send. No lock is held across the
// blocking open of the read end or across a receive; opening, receiving and
// terminating belong to one thread (the listener), sending to any.
#pragma once

#include "deploy/pipes/msg_pipes.h"
#include "deploy/pipes/packet.h"
#include "frame/export.h"

class NAX_EXPORT IPCImpl {
 public:
  // Both ends closed, not initialized.
  IPCImpl();
  ~IPCImpl() = default;
  IPCImpl(const IPCImpl&) = delete;
  IPCImpl& operator=(const IPCImpl&) = delete;

  // The process's instance, made with new (both ends closed) when there is
  // none. Never null.
  static IPCImpl* Get_IPC_Instance();

  // Stores id and sets initialized (also when a later step fails), creates the
  // pair's missing FIFOs (mode 0600, umask untouched; for kCaller_WOXDeploy and
  // kCaller_WOXUpdater, the side that owns the pair, another user's FIFO under
  // one of the names is replaced where it may be, fifo_pair.h, while FIFOs the
  // other side may have opened already are kept) and opens both ends: for
  // kCaller_WOXDeploy and kCaller_WOXUpdater the open of the read end waits
  // until the other side opens its write end; for the other two nothing
  // waits. True, with both descriptors stored (ends open before are closed
  // first). Throws QORV::BasicException "Pipe creation failed" when a FIFO
  // cannot be made, or "Pipe Initialization failed" when an end cannot be
  // opened, is refused (a symbolic link, not a FIFO, owned by another user
  // than the effective user or root), the id names no pair, or the channel
  // wake is raised; the object's ends are then left as they were, no
  // descriptor stays open, and lastChannelFailure() (channel_failure.h) says
  // why.
  // REQUIRES: no other thread terminates this object meanwhile.
  bool Initialize_IPC_Channel(CALLER_ID id);

  // Initialize_IPC_Channel for a side that owns the pair and opens it before
  // the other side is started: for kCaller_WOXDeploy and kCaller_WOXUpdater
  // every FIFO under the pair's names is removed where it may be and made
  // anew (fifo_pair.h: FoundFifo::kReplaceAll), so the channel is one of its
  // own: an earlier other side still holding the old FIFOs, and whatever is
  // queued in them, never reach it. A FIFO of the effective user's or root's
  // that cannot be removed fails with "Pipe creation failed"; links, files,
  // folders and another user's FIFO that cannot be removed are refused as by
  // Initialize_IPC_Channel. The read end is opened at once, without waiting,
  // and is read as a non-blocking end that waits (MsgPipe::WaitWhenEmpty):
  // whatever the other side writes from its first moment is kept in the FIFO
  // for this side, also when the other side ends before this one reads.
  // Until a writer has come, a wait on the read end (platform::waitReadable)
  // lasts, but a read finds end of file at once, so the owner waits before it
  // reads (channel_reader.h). The other ids open as Initialize_IPC_Channel
  // does. Same results and throws.
  // REQUIRES: no other thread terminates this object meanwhile.
  bool Initialize_IPC_Channel_Ahead(CALLER_ID id);

  // Closes this object's read end, then its write end; then deletes the
  // process's instance (which may be this object) when there is one. The FIFO
  // files stay.
  // REQUIRES: no other thread is receiving on, or opening, the instance.
  void Terminate_IPC_Channel();

  MsgPipes pipes;
  CALLER_ID callerId;
  bool initialized;

  static IPCImpl* sInstance;

 private:
  bool open(CALLER_ID id, bool waitForOtherSide);
};
