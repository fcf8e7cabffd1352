#include "deploy/pipes/channel_reader.h"

#include <mutex>

#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/instance_lock.h"
#include "deploy/pipes/ipc_impl.h"

namespace naxpipes {

platform::WaitResult awaitChannelRecord(int timeoutMs) {
  // Only this thread replaces or closes the read end, so its descriptor stays
  // valid while it waits without the instance's lock.
  const int fd = IPCImpl::Get_IPC_Instance()->pipes.readEnd.fd;
  if (fd < 0) return platform::WaitResult::kFailed;
  ChannelWakeUse wake;
  if (channelWakeRaised()) return platform::WaitResult::kWoken;
  return platform::waitReadable(fd, wake.descriptor(), timeoutMs);
}

RecordResult receiveChannelRecord(Packet* packet) {
  return IPCImpl::Get_IPC_Instance()->pipes.readEnd.Receive(*packet);
}

bool reopenChannelReadEnd(std::string* reason) {
  IPCImpl* instance = IPCImpl::Get_IPC_Instance();
  CallerEnds ends;
  if (!callerEnds(instance->callerId, &ends)) {
    *reason = "the channel names no FIFO pair";
    return false;
  }
  int fd = -1;
  if (!openChannelEnd(ends.readPath, platform::FifoOpenMode::kReadNonBlocking, &fd, reason)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(instanceMutex());
  instance->pipes.readEnd.TryClose();
  instance->pipes.readEnd.fd = fd;
  instance->pipes.readEnd.WaitWhenEmpty();
  return true;
}

}  // namespace naxpipes
