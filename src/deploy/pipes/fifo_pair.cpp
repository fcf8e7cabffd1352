#include "deploy/pipes/fifo_pair.h"

#include <cerrno>

#include "deploy/pipes/channel_wake.h"
#include "platform/users.h"

namespace naxpipes {
namespace {

using platform::FifoOpenMode;

constexpr FifoPair kDeployPair{kDeployWoxReadsPath, kDeployWoxWritesPath};
constexpr FifoPair kUpdaterPair{kUpdaterWoxReadsPath, kUpdaterWoxWritesPath};

// The WOX side waits in the open of its read end for the other side; the
// other side never waits. Write ends are opened for reading too, so that a
// write never meets a FIFO without a reader (SIGPIPE) and never blocks the
// open.
constexpr CallerEnds kCallerTable[] = {
    {kDeployPair, kDeployWoxReadsPath, FifoOpenMode::kReadBlocking, kDeployWoxWritesPath,
     FifoOpenMode::kReadWriteNonBlocking},
    {kDeployPair, kDeployWoxWritesPath, FifoOpenMode::kReadNonBlocking, kDeployWoxReadsPath,
     FifoOpenMode::kReadWriteNonBlocking},
    {kUpdaterPair, kUpdaterWoxReadsPath, FifoOpenMode::kReadBlocking, kUpdaterWoxWritesPath,
     FifoOpenMode::kReadWriteNonBlocking},
    {kUpdaterPair, kUpdaterWoxWritesPath, FifoOpenMode::kReadNonBlocking, kUpdaterWoxReadsPath,
     FifoOpenMode::kReadWriteNonBlocking},
};
constexpr CALLER_ID kCallerIds[] = {kCaller_WOXDeploy, kCaller_Deploy, kCaller_WOXUpdater,
                                    kCaller_Updater};

const char* kindOf(const platform::FileFacts& facts) {
  if (facts.isRegular) return "a regular file";
  if (facts.isFolder) return "a folder";
  return "another kind of file";
}

// The refusals shared by the look at the path and the look at the open
// descriptor.
bool acceptable(const char* path, const platform::FileFacts& facts, std::string* reason) {
  if (facts.isSymlink) {
    *reason = std::string(path) + " is a symbolic link; refused";
    return false;
  }
  if (!facts.isFifo) {
    *reason = std::string(path) + " is " + kindOf(facts) + ", not a FIFO; refused";
    return false;
  }
  platform::UserId self = platform::effectiveUserId();
  if (facts.owner != self && facts.owner != 0) {
    *reason = std::string(path) + " is owned by user " + std::to_string(facts.owner) +
              ", not by the effective user " + std::to_string(self) + " or root; refused";
    return false;
  }
  return true;
}

bool fail(std::string* reason, const char* call, const char* path, int err) {
  *reason = std::string(call) + " " + path + ": " + platform::errorText(err);
  return false;
}

// Whether a FIFO itself (not a link to one) stands at path; *strangers tells
// whether it belongs to a user who is neither us nor root.
bool fifoAt(const char* path, bool* strangers) {
  platform::FileFacts facts;
  if (platform::describePath(path, &facts) != 0 || !facts.isFifo) return false;
  *strangers = facts.owner != platform::effectiveUserId() && facts.owner != 0;
  return true;
}

// Removes the FIFO at path and makes our own there. True when the new FIFO is
// ours, or when a stranger's could not be removed (it stays, and the opening
// refuses it); false with *reason when ours or root's could not be removed,
// or when the name was taken again between the removal and the creation.
bool replaceFifo(const char* path, bool strangers, std::string* reason) {
  int err = platform::removePath(path);
  if (err != 0 && err != ENOENT) return strangers || fail(reason, "unlink", path, err);
  err = platform::createFifo(path, kFifoMode);
  if (err == EEXIST) {
    *reason = std::string(path) + " was taken again after " +
              (strangers ? "another user's FIFO" : "the FIFO") + " there was removed; refused";
    return false;
  }
  return err == 0 || fail(reason, "mkfifo", path, err);
}

}  // namespace

bool callerEnds(CALLER_ID id, CallerEnds* out) {
  for (std::size_t i = 0; i < sizeof kCallerIds / sizeof kCallerIds[0]; ++i) {
    if (kCallerIds[i] == id) {
      *out = kCallerTable[i];
      return true;
    }
  }
  return false;
}

bool createPairFifos(const FifoPair& pair, std::string* reason, FoundFifo found) {
  for (const char* path : {pair.woxReads, pair.woxWrites}) {
    bool strangers = false;
    if (found != FoundFifo::kKeep && fifoAt(path, &strangers) &&
        (strangers || found == FoundFifo::kReplaceAll)) {
      if (!replaceFifo(path, strangers, reason)) return false;
      continue;
    }
    int err = platform::createFifo(path, kFifoMode);
    if (err != 0 && err != EEXIST) return fail(reason, "mkfifo", path, err);
  }
  return true;
}

bool openChannelEnd(const char* path, FifoOpenMode mode, int* fd, std::string* reason) {
  // Looking first keeps a blocking open from waiting on something that will
  // be refused anyway; the look at the descriptor is the one that counts.
  platform::FileFacts facts;
  int err = platform::describePath(path, &facts);
  if (err != 0) return fail(reason, "lstat", path, err);
  if (!acceptable(path, facts, reason)) return false;

  int opened = -1;
  if (mode == FifoOpenMode::kReadBlocking) {
    int token = beginWakeableOpen(path);
    if (token < 0) {
      *reason = std::string("woken before opening ") + path;
      return false;
    }
    err = platform::openFifo(path, mode, &opened);
    bool woken = endWakeableOpen(token);
    if (err == 0 && woken) {
      platform::closeDescriptor(opened);
      *reason = std::string("woken while opening ") + path;
      return false;
    }
  } else {
    err = platform::openFifo(path, mode, &opened);
  }
  if (err == ELOOP) {
    *reason = std::string(path) + " is a symbolic link; refused";
    return false;
  }
  if (err != 0) return fail(reason, "open", path, err);

  err = platform::describeDescriptor(opened, &facts);
  if (err != 0 || !acceptable(path, facts, reason)) {
    if (err != 0) fail(reason, "fstat", path, err);
    platform::closeDescriptor(opened);
    return false;
  }
  *fd = opened;
  return true;
}

}  // namespace naxpipes
