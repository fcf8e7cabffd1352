/*
 * Sends both front operations through a replaceable table, whose system version asks the reaper
 * whether the program still runs.
 */
#include <atomic>

#include "platform/process_launch.h"
#include "platform/process_launch_front.h"

namespace platform {
namespace {

// Never answers kNotYet; a pid the reaper does not hold counts as kGone.
FrontPresence systemPresence(int pid) {
  return reapedProcessRunning(pid) ? FrontPresence::kShown : FrontPresence::kGone;
}

bool systemBringToFront(int /*pid*/) { return true; }

constexpr FrontProcessOps kSystemOps{systemPresence, systemBringToFront};

// Never null, so callers dereference it unchecked.
std::atomic<const FrontProcessOps*> g_ops{&kSystemOps};

}  // namespace

FrontPresence frontPresence(int pid) { return g_ops.load()->presence(pid); }

bool bringProcessToFront(int pid) { return g_ops.load()->bringToFront(pid); }

void setFrontProcessOpsForTesting(const FrontProcessOps* ops) {
  g_ops.store(ops != nullptr ? ops : &kSystemOps);
}

}  // namespace platform
