/*
 * Pairs a packet id with its fixed text and sends both as one packet through IPC_Send_Data; pause,
 * resume, abort and the disk prompt's acknowledgement go this way.
 */
#include "deploy/de_requests.h"

#include <cstring>

#include "deploy/pipes/ipc_channel.h"

const char* deploymentRequestText(PACKET_ID id) {
  switch (id) {
    case kID_Invalid:
      return "Invalid message to Deployment Engine\n";
    case kID_Acknowledgement:
      return "Acknowledgment to Deployment Engine\n";
    case kID_Install:
      return "Request to Install to Deployment Engine\n";
    case kID_Pause:
      return "Request to pause to Deployment Engine\n";
    case kID_Resume:
      return "Request to resume to Deployment Engine\n";
    case kID_Abort:
      return "Request to abort to Deployment Engine\n";
    default:
      return "default message to Deployment Engine\n";
  }
}

bool sendMessageToDE(PACKET_ID id) {
  Packet packet;
  packet.mid = id;
  const char* text = deploymentRequestText(id);
  // The + 1 copies the terminating zero too, so msgBuffer must hold the longest text plus one
  // byte.
  std::memcpy(packet.m_data.msgBuffer, text, std::strlen(text) + 1);
  IPC_Send_Data(packet);
  return true;
}
