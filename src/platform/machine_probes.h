// The probe table: every question the library asks the machine about its
// display, operating system, processor, memory, mounts, free space, quotas,
// volume labels, folder facts and login user, as one table of function
// pointers. The library asks through machineProbes(); a test replaces the table
// to give exact values (a 3.5 GiB machine, a quota of 1000 bytes, a removable
// disk) without the hardware.
//
// Every probe answers from the machine as it is at the call: nothing is cached.
// Probes log nothing. Where a probe reports an errno value, 0 means success.
//
// Thread: machineProbes() from any thread; setMachineProbesForTesting before
// the code under test runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/users.h"

namespace platform {

// A fact about a folder, a device or a mount that may not be readable.
enum class FactState {
  kNo,
  kYes,
  kUnknown,  // the fact could not be read (no sysfs entry, no device node, ...)
};

// The four registers one CPUID leaf fills.
struct CpuidRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

enum class ProcessorArchitecture { kIntel, kPowerPC, kOther };

// The processor's feature flags, those the library reports.
struct ProcessorFeatures {
  ProcessorArchitecture architecture = ProcessorArchitecture::kOther;
  bool mmx = false;      // Intel only
  bool pae = false;      // Intel only
  bool sse = false;      // Intel only
  bool sse2 = false;     // Intel only
  bool altivec = false;  // PowerPC only
};

// One user's quota on one device, in bytes (the block limits already
// multiplied by the 1 KiB quota block). 0 is "no limit".
struct QuotaUsage {
  std::uint64_t hardLimitBytes = 0;
  std::uint64_t softLimitBytes = 0;
  std::uint64_t currentBytes = 0;
};

struct MachineProbes {
  // The main display's size in pixels: the X display named by DISPLAY
  // (RandR's primary output, else the screen); 0 x 0 without a display.
  void (*screenSize)(unsigned* width, unsigned* height);

  // The text of /etc/os-release (the real one, never below the machine root);
  // false when it cannot be read.
  bool (*osReleaseText)(std::string* text);
  // The kernel's release text (uname), e.g. "6.1.0-18-amd64"; false when
  // uname fails.
  bool (*kernelRelease)(std::string* text);
  // The text of cpu0's cpufreq cpuinfo_max_freq (kHz); false when absent.
  bool (*cpuMaxFrequencyText)(std::string* text);
  // The text of /proc/cpuinfo; false when it cannot be read.
  bool (*cpuInfoText)(std::string* text);
  // One CPUID leaf; false where the processor has no CPUID instruction or the
  // leaf is above the highest one it answers (basic or extended range).
  bool (*cpuid)(std::uint32_t leaf, CpuidRegisters* out);
  // Physical memory in bytes; 0 or the errno of the failed query.
  int (*physicalMemoryBytes)(std::uint64_t* bytes);
  // Whether the processor runs 64-bit code; 0, or ENOENT when the processor
  // does not say (its extended CPUID leaf is absent). *capable is set only on
  // success.
  int (*is64BitCapable)(bool* capable);
  // The processor's architecture and flags; false when they cannot be read
  // (*out then untouched).
  bool (*processorFeatures)(ProcessorFeatures* out);

  // The text of the process's mount table (/proc/self/mountinfo); false when
  // it cannot be read.
  bool (*mountTableText)(std::string* text);
  // Bytes an unprivileged user may still write on the file system holding
  // path (statvfs f_bavail x f_frsize); 0 or errno.
  int (*freeBytes)(const std::string& path, std::uint64_t* bytes);
  // Whether user quotas are on for the block device: 0 when they are, else
  // errno (ESRCH when they are off, ENOTBLK for a source that is no block
  // device, ENOSYS/EOPNOTSUPP without quota support, ...).
  int (*userQuotaInfo)(const std::string& device);
  // The user's quota on the block device; 0 or errno as above.
  int (*userQuota)(const std::string& device, UserId uid, QuotaUsage* out);
  // The file-system label of the block device source; false when the source
  // is no block device, has no label or the label cannot be read.
  bool (*volumeLabel)(const std::string& source, std::string* label);

  // Folder facts of a mount source (a block device) or a folder.
  FactState (*deviceRemovable)(const std::string& source);
  FactState (*deviceReadOnly)(const std::string& source);
  FactState (*mountReadOnly)(const std::string& path);
  FactState (*folderImmutable)(const std::string& path);

  // The effective user id of the process.
  UserId (*effectiveUserId)();
  // The login name of the process (getlogin); false without a login session.
  bool (*loginName)(std::string* out);
  // The user's groups, baseGroup among them, at most limit, in the group
  // database's order.
  std::vector<GroupId> (*groupList)(const std::string& name, GroupId baseGroup,
                                    std::size_t limit);
  // The name of the group's record; false without one.
  bool (*groupName)(GroupId gid, std::string* out);
};

// The table in use: the machine's own probes unless a test replaced them.
const MachineProbes* machineProbes();

// The machine's own probes, for a test table that replaces only a few.
const MachineProbes& defaultMachineProbes();

// Test seam: every later machineProbes() answers probes; nullptr restores the
// machine's own. The table must outlive its use.
void setMachineProbesForTesting(const MachineProbes* probes);

}  // namespace platform
