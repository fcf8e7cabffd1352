// The reading side of the process's channel when it was opened ahead of the
// other side (IPCImpl::Initialize_IPC_Channel_Ahead): a wait for the other
// side's arrival that the owner can bound and that the channel wake
// (channel_wake.h) ends.
//
// Why wait before reading: the read end was opened on a fresh FIFO before any
// writer came, and a read on it finds end of file at once until one has, while
// a wait lasts until a writer has written (a record to read) or has come and
// gone (an end of file that is the other side's own).
//
// Thread: the channel's reader only (one thread), while the instance is open.
#pragma once

#include "platform/fifo.h"

namespace naxpipes {

// Waits until the instance's read end has something to read (a record, or an
// end of file), the channel wake is raised (kWoken, which wins), or timeoutMs
// milliseconds have passed (kTimedOut; negative: no limit). kFailed on a
// closed end.
platform::WaitResult awaitChannelRecord(int timeoutMs);

}  // namespace naxpipes
