#include "utils/base64.h"

#include <array>
#include <cstring>

#include "frame/logger.h"
#include "utils/files.h"
#include "utils/log_component.h"
#include "utils/temp_folder.h"

namespace {

// Indexed by a character's code 0 to 122 ("z"). The alphabet's values; every
// other entry, "=" and the accepted characters outside the alphabet among
// them, is 0. A constant, so no decoding ever races to fill it.
constexpr std::size_t kDecodeTableSize = 123;
constexpr std::array<unsigned char, kDecodeTableSize> makeDecodeTable() {
  std::array<unsigned char, kDecodeTableSize> table{};
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<unsigned char>(i);
    table['a' + i] = static_cast<unsigned char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<unsigned char>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}
constexpr std::array<unsigned char, kDecodeTableSize> kDecodeTable = makeDecodeTable();

constexpr bool isAccepted(unsigned char c) { return (c >= '0' && c <= 'z') || c == '+' || c == '/'; }

// The bytes of a stored text, up to its first NUL or its first length bytes
// when there is no NUL among them (nothing past length is read). False after
// INFO "Failed to decode from base 64." when the decoder refuses the text.
bool decodeStoredText(const char* text, unsigned length, std::string* bytes) {
  const char* end = text;
  if (text != nullptr) {
    // The given length bounds the text even when its terminating NUL is missing.
    const void* nul = std::memchr(text, '\0', length);
    end = nul != nullptr ? static_cast<const char*>(nul) : text + length;
  }
  bool ok = false;
  utilDecodeBase64(text, end, bytes, &ok);
  if (!ok) {
    Logger::getInstance()->info(kNativeUtilsComponent, "Failed to decode from base 64.");
    return false;
  }
  return true;
}

}  // namespace

void utilDecodeBase64(const char* begin, const char* end, std::string* bytes, bool* ok) {
  *ok = true;
  const char* at = begin;
  // At most three bytes for every four characters.
  bytes->reserve(bytes->size() + static_cast<std::size_t>(end - begin) / 4 * 3 + 3);
  for (;;) {
    unsigned char group[4];
    int gathered = 0;
    while (gathered < 4 && at != end) {
      // Read as unsigned: a byte of 0x80 and above is skipped, never an index.
      unsigned char c = static_cast<unsigned char>(*at++);
      if (isAccepted(c)) group[gathered++] = c;
    }
    if (gathered == 0) return;
    if (gathered < 4 || group[0] == '=' || group[1] == '=' ||
        (group[2] == '=' && group[3] != '=')) {
      *ok = false;
      return;
    }
    const unsigned long value = (static_cast<unsigned long>(kDecodeTable[group[0]]) << 18) |
                                (static_cast<unsigned long>(kDecodeTable[group[1]]) << 12) |
                                (static_cast<unsigned long>(kDecodeTable[group[2]]) << 6) |
                                kDecodeTable[group[3]];
    bytes->push_back(static_cast<char>((value >> 16) & 0xFF));
    if (group[2] == '=') continue;
    bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
    if (group[3] == '=') continue;
    bytes->push_back(static_cast<char>(value & 0xFF));
  }
}

bool utilDecodeBase64ToFile(const char* text, unsigned length, const std::string& path) {
  std::string bytes;
  if (!decodeStoredText(text, length, &bytes)) return false;
  return utilWriteBytesToFile(bytes.data(), static_cast<unsigned>(bytes.size()), path);
}

bool utilSaveBase64DataAsFile(const char* text, unsigned length, const std::string& folder,
                              const char* fileName, std::string* filePath) {
  std::string name = fileName != nullptr ? fileName : "";
  if (name.empty() && !utilGetUUIDString(&name)) return false;
  platform::OwnFolder sessionFolder;
  if (!utilOpenTempFolder(folder, &sessionFolder)) return false;
  std::string bytes;
  if (!decodeStoredText(text, length, &bytes)) return false;
  if (!utilWriteBytesToTempFolder(sessionFolder, name, bytes.data(),
                                  static_cast<unsigned>(bytes.size()))) {
    return false;
  }
  *filePath = folder + "/" + name;
  return true;
}
