// The operating system's and the processor's facts on Linux: the release
// files, uname, cpufreq, /proc/cpuinfo, CPUID, sysconf and the auxiliary
// vector. These are the defaults of the probe table (platform/
// machine_probes.h); the library asks them through machineProbes().
//
// Thread: any thread; nothing here keeps state or logs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine_probes.h"

namespace platform {

// readWholeFile of /etc/os-release.
bool readOsRelease(std::string* text);
// uname's release.
bool readKernelRelease(std::string* text);
// readWholeFile of /sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq.
bool readCpuMaxFrequency(std::string* text);
// readWholeFile of /proc/cpuinfo.
bool readCpuInfo(std::string* text);
// CPUID of the leaf on x86 (false above the highest basic or extended leaf);
// false on every other architecture.
bool readCpuid(std::uint32_t leaf, CpuidRegisters* out);
// _SC_PHYS_PAGES x _SC_PAGESIZE in 64 bits; 0 or errno.
int readPhysicalMemory(std::uint64_t* bytes);
// x86: CPUID 0x80000001 EDX bit 29 (long mode), ENOENT without that leaf.
// Elsewhere the library's own word size: a 64-bit build answers true.
int read64BitCapability(bool* capable);
// x86: Intel, with MMX, PAE, SSE and SSE2 from CPUID leaf 1 EDX (false
// without that leaf); PowerPC: AltiVec from AT_HWCAP; anything else: kOther
// without flags.
bool readProcessorFeatures(ProcessorFeatures* out);

}  // namespace platform
