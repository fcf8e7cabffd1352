// The channel's plain exported functions (unmangled names), each on the
// process's IPCImpl instance, which each of them creates when there is none.
//
// Thread: IPC_Send_Data from any thread, also before the channel is opened
// and after it is terminated; the other three from one thread (the
// listener). No lock is held across the open or a receive.
#pragma once

#include "deploy/pipes/packet.h"
#include "frame/export.h"

extern "C" {

// IPCImpl::Initialize_IPC_Channel(id) on the instance: true, or it throws
// QORV::BasicException (see ipc_impl.h).
NAX_EXPORT bool IPC_Initialize_Channel(CALLER_ID id);

// Writes the 4128 bytes of packet as one whole record on the instance's write
// end (MsgPipe::Write). A closed channel, a full FIFO that does not drain in
// time or a failed write lose the packet without a report.
NAX_EXPORT void IPC_Send_Data(Packet packet);

// Receives one record from the instance's read end into *packet
// (MsgPipe::Read) and returns packet->mid: kID_Invalid with an all-zero
// packet at end of file, on failure, on a closed channel or when the channel
// wake is raised. A null packet receives nothing and gives kID_Invalid.
NAX_EXPORT PACKET_ID IPC_Recv_Data(Packet* packet);

// IPCImpl::Terminate_IPC_Channel on the instance: both ends closed and the
// instance deleted; the next call of any of these makes a fresh, closed one.
NAX_EXPORT void IPC_Terminate_Channel();

}  // extern "C"
