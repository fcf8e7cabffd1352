#include "platform/files_in_use.h"

#include <exception>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

using Key = std::pair<unsigned long long, unsigned long long>;

std::mutex& marksMutex() {
  static std::mutex mutex;
  return mutex;
}
std::multiset<Key>& marks() {
  static std::multiset<Key> files;
  return files;
}

Key keyOf(const FileId& file) { return {file.device, file.inode}; }

}  // namespace

bool markFileInUse(const FileId& file) {
  try {
    std::lock_guard<std::mutex> lock(marksMutex());
    marks().insert(keyOf(file));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void unmarkFileInUse(const FileId& file) {
  std::lock_guard<std::mutex> lock(marksMutex());
  auto found = marks().find(keyOf(file));
  if (found != marks().end()) marks().erase(found);
}

bool isFileInUse(const FileId& file) {
  std::lock_guard<std::mutex> lock(marksMutex());
  return marks().count(keyOf(file)) != 0;
}

}  // namespace platform
