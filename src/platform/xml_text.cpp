#include "platform/xml_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x80 * kEachByte;

// The code point of an ill-formed sequence: above every code point.
constexpr char32_t kIllFormed = 0xFFFFFFFF;

struct Sequence {
  std::size_t length;  // an ill-formed sequence: its maximal subpart's
  char32_t point;      // kIllFormed for an ill-formed sequence
};

// The sequence that starts at bytes[at] (at < bytes.size()). The range of
// the second byte depends on the first, which is how overlong forms,
// surrogates and code points above U+10FFFF are refused as soon as they can
// be; every later byte is 80..BF.
Sequence sequenceAt(const std::string& bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t point = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, kIllFormed};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= bytes.size()) return {k, kIllFormed};
    const auto next = static_cast<unsigned char>(bytes[at + k]);
    if (next < low || next > high) return {k, kIllFormed};
    low = 0x80;
    high = 0xBF;
    point = (point << 6) | (next & 0x3F);
  }
  return {length, point};
}

bool isXmlCharacter(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Past the words of eight ASCII bytes from at on (with xmlOnly, of eight
// bytes from U+0020 to U+007F), which most texts here are made of.
std::size_t pastAsciiWords(const std::string& bytes, std::size_t at, bool xmlOnly) {
  std::uint64_t word;
  while (bytes.size() - at >= sizeof word) {
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if ((word & kHighBits) != 0) break;
    // With no high bit set, a byte below 0x20 is the only way for a byte of
    // word - 0x20 in each byte to get its high bit (a borrow it passes on
    // only follows such a byte).
    if (xmlOnly && ((word - 0x20 * kEachByte) & ~word & kHighBits) != 0) break;
    at += sizeof word;
  }
  return at;
}

// Where the first sequence from at on starts that is ill-formed or, with
// xmlOnly, a character XML cannot carry; bytes.size() when there is none.
std::size_t firstRefused(const std::string& bytes, std::size_t at, bool xmlOnly) {
  const std::size_t end = bytes.size();
  while (at < end) {
    at = pastAsciiWords(bytes, at, xmlOnly);
    if (at >= end) break;
    const Sequence sequence = sequenceAt(bytes, at);
    if (sequence.point == kIllFormed || (xmlOnly && !isXmlCharacter(sequence.point))) return at;
    at += sequence.length;
  }
  return end;
}

}  // namespace

bool isValidUtf8(const std::string& bytes) {
  return firstRefused(bytes, 0, false) == bytes.size();
}

bool isXmlText(const std::string& bytes) { return firstRefused(bytes, 0, true) == bytes.size(); }

std::string toXmlText(const std::string& bytes) {
  std::size_t at = firstRefused(bytes, 0, true);
  if (at == bytes.size()) return bytes;
  std::string text;
  text.reserve(bytes.size() + sizeof kReplacementCharacter);
  text.append(bytes, 0, at);
  while (at < bytes.size()) {
    text.append(kReplacementCharacter);
    at += sequenceAt(bytes, at).length;
    const std::size_t refused = firstRefused(bytes, at, true);
    text.append(bytes, at, refused - at);
    at = refused;
  }
  return text;
}

}  // namespace platform
