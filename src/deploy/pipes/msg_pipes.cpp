/*
 * Receives packets through readEnd and closes both ends on destruction, while sending, handshakes
 * and goodbyes are inert here.
 */
#include "deploy/pipes/msg_pipes.h"

#include "deploy/pipes/msg_pipe_exception.h"

MsgPipes::~MsgPipes() {
  writeEnd.TryClose();
  readEnd.TryClose();
}

void MsgPipes::Write(PACKET_ID, const void*, unsigned long) {}

PACKET_ID MsgPipes::Read(Packet& packet) { return readEnd.Read(packet); }

PACKET_ID MsgPipes::ReadExpected(PACKET_ID expected) {
  Packet packet;
  // A failed or empty read yields kID_Invalid, so it throws too unless that id is expected.
  if (Read(packet) == expected) return expected;
  throw MsgPipeException(readEnd, "Unexpected msg id");
}

void MsgPipes::PerformHandshakeAsChild() {}
void MsgPipes::PerformHandshakeAsParent() {}
bool MsgPipes::TryPerformGoodbyeAsChild() { return true; }
bool MsgPipes::TryPerformGoodbyeAsParent() { return true; }
