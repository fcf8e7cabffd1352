// A pair of channel ends, read end and write end, owned together: the
// destructor closes both. Both start closed.
#pragma once

#include "deploy/pipes/msg_pipe.h"
#include "deploy/pipes/packet.h"
#include "frame/export.h"

class NAX_EXPORT MsgPipes {
 public:
  MsgPipes() = default;
  // Closes writeEnd, then readEnd (also when closing writeEnd fails).
  virtual ~MsgPipes();
  MsgPipes(const MsgPipes&) = delete;
  MsgPipes& operator=(const MsgPipes&) = delete;

  // Does nothing: no packet is sent. (Records go out through MsgPipe::Write.)
  virtual void Write(PACKET_ID id, const void* data, unsigned long length);

  // MsgPipe::Read on readEnd.
  virtual PACKET_ID Read(Packet& packet);

  // Receives one packet through Read; returns expected when its mid is
  // expected. Otherwise throws MsgPipeException "Unexpected msg id", which
  // closes readEnd.
  virtual PACKET_ID ReadExpected(PACKET_ID expected);

  // Do nothing.
  void PerformHandshakeAsChild();
  void PerformHandshakeAsParent();
  // Return true and do nothing else.
  bool TryPerformGoodbyeAsChild();
  bool TryPerformGoodbyeAsParent();

  MsgPipe readEnd;
  MsgPipe writeEnd;
};
