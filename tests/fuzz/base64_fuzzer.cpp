// Feeds arbitrary bytes to the base64 decoder, in memory and into a file, and
// checks what must hold for every text: the file gets exactly the bytes the
// decoder gives (and nothing when the text is refused), a text never yields
// more than three bytes per four characters, and the canonical encoding of
// the input's own bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "utils/base64.h"

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: base64: %s\n", what);
  std::abort();
}

std::string encode(const std::uint8_t* data, std::size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size) group |= data[i + 2];
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    text += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = naxfuzz::rootFolder() + "/decoded.bin";
  naxfuzz::keepLogSmall();
  const char* text = reinterpret_cast<const char*>(data);

  std::string bytes;
  bool ok = false;
  utilDecodeBase64(text, text + size, &bytes, &ok);
  check(bytes.size() <= size / 4 * 3, "more than three bytes per four characters");

  // The file decoder reads up to the first NUL; the text up to it decodes
  // as the memory decoder decodes it.
  const std::size_t textLength = strnlen(text, size);
  std::string upToNul;
  bool upToNulOk = false;
  utilDecodeBase64(text, text + textLength, &upToNul, &upToNulOk);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  const bool written = utilDecodeBase64ToFile(text, static_cast<unsigned>(size), path);
  check(written == upToNulOk, "the file decoder and the memory decoder disagree");
  if (written) {
    check(fileBytes(path) == upToNul, "the file holds other bytes than the decoder gave");
  } else {
    check(!std::filesystem::exists(path), "a refused text left a file");
  }

  const std::string canonical = encode(data, size);
  std::string back;
  bool backOk = false;
  utilDecodeBase64(canonical.data(), canonical.data() + canonical.size(), &back, &backOk);
  check(backOk && back == std::string(text, size), "a canonical text does not decode back");
  return 0;
}
