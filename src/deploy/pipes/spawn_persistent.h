// Opening the deploy FIFO pair straight into a caller's MsgPipes, without the
// process's channel object (IPCImpl is not touched).
//
// Thread: any thread; nothing is kept between calls.
#pragma once

#include "deploy/pipes/msg_pipes.h"
#include "deploy/pipes/packet.h"
#include "frame/export.h"

// Creates the deploy FIFOs that are missing ("/tmp/woxrd_deploywr" first, then
// "/tmp/woxwr_deployrd"; owner-only, umask untouched), then opens the ends of
// id, read end first, neither open waiting for the other side:
//   kCaller_WOXDeploy: reads "/tmp/woxrd_deploywr", writes "/tmp/woxwr_deployrd"
//   kCaller_Deploy:    reads "/tmp/woxwr_deployrd", writes "/tmp/woxrd_deploywr"
// Read ends are read-only and non-blocking, write ends read-write and
// non-blocking (so a write never meets a FIFO without a reader). True, with
// both descriptors in pipes (ends it held before are closed first).
//
// Throws QORV::BasicException, with pipes untouched and no descriptor left
// open: "Pipe creation failed" when a FIFO cannot be made; "Pipe
// Initialization failed" when id is neither of the two, or an end cannot be
// opened or is refused as the channel refuses it (a symbolic link, not a FIFO,
// owned by a user other than the effective user or root).
// naxpipes::lastChannelFailure() (channel_failure.h) then says why.
NAX_EXPORT bool SpawnWithMsgPipesPersistent(MsgPipes& pipes, CALLER_ID id);
