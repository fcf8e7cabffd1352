// Feeds arbitrary bytes to the deployment listener as the engine's side of the
// channel would deliver them: the input is written to a pipe (the kernel
// object a FIFO is once open) and read back record by record through the
// channel's own reader (MsgPipe::Read), and each packet goes through the
// listener's handling, its messages serialised and handed to the host as the
// listener thread does - without the thread and without the fixed FIFOs.
// Every input is one deployment: it ends when the handling says so, which the
// invalid packets of the pipe's end of file guarantee. The host must be able
// to read every message, its name and its body.
//
// A disk prompt's acknowledgement goes to the process's channel object, which
// this target never opens: it is lost on a closed end, as the channel
// promises, and never reaches a FIFO.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "deploy/listener_messages.h"
#include "deploy/pipes/msg_pipe.h"
#include "deploy/pipes/packet.h"
#include "frame/host_callback_holder.h"
#include "frame/message_object.h"
#include "frame/nax_applet.h"
#include "fuzz_support.h"
#include "platform/descriptor_io.h"

namespace {

// Records per input: all of them fit in a pipe's buffer (64 KiB), so the
// input is written whole before the first read and no thread is needed.
constexpr std::size_t kMaxRecords = 8;

bool initializeOnce() {
  naxfuzz::initializeLibrary();
  // The template an install session leaves for the listener's messages.
  MessageObject session;
  session.targetType = "applet";
  session.targetID = "InstallerUI";
  session.targetVersion = "2.0";
  session.sourceID = "NAXNative";
  session.sourceVersion = "1.0";
  session.message = "startApplet";
  session.xmlData = "<naxargs><mode>Install</mode></naxargs>";
  session.windowID = "7";
  NaxApplet::getInstance()->setReplyTemplate(session);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = initializeOnce();
  (void)initialized;
  naxfuzz::keepLogSmall();
  if (size > kMaxRecords * kPacketSize) size = kMaxRecords * kPacketSize;

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  if (size > 0 && !platform::writeAll(ends[1], data, size)) std::abort();
  platform::closeFile(ends[1]);

  MsgPipe readEnd;
  readEnd.fd = ends[0];
  DEListenerState state;
  NaxApplet::getInstance()->operationResults.clear();
  for (bool more = true; more;) {
    Packet packet;
    readEnd.Read(packet);
    HostOutbox outbox;
    more = handleDEMessage(packet, &state, &outbox);
    for (MessageObject& message : outbox.messages) {
      const std::string text = HostCallbackHolder::asyncMessageText(message);
      // The host must be able to tell which message it got.
      const MessageObject read(text);
      if (read.message != message.message || !read.isAsync) {
        std::fprintf(stderr, "fuzz: the host cannot read \"%s\"\n", text.c_str());
        std::abort();
      }
      // Whatever the engine's texts hold, each message keeps its body; only
      // the operation results are the engine's own markup, joined as text.
      if (message.message != "naxui_operationalResults" && read.xmlData.empty()) {
        std::fprintf(stderr, "fuzz: a message lost its body: \"%s\"\n", text.c_str());
        std::abort();
      }
      HostCallbackHolder::getInstance()->deliverToHost(text);
    }
  }
  readEnd.TryClose();
  return 0;
}
