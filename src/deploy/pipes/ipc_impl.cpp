#include "deploy/pipes/ipc_impl.h"

#include <string>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/instance_lock.h"
#include "platform/fifo.h"
#include "platform/socket.h"

IPCImpl* IPCImpl::sInstance = nullptr;

namespace naxpipes {

std::mutex& instanceMutex() {
  static std::mutex mutex;
  return mutex;
}

IPCImpl* instanceLocked() {
  if (IPCImpl::sInstance == nullptr) IPCImpl::sInstance = new IPCImpl();
  return IPCImpl::sInstance;
}

}  // namespace naxpipes

namespace {

[[noreturn]] void failWith(const char* text, const std::string& reason) {
  naxpipes::setChannelFailure(reason);
  throw QORV::BasicException(text);
}

constexpr const char kCreationFailed[] = "Pipe creation failed";
constexpr const char kInitializationFailed[] = "Pipe Initialization failed";

}  // namespace

IPCImpl::IPCImpl() : callerId(kCaller_WOXDeploy), initialized(false) {}

IPCImpl* IPCImpl::Get_IPC_Instance() {
  std::lock_guard<std::mutex> lock(naxpipes::instanceMutex());
  return naxpipes::instanceLocked();
}

bool IPCImpl::Initialize_IPC_Channel(CALLER_ID id) { return open(id, true); }

bool IPCImpl::Initialize_IPC_Channel_Ahead(CALLER_ID id) { return open(id, false); }

bool IPCImpl::open(CALLER_ID id, bool waitForOtherSide) {
  {
    std::lock_guard<std::mutex> lock(naxpipes::instanceMutex());
    callerId = id;
    initialized = true;
  }
  naxpipes::setChannelFailure("");

  naxpipes::CallerEnds ends;
  if (!naxpipes::callerEnds(id, &ends)) {
    failWith(kInitializationFailed,
             "CALLER_ID " + std::to_string(static_cast<unsigned>(id)) + " names no FIFO pair");
  }
  // The side that waits for the other is the one that owns the pair. Opening
  // before the other side is started, it makes the pair anew, so that what
  // an earlier other side still holds or left queued stays in the old one;
  // waiting for the other side, it must keep what that side may have opened.
  const bool ownsPair = ends.readMode == platform::FifoOpenMode::kReadBlocking;
  const naxpipes::FoundFifo found = !ownsPair ? naxpipes::FoundFifo::kKeep
                                    : waitForOtherSide ? naxpipes::FoundFifo::kReplaceStrangers
                                                       : naxpipes::FoundFifo::kReplaceAll;
  std::string reason;
  if (!naxpipes::createPairFifos(ends.pair, &reason, found)) failWith(kCreationFailed, reason);

  // No lock here: the read end's open may wait for the other side for as long
  // as it takes, and sends from the host's thread must not wait with it.
  const platform::FifoOpenMode readMode =
      ownsPair && !waitForOtherSide ? platform::FifoOpenMode::kReadNonBlocking : ends.readMode;
  int readFd = -1;
  if (!naxpipes::openChannelEnd(ends.readPath, readMode, &readFd, &reason)) {
    failWith(kInitializationFailed, reason);
  }
  // The end waited on is read first and polled only when it is empty: while
  // records come, each costs one read instead of a poll and a read. Its
  // descriptor is this channel's own, opened just now; should the switch fail
  // it stays blocking, which waits just as well.
  const bool waitingRead =
      ownsPair && (readMode == platform::FifoOpenMode::kReadNonBlocking ||
                   platform::setNonBlocking(readFd, true) == 0);
  int writeFd = -1;
  if (!naxpipes::openChannelEnd(ends.writePath, ends.writeMode, &writeFd, &reason)) {
    platform::closeDescriptor(readFd);
    failWith(kInitializationFailed, reason);
  }

  std::lock_guard<std::mutex> lock(naxpipes::instanceMutex());
  // A second opening must not leak the first one's descriptors.
  pipes.readEnd.TryClose();
  pipes.writeEnd.TryClose();
  pipes.readEnd.fd = readFd;
  pipes.writeEnd.fd = writeFd;
  if (waitingRead) pipes.readEnd.WaitWhenEmpty();
  return true;
}

void IPCImpl::Terminate_IPC_Channel() {
  std::lock_guard<std::mutex> lock(naxpipes::instanceMutex());
  pipes.readEnd.TryClose();
  pipes.writeEnd.TryClose();
  if (sInstance != nullptr) {
    IPCImpl* doomed = sInstance;
    sInstance = nullptr;
    delete doomed;  // may be this object: nothing of it is touched afterwards
  }
}
