/*
 * Opens one fixed FIFO pair as a two-way channel. Both roles use the same two paths crosswise, so
 * what one side writes the other reads. A failure is told in two forms: the exception carries a
 * fixed text, while the detailed reason goes to setChannelFailure just before the throw.
 */
#include "deploy/pipes/spawn_persistent.h"

#include <string>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/fifo_pair.h"
#include "platform/fifo.h"

namespace {

using platform::FifoOpenMode;

constexpr naxpipes::FifoPair kDeployPair{naxpipes::kDeployWoxReadsPath,
                                         naxpipes::kDeployWoxWritesPath};

constexpr const char kCreationFailed[] = "Pipe creation failed";
constexpr const char kInitializationFailed[] = "Pipe Initialization failed";

[[noreturn]] void failWith(const char* text, const std::string& reason) {
  naxpipes::setChannelFailure(reason);
  throw QORV::BasicException(text);
}

}  // namespace

bool SpawnWithMsgPipesPersistent(MsgPipes& pipes, CALLER_ID id) {
  naxpipes::setChannelFailure("");
  std::string reason;
  if (!naxpipes::createPairFifos(kDeployPair, &reason)) failWith(kCreationFailed, reason);

  const char* readPath = nullptr;
  const char* writePath = nullptr;
  if (id == kCaller_WOXDeploy) {
    readPath = naxpipes::kDeployWoxReadsPath;
    writePath = naxpipes::kDeployWoxWritesPath;
  } else if (id == kCaller_Deploy) {
    readPath = naxpipes::kDeployWoxWritesPath;
    writePath = naxpipes::kDeployWoxReadsPath;
  } else {
    // failWith does not return, so neither path can still be null below. The FIFOs have been
    // created by then and stay in place.
    failWith(kInitializationFailed, "CALLER_ID " + std::to_string(static_cast<unsigned>(id)) +
                                        " names no side of the deploy FIFO pair");
  }

  int readFd = -1;
  if (!naxpipes::openChannelEnd(readPath, FifoOpenMode::kReadNonBlocking, &readFd, &reason)) {
    failWith(kInitializationFailed, reason);
  }
  int writeFd = -1;
  if (!naxpipes::openChannelEnd(writePath, FifoOpenMode::kReadWriteNonBlocking, &writeFd,
                                &reason)) {
    // The read descriptor is still a bare int without an owner, so it must be closed by hand
    // before failWith throws.
    platform::closeDescriptor(readFd);
    failWith(kInitializationFailed, reason);
  }
  // Reached only with both new descriptors open, so a failed open leaves the caller's earlier ends
  // in place.
  pipes.readEnd.TryClose();
  pipes.writeEnd.TryClose();
  pipes.readEnd.fd = readFd;
  pipes.writeEnd.fd = writeFd;
  return true;
}
