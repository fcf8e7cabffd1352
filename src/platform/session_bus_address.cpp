#include "platform/session_bus_address.h"

#include <cstddef>

#include "platform/percent_encoding.h"

namespace platform {
namespace {

constexpr const char* kUnixTransport = "unix:";

// The parts of text between separators, empty ones included.
template <typename Visit>
bool everyPart(const std::string& text, char separator, Visit visit) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    if (!visit(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin))) {
      return false;
    }
    if (end == std::string::npos) return true;
    begin = end + 1;
  }
}

// The keys of one unix: entry (without its transport): one socket key with a
// value, at most one guid. An empty key (",,") is skipped, as the bus library
// skips it.
bool isUnixSocketEntry(const std::string& keys) {
  int socketKeys = 0;
  int guids = 0;
  const bool known = everyPart(keys, ',', [&](const std::string& pair) {
    if (pair.empty()) return true;
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = pair.substr(0, equals);
    if (key == "guid") return ++guids == 1;
    if (key != "path" && key != "abstract") return false;
    return equals + 1 < pair.size() && ++socketKeys == 1;
  });
  return known && socketKeys == 1;
}

// The bytes a D-Bus address value carries without an escape.
bool isEscapeFree(unsigned char c) {
  return isAsciiLetterOrDigit(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' ||
         c == '*';
}

}  // namespace

bool isUnixSocketBusAddress(const std::string& address) {
  int entries = 0;
  const bool allUnix = everyPart(address, ';', [&](const std::string& entry) {
    if (entry.empty()) return true;
    ++entries;
    const std::string transport(kUnixTransport);
    return entry.compare(0, transport.size(), transport) == 0 &&
           isUnixSocketEntry(entry.substr(transport.size()));
  });
  return allUnix && entries > 0;
}

std::string runtimeFolderBusAddress(const std::string& runtimeDir) {
  return std::string(kUnixTransport) + "path=" + percentEncoded(runtimeDir + "/bus", isEscapeFree);
}

}  // namespace platform
