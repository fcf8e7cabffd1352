/*
 * Building the exception closes the failed end, before any handler runs.
 */
#include "deploy/pipes/msg_pipe_exception.h"

MsgPipeException::MsgPipeException(MsgPipe& pipe, const char* text) : QORV::BasicException(text) {
  pipe.TryClose();
}
