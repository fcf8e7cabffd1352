#include "deploy/pipes/channel_reader.h"

#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/ipc_impl.h"

namespace naxpipes {

platform::WaitResult awaitChannelRecord(int timeoutMs) {
  // Only this thread closes the read end, so its descriptor stays valid while
  // it waits without the instance's lock.
  const int fd = IPCImpl::Get_IPC_Instance()->pipes.readEnd.fd;
  if (fd < 0) return platform::WaitResult::kFailed;
  ChannelWakeUse wake;
  if (channelWakeRaised()) return platform::WaitResult::kWoken;
  return platform::waitReadable(fd, wake.descriptor(), timeoutMs);
}

}  // namespace naxpipes
