// The calling process's own id.
//
// Thread: any thread.
#pragma once

namespace platform {

// getpid(): the process id, positive.
int currentProcessId();

}  // namespace platform
