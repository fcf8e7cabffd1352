// The exception of a failed exchange on one end: it carries its text like
// QORV::BasicException (a handler for that catches it too) and closes the end.
#pragma once

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/msg_pipe.h"
#include "frame/export.h"

class NAX_EXPORT MsgPipeException : public QORV::BasicException {
 public:
  // Copies text (a null text gives an empty message), then closes pipe with
  // MsgPipe::TryClose.
  MsgPipeException(MsgPipe& pipe, const char* text);
};
