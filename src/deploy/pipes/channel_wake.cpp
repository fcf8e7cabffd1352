#include "deploy/pipes/channel_wake.h"

#include <mutex>

#include "platform/fifo.h"

namespace naxpipes {
namespace {

constexpr int kOpenSlots = 4;

struct PendingOpen {
  const char* path = nullptr;
  // A descriptor the waker opened on path for writing: a FIFO with a writer
  // lets its blocking read-only open return, and one that appears before the
  // open starts makes the open return at once. Closed when the open is over.
  int holdFd = -1;
};

std::mutex g_mutex;
PendingOpen g_pending[kOpenSlots];

int wakeEvent() {
  static const int fd = platform::createWakeEvent();
  return fd;
}

int openWriterOn(const char* path) {
  int fd = -1;
  if (platform::openFifo(path, platform::FifoOpenMode::kReadWriteNonBlocking, &fd) != 0) return -1;
  platform::FileFacts facts;
  if (platform::describeDescriptor(fd, &facts) != 0 || !facts.isFifo) {
    platform::closeDescriptor(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void wakeChannelWaiters() {
  std::lock_guard<std::mutex> lock(g_mutex);
  platform::raiseWakeEvent(wakeEvent());
  for (PendingOpen& pending : g_pending) {
    if (pending.path != nullptr && pending.holdFd < 0) pending.holdFd = openWriterOn(pending.path);
  }
}

void clearChannelWake() {
  std::lock_guard<std::mutex> lock(g_mutex);
  platform::clearWakeEvent(wakeEvent());
}

bool channelWakeRaised() { return platform::isWakeEventRaised(wakeEvent()); }

int channelWakeDescriptor() { return wakeEvent(); }

int beginWakeableOpen(const char* path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (platform::isWakeEventRaised(wakeEvent())) return -1;
  for (int slot = 0; slot < kOpenSlots; ++slot) {
    if (g_pending[slot].path == nullptr) {
      g_pending[slot].path = path;
      return slot;
    }
  }
  return kOpenSlots;
}

bool endWakeableOpen(int token) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (token >= 0 && token < kOpenSlots) {
    PendingOpen& pending = g_pending[token];
    if (pending.holdFd >= 0) platform::closeDescriptor(pending.holdFd);
    pending = PendingOpen();
  }
  return platform::isWakeEventRaised(wakeEvent());
}

}  // namespace naxpipes
