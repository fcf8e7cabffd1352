/*
 * Draws 16 random bytes and spells them out as UUID text. newUuidText asks getrandom first and
 * /dev/urandom second, and goes on only when one of them has filled the whole buffer.
 * uuidTextFromBytes then sets the version and variant bits on its own copy. No state is kept
 * between calls.
 */
#include "platform/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

bool fillFromGetrandom(unsigned char* bytes, std::size_t length) {
  std::size_t filled = 0;
  while (filled < length) {
    // A call may deliver fewer bytes than asked, so each round continues behind those already
    // filled.
    ssize_t got = getrandom(bytes + filled, length - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// For kernels or sandboxes that refuse the getrandom system call.
bool fillFromUrandom(unsigned char* bytes, std::size_t length) {
  int fd = -1;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::size_t filled = 0;
  while (filled < length) {
    ssize_t got = read(fd, bytes + filled, length - filled);
    if (got < 0 && errno == EINTR) continue;
    // End of file also stops the loop, which would otherwise spin; the length comparison at the
    // end then reports failure.
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  return filled == length;
}

}  // namespace

std::string uuidTextFromBytes(const unsigned char (&input)[16]) {
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = input[i];
  // Only the high bits change: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 group the 32 digits as 8-4-4-4-12, which makes the 36
    // characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

bool newUuidText(std::string* out) {
  unsigned char bytes[16];
  if (!fillFromGetrandom(bytes, sizeof bytes) && !fillFromUrandom(bytes, sizeof bytes)) {
    return false;
  }
  *out = uuidTextFromBytes(bytes);
  return true;
}

}  // namespace platform
