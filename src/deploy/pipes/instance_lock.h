// The lock that makes the creation and deletion of the process's IPCImpl
// instance safe against a second thread, shared by IPCImpl and the plain
// IPC_ functions.
#pragma once

#include <mutex>

class IPCImpl;

namespace naxpipes {

std::mutex& instanceMutex();

// IPCImpl::sInstance, made first when there is none.
// REQUIRES: instanceMutex() is held.
IPCImpl* instanceLocked();

}  // namespace naxpipes
