// The reading side of the process's channel when it was opened ahead of the
// other side (IPCImpl::Initialize_IPC_Channel_Ahead): a wait for the other
// side's first record that the owner can bound and that the channel wake
// (channel_wake.h) ends, a receive that says why no record came, and a fresh
// read end for when the end of file that came was not the awaited writer's.
//
// Why a fresh read end: a FIFO reports end of file whenever its last writer
// has gone, also a writer from before this side opened (an earlier engine
// still holding its end), and keeps reporting it to every read end that saw
// it. A read end opened while no writer is there reports nothing until a new
// writer has come and gone, so it waits for the next writer again.
//
// Thread: the channel's reader only (one thread), while the instance is open.
#pragma once

#include <string>

#include "deploy/pipes/packet.h"
#include "deploy/pipes/record_io.h"
#include "platform/fifo.h"

namespace naxpipes {

// Waits until the instance's read end has something to read (a record, or an
// end of file), the channel wake is raised (kWoken, which wins), or timeoutMs
// milliseconds have passed (kTimedOut; negative: no limit). kFailed on a
// closed end.
platform::WaitResult awaitChannelRecord(int timeoutMs);

// One record from the instance's read end (MsgPipe::Receive): kDone with the
// record, or why none came, with *packet all zero.
RecordResult receiveChannelRecord(Packet* packet);

// Opens the instance's read end anew, with the same checks as the first
// opening, and closes the old one after the new one is open, so that the FIFO
// keeps a reader throughout and nothing written meanwhile is lost. A record
// kept half read on the old end goes with it. False with *reason, the old end
// kept, when the new one cannot be opened.
bool reopenChannelReadEnd(std::string* reason);

}  // namespace naxpipes
