#include "platform/autorelease_pool.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {

struct AutoreleasePool {
  struct Entry {
    void* object;
    ReleaseFunction release;
  };
  std::vector<Entry> entries;
};

namespace {

// Releases the entries of a pool, last autoreleased first. A release function
// may autorelease again (into whatever pool is then innermost), so the list is
// taken apart one entry at a time rather than walked.
void drain(AutoreleasePool* pool) {
  while (!pool->entries.empty()) {
    AutoreleasePool::Entry entry = pool->entries.back();
    pool->entries.pop_back();
    entry.release(entry.object);
  }
}

// The pools of one thread. The stack holds the open pools, innermost last;
// `unpooled` collects what is autoreleased while none is open. Both are
// emptied when the thread ends.
class ThreadPools {
 public:
  ThreadPools() = default;
  ThreadPools(const ThreadPools&) = delete;
  ThreadPools& operator=(const ThreadPools&) = delete;

  ~ThreadPools() {
    while (!stack_.empty()) release(stack_.back());
    drain(&unpooled_);
  }

  AutoreleasePool* create() {
    auto* pool = new AutoreleasePool;
    stack_.push_back(pool);
    return pool;
  }

  void release(AutoreleasePool* pool) {
    auto found = std::find(stack_.begin(), stack_.end(), pool);
    if (found == stack_.end()) return;
    // Inner pools first: they were made after this one and must not outlive it.
    while (stack_.back() != pool) releaseInnermost();
    releaseInnermost();
  }

  void add(void* object, ReleaseFunction release) {
    AutoreleasePool* pool = stack_.empty() ? &unpooled_ : stack_.back();
    pool->entries.push_back({object, release});
  }

  bool forget(void* object) {
    // Objects are usually taken back soon after they were handed over, so the
    // search starts with the newest entries of the innermost pool.
    for (auto pool = stack_.rbegin(); pool != stack_.rend(); ++pool) {
      if (forgetIn(*pool, object)) return true;
    }
    return forgetIn(&unpooled_, object);
  }

  int depth() const { return static_cast<int>(stack_.size()); }

 private:
  // The pool leaves the stack before its objects are released, so whatever a
  // release function autoreleases goes to the pool outside it.
  void releaseInnermost() {
    AutoreleasePool* pool = stack_.back();
    stack_.pop_back();
    drain(pool);
    delete pool;
  }

  static bool forgetIn(AutoreleasePool* pool, void* object) {
    auto& entries = pool->entries;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
      if (entry->object == object) {
        entries.erase(std::next(entry).base());
        return true;
      }
    }
    return false;
  }

  std::vector<AutoreleasePool*> stack_;
  AutoreleasePool unpooled_;
};

ThreadPools& threadPools() {
  thread_local ThreadPools pools;
  return pools;
}

}  // namespace

AutoreleasePoolHandle poolCreate() { return threadPools().create(); }

void poolRelease(AutoreleasePoolHandle pool) {
  if (pool == nullptr) return;
  threadPools().release(pool);
}

void autorelease(void* object, ReleaseFunction release) {
  if (object == nullptr || release == nullptr) return;
  threadPools().add(object, release);
}

bool poolForget(void* object) {
  if (object == nullptr) return false;
  return threadPools().forget(object);
}

int poolDepth() { return threadPools().depth(); }

}  // namespace platform
