// Feeds arbitrary bytes to processMessage as a command text and frees each
// reply: no input may crash, leak or hang the frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/host_interface.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = naxfuzz::initializeLibrary();
  (void)initialized;
  naxfuzz::keepLogSmall();
  // The host hands NUL-terminated texts; bytes after an inner NUL are unseen.
  std::string text(reinterpret_cast<const char*>(data), size);
  char* reply = processMessage(text.c_str());
  freeMemory(reply);
  return 0;
}
