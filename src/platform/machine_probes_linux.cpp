/*
 * Fills the probe table with the system's own functions and picks, at each call, between it and a
 * table a test has set.
 */
#include "platform/machine_probes.h"

#include <atomic>

#include "platform/display.h"
#include "platform/system_facts.h"
#include "platform/user_groups.h"
#include "platform/volumes.h"

namespace platform {
namespace {

// Filled by position, so the order must match MachineProbes: readOsRelease and readKernelRelease
// share a signature, and swapping them would still compile.
const MachineProbes kMachineProbes = {
    mainDisplaySize,
    readOsRelease,
    readKernelRelease,
    readCpuMaxFrequency,
    readCpuInfo,
    readCpuid,
    readPhysicalMemory,
    read64BitCapability,
    readProcessorFeatures,
    readMountTableText,
    statvfsFreeBytes,
    quotactlUserInfo,
    quotactlUserQuota,
    blockDeviceLabel,
    blockDeviceRemovable,
    blockDeviceReadOnly,
    mountIsReadOnly,
    folderIsImmutable,
    effectiveUserId,
    loginName,
    groupListOf,
    groupNameById,
};

std::atomic<const MachineProbes*> g_testProbes{nullptr};

}  // namespace

const MachineProbes* machineProbes() {
  // Loaded once, so the pointer checked is the one returned even if another thread stores
  // meanwhile.
  const MachineProbes* probes = g_testProbes.load();
  return probes != nullptr ? probes : &kMachineProbes;
}

const MachineProbes& defaultMachineProbes() { return kMachineProbes; }

void setMachineProbesForTesting(const MachineProbes* probes) { g_testProbes.store(probes); }

}  // namespace platform
