/*
 * Forwards each plain call to the process's one IPCImpl, looked up anew every time because
 * terminating deletes it.
 */
#include "deploy/pipes/ipc_channel.h"

#include <mutex>

#include "deploy/pipes/instance_lock.h"
#include "deploy/pipes/ipc_impl.h"

bool IPC_Initialize_Channel(CALLER_ID id) {
  return IPCImpl::Get_IPC_Instance()->Initialize_IPC_Channel(id);
}

void IPC_Send_Data(Packet packet) {
  // Held for the write, so that IPC_Terminate_Channel cannot delete the
  // instance under it.
  std::lock_guard<std::mutex> lock(naxpipes::instanceMutex());
  // Get_IPC_Instance would lock the non-recursive mutex a second time here.
  naxpipes::instanceLocked()->pipes.writeEnd.Write(&packet, sizeof packet);
}

PACKET_ID IPC_Recv_Data(Packet* packet) {
  IPCImpl* instance = IPCImpl::Get_IPC_Instance();
  if (packet == nullptr) return kID_Invalid;
  // Reads without the instance lock, so a waiting receive does not hold up senders.
  return instance->pipes.readEnd.Read(*packet);
}

void IPC_Terminate_Channel() { IPCImpl::Get_IPC_Instance()->Terminate_IPC_Channel(); }
