// Feeds arbitrary bytes to processMessage as a command text and frees each
// reply: no input may crash, leak or hang the frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/host_interface.h"
#include "frame/nax_applet.h"

namespace {

void ignoreMessage(const char*) {}

bool initializeOnce() {
  initializeApplet(ignoreMessage,
                   "<LoadData><CommandLineArguments><appletID>fuzz</appletID>"
                   "<appletVersion>1</appletVersion><appletDIR>/tmp</appletDIR>"
                   "</CommandLineArguments></LoadData>");
  // Commands that start programs, or that talk to a deployment engine or the
  // session bus, must not run on arbitrary input: a fuzzed name could launch
  // any program on this machine. Everything else stays reachable.
  for (const char* name : {"nax_launchDE", "nax_launchApplication", "nax_launchSuccess",
                           "nax_PauseDE", "nax_ResumeDE", "nax_quitDE"}) {
    NaxApplet::getInstance()->methodTable.erase(name);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = initializeOnce();
  (void)initialized;
  // The host hands NUL-terminated texts; bytes after an inner NUL are unseen.
  std::string text(reinterpret_cast<const char*>(data), size);
  char* reply = processMessage(text.c_str());
  freeMemory(reply);
  return 0;
}
