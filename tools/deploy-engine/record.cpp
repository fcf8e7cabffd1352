/*
 * Writes key and value lines to a file, flushing each one, and escapes the value so that it stays
 * on its line.
 */
#include "deploy-engine/record.h"

namespace engine {

std::string escapeRecordValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: bytes from 0x80 up pass through unchanged instead of comparing as
  // negative control codes. Byte 0x1B becomes \x1B.
  for (unsigned char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    else out += static_cast<char>(c);
  }
  return out;
}

Record::~Record() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Record::open(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "we");
  return file_ != nullptr;
}

void Record::add(const std::string& key, const std::string& value) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%s %s\n", key.c_str(), escapeRecordValue(value).c_str());
  std::fflush(file_);
}

}  // namespace engine
