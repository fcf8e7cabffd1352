/*
 * Copies an exception's text into its own fixed buffer, cutting what does not fit.
 */
#include "deploy/pipes/basic_exception.h"

#include <cstring>

namespace QORV {

BasicException::BasicException(const char* text) : message() {
  if (text == nullptr) return;
  std::size_t length = std::strlen(text);
  if (length > kMessageSize - 1) length = kMessageSize - 1;
  // message() zeroed the buffer, so the byte after the copy is already the NUL.
  std::memcpy(message, text, length);
}

}  // namespace QORV
