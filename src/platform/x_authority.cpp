#include "platform/x_authority.h"

#include <cstdlib>

#include "platform/file_contents.h"

namespace platform {
namespace {

// Reads the records of an authority file in order.
class RecordReader {
 public:
  explicit RecordReader(const std::string& bytes) : bytes_(bytes) {}

  bool number16(unsigned* out) {
    if (bytes_.size() - at_ < 2) return false;
    *out = static_cast<unsigned>(static_cast<unsigned char>(bytes_[at_])) << 8 |
           static_cast<unsigned char>(bytes_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool counted(std::string* out) {
    unsigned length = 0;
    if (!number16(&length) || bytes_.size() - at_ < length) return false;
    out->assign(bytes_, at_, length);
    at_ += length;
    return true;
  }

 private:
  const std::string& bytes_;
  std::string::size_type at_ = 0;
};

struct Record {
  unsigned family = 0;
  std::string address;
  std::string number;
  XAuthCookie cookie;
};

bool readRecord(RecordReader* reader, Record* record) {
  return reader->number16(&record->family) && reader->counted(&record->address) &&
         reader->counted(&record->number) && reader->counted(&record->cookie.name) &&
         reader->counted(&record->cookie.data);
}

}  // namespace

bool xAuthorityPath(std::string* path) {
  if (const char* named = std::getenv("XAUTHORITY")) {
    *path = named;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr) return false;
  const std::string folder = home;
  *path = folder + (folder == "/" ? "" : "/") + ".Xauthority";
  return true;
}

bool findXAuthCookieIn(const std::string& records, const XAuthAddress& address,
                       const std::string& number, XAuthCookie* cookie) {
  RecordReader reader(records);
  Record record;
  while (readRecord(&reader, &record)) {
    const bool addressMatches =
        record.family == kXFamilyWild ||
        (record.family == address.family && record.address == address.address);
    const bool numberMatches = record.number.empty() || record.number == number;
    if (addressMatches && numberMatches && record.cookie.name == kXMagicCookieName) {
      *cookie = record.cookie;
      return true;
    }
  }
  return false;
}

bool findXAuthCookie(const XAuthAddress& address, unsigned display, XAuthCookie* cookie) {
  // This machine without a host name: XCB looks nothing up then.
  if (address.family == kXFamilyLocal && address.address.empty()) return false;
  std::string path;
  std::string records;
  std::string error;
  if (!xAuthorityPath(&path) || !readWholeFile(path, &records, &error)) return false;
  return findXAuthCookieIn(records, address, std::to_string(display), cookie);
}

}  // namespace platform
