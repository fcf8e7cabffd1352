// The message-pipe library's exception, thrown and caught by value. It carries
// only its text, at most 1023 characters with their NUL in a fixed buffer, so
// that throwing never allocates.
#pragma once

#include <cstddef>

#include "frame/export.h"

namespace QORV {

class NAX_EXPORT BasicException {
 public:
  static constexpr std::size_t kMessageSize = 1024;

  // Copies text, cut to 1023 characters; a null text gives an empty message.
  explicit BasicException(const char* text);

  char message[kMessageSize];
};

}  // namespace QORV
