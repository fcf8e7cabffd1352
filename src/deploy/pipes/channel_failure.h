// Why the calling thread's last IPCImpl::Initialize_IPC_Channel failed. The
// library writes no log and its exceptions carry only their fixed texts
// ("Pipe creation failed", "Pipe Initialization failed"); a caller that logs
// takes the details from here, for instance
//   "/tmp/woxrd_deploywr is a symbolic link; refused"
//   "/tmp/woxrd_deploywr is a regular file, not a FIFO; refused"
//   "/tmp/woxrd_deploywr is owned by user 1001, not by the effective user 1000 or root; refused"
//   "mkfifo /tmp/woxrd_deploywr: Permission denied"
//   "CALLER_ID 7 names no FIFO pair"
//   "woken while opening /tmp/woxrd_deploywr"
//
// Thread: per thread; each thread sees the reason of its own last call.
#pragma once

#include <string>

namespace naxpipes {

// The reason, or "" when the thread's last opening succeeded or none was made.
std::string lastChannelFailure();

// Records the reason for the calling thread ("" clears it).
void setChannelFailure(const std::string& reason);

}  // namespace naxpipes
