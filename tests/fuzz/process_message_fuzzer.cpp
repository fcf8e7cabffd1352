// Feeds arbitrary bytes to processMessage as a command text and frees each
// reply: no input may crash, leak or hang the frame, and every reply is a
// document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialized = naxfuzz::initializeLibrary();
  (void)initialized;
  naxfuzz::keepLogSmall();
  // The host hands NUL-terminated texts; bytes after an inner NUL are unseen.
  naxfuzz::ask(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
