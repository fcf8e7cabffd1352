#include "deploy/pipes/channel_wake.h"

#include <atomic>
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

// Guards everything below. Made once and never destroyed: a listener left to
// end on its own may still use it while the process exits.
std::mutex& wakeMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
PendingOpen g_pending[kOpenSlots];
int g_wakeFd = -1;
int g_holds = 0;              // ChannelWakeUse objects alive
bool g_releaseWanted = false;  // close once g_holds is back at 0
// Whether the event is raised, kept beside it (only wakeChannelWaiters raises
// it, only clearChannelWake and the close lower it), so that a reader can
// look before every record without a system call.
std::atomic<bool> g_raised{false};

// REQUIRES: wakeMutex() is held.
int wakeEventLocked() {
  if (g_wakeFd < 0) g_wakeFd = platform::createWakeEvent();
  return g_wakeFd;
}

// REQUIRES: wakeMutex() is held.
bool raisedLocked() { return g_raised.load(); }

// REQUIRES: wakeMutex() is held.
void closeWakeLocked() {
  if (g_wakeFd >= 0) platform::closeDescriptor(g_wakeFd);
  g_wakeFd = -1;
  g_releaseWanted = false;
  g_raised.store(false);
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
  std::lock_guard<std::mutex> lock(wakeMutex());
  const int fd = wakeEventLocked();
  if (fd >= 0) {
    platform::raiseWakeEvent(fd);
    g_raised.store(true);
  }
  for (PendingOpen& pending : g_pending) {
    if (pending.path != nullptr && pending.holdFd < 0) pending.holdFd = openWriterOn(pending.path);
  }
}

void clearChannelWake() {
  std::lock_guard<std::mutex> lock(wakeMutex());
  if (g_wakeFd >= 0) platform::clearWakeEvent(g_wakeFd);
  g_raised.store(false);
}

bool channelWakeRaised() { return g_raised.load(); }

ChannelWakeUse::ChannelWakeUse() {
  std::lock_guard<std::mutex> lock(wakeMutex());
  ++g_holds;
  fd_ = wakeEventLocked();
}

ChannelWakeUse::~ChannelWakeUse() {
  std::lock_guard<std::mutex> lock(wakeMutex());
  if (--g_holds == 0 && g_releaseWanted) closeWakeLocked();
}

int channelWakeDescriptor() {
  std::lock_guard<std::mutex> lock(wakeMutex());
  return wakeEventLocked();
}

void releaseChannelWake() {
  std::lock_guard<std::mutex> lock(wakeMutex());
  if (g_holds == 0) {
    closeWakeLocked();
  } else {
    g_releaseWanted = true;
  }
}

int beginWakeableOpen(const char* path) {
  std::lock_guard<std::mutex> lock(wakeMutex());
  if (raisedLocked()) return -1;
  for (int slot = 0; slot < kOpenSlots; ++slot) {
    if (g_pending[slot].path == nullptr) {
      g_pending[slot].path = path;
      return slot;
    }
  }
  return kOpenSlots;
}

bool endWakeableOpen(int token) {
  std::lock_guard<std::mutex> lock(wakeMutex());
  if (token >= 0 && token < kOpenSlots) {
    PendingOpen& pending = g_pending[token];
    if (pending.holdFd >= 0) platform::closeDescriptor(pending.holdFd);
    pending = PendingOpen();
  }
  return raisedLocked();
}

}  // namespace naxpipes
