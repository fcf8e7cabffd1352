// The named FIFO pairs of the channel and how each CALLER_ID opens them, with
// the checks that keep a planted file from standing in for a FIFO. Used by the
// channel object and by anything else that opens the same pairs.
//
// The names are fixed (the deployment engine and the updater use them), so
// anything another local user put under them is refused: a symbolic link, a
// file that is not a FIFO, or a FIFO owned by a user other than the effective
// user or root. New FIFOs are readable and writable by their owner only.
//
// Thread: any thread.
#pragma once

#include <string>

#include "deploy/pipes/packet.h"
#include "platform/fifo.h"

namespace naxpipes {

// "woxrd_" + X + "wr": the WOX side reads it, X writes it; "woxwr_" + X + "rd"
// the other way round.
constexpr const char kDeployWoxReadsPath[] = "/tmp/woxrd_deploywr";
constexpr const char kDeployWoxWritesPath[] = "/tmp/woxwr_deployrd";
constexpr const char kUpdaterWoxReadsPath[] = "/tmp/woxrd_updaterwr";
constexpr const char kUpdaterWoxWritesPath[] = "/tmp/woxwr_updaterrd";

// Mode of a FIFO this library creates.
constexpr unsigned kFifoMode = 0600;

// One pair, in the order its FIFOs are created.
struct FifoPair {
  const char* woxReads;
  const char* woxWrites;
};

// What one CALLER_ID opens: its read end first, then its write end.
struct CallerEnds {
  FifoPair pair;
  const char* readPath;
  platform::FifoOpenMode readMode;
  const char* writePath;
  platform::FifoOpenMode writeMode;
};

// The ends of id; false when id names no pair (1, 5 and above).
bool callerEnds(CALLER_ID id, CallerEnds* out);

// What createPairFifos does with a FIFO it finds under one of the names.
//   kKeep: the side that joins a pair (the engine, the updater) keeps it, to
//     be checked by the opening.
//   kReplaceStrangers: the side that owns the pair and waits for the other
//     side in its opening (which may be there already) replaces a FIFO of
//     another user (neither the effective user nor root), such as one left
//     in /tmp by an earlier run of another user, where it may remove it.
//   kReplaceAll: the side that owns the pair and opens it before the other
//     side is started gets a pair of its own: every FIFO under the names is
//     removed and made anew, so that nothing still holding or queued in the
//     old ones (an earlier engine, a request never read) reaches the new.
enum class FoundFifo { kKeep, kReplaceStrangers, kReplaceAll };

// Creates each FIFO of the pair that is missing (woxReads first), mode 0600
// whatever the umask, which stays unchanged, and replaces the FIFOs found
// under the names as found says. Anything but a FIFO under a name (a symbolic
// link, a file, a folder) is never removed: it is left for the opening to
// refuse. A FIFO is removed only where this process may remove it (root may
// in the sticky /tmp; another user may not); another user's that stays is
// left for the opening to refuse, and with kReplaceAll one of the effective
// user's or root's that cannot be removed fails the pair, since it would be
// no pair of its own. Where a FIFO was removed, the new one must be made:
// anything found under the name again by then is refused. False with *reason
// ("mkfifo <path>: <error>", "unlink <path>: <error>", or what was refused)
// when a FIFO cannot be made; the second is then not attempted.
bool createPairFifos(const FifoPair& pair, std::string* reason,
                     FoundFifo found = FoundFifo::kKeep);

// Opens path as one end and checks it, before and after the open (fstat on
// the descriptor): not a symbolic link, a FIFO, owned by the effective user or
// root. True with *fd (0 is a valid descriptor); false with *reason, and no
// descriptor left open. A blocking open waits for a writer, and a raised
// channel wake (channel_wake.h) releases it with a failure.
bool openChannelEnd(const char* path, platform::FifoOpenMode mode, int* fd, std::string* reason);

}  // namespace naxpipes
