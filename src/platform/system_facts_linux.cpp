/*
 * Reads facts about the system and processor from fixed files, uname, sysconf, CPUID or the
 * auxiliary vector. The file readers hand back raw text and leave parsing to the caller. The
 * 64-bit and feature queries both go through readCpuid on x86, and the preprocessor picks the
 * other sources elsewhere.
 */
#include "platform/system_facts.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Defined together with the include of cpuid.h, so each block that needs __get_cpuid tests this
// one name.
#define NAX_HAVE_CPUID 1
#endif
#if defined(__powerpc__) || defined(__powerpc64__)
#include <sys/auxv.h>
#endif

#include "platform/file_contents.h"

namespace platform {
namespace {

constexpr const char kOsReleasePath[] = "/etc/os-release";
constexpr const char kCpuMaxFrequencyPath[] =
    "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
constexpr const char kCpuInfoPath[] = "/proc/cpuinfo";

#ifdef NAX_HAVE_CPUID
constexpr std::uint32_t kFeatureLeaf = 1;
constexpr std::uint32_t kExtendedFeatureLeaf = 0x80000001u;
constexpr std::uint32_t kLongModeBit = 1u << 29;  // EDX of 0x80000001
constexpr std::uint32_t kPaeBit = 1u << 6;        // EDX of leaf 1
constexpr std::uint32_t kMmxBit = 1u << 23;
constexpr std::uint32_t kSseBit = 1u << 25;
constexpr std::uint32_t kSse2Bit = 1u << 26;
#endif
#if defined(__powerpc__) || defined(__powerpc64__)
constexpr unsigned long kAltivecHwcap = 0x10000000ul;  // PPC_FEATURE_HAS_ALTIVEC
#endif

}  // namespace

bool readOsRelease(std::string* text) { return readWholeFile(kOsReleasePath, text, nullptr); }

bool readKernelRelease(std::string* text) {
  utsname names{};
  if (uname(&names) != 0) return false;
  *text = names.release;
  return true;
}

bool readCpuMaxFrequency(std::string* text) {
  return readWholeFile(kCpuMaxFrequencyPath, text, nullptr);
}

bool readCpuInfo(std::string* text) { return readWholeFile(kCpuInfoPath, text, nullptr); }

bool readCpuid(std::uint32_t leaf, CpuidRegisters* out) {
#ifdef NAX_HAVE_CPUID
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid checks the leaf against the highest of its range first.
  if (__get_cpuid(leaf, &eax, &ebx, &ecx, &edx) == 0) return false;
  out->eax = eax;
  out->ebx = ebx;
  out->ecx = ecx;
  out->edx = edx;
  return true;
#else
  (void)leaf;
  (void)out;
  return false;
#endif
}

// Both factors are widened before they are multiplied: 2097152 pages of 4096 bytes are 8589934592
// bytes, too many for a 32-bit long.
int readPhysicalMemory(std::uint64_t* bytes) {
  // sysconf may return -1 without setting errno when it has no value to give. Clearing errno first
  // keeps an older error from being reported, and EINVAL stands in when none was set.
  errno = 0;
  long pages = sysconf(_SC_PHYS_PAGES);
  if (pages <= 0) return errno != 0 ? errno : EINVAL;
  errno = 0;
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return errno != 0 ? errno : EINVAL;
  *bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  return 0;
}

int read64BitCapability(bool* capable) {
#ifdef NAX_HAVE_CPUID
  CpuidRegisters registers;
  // ENOENT says that the processor cannot answer, which a caller can tell apart from an answer of
  // false.
  if (!readCpuid(kExtendedFeatureLeaf, &registers)) return ENOENT;
  *capable = (registers.edx & kLongModeBit) != 0;
#else
  *capable = sizeof(void*) >= 8;
#endif
  return 0;
}

bool readProcessorFeatures(ProcessorFeatures* out) {
  // Filled locally and copied at the end, so *out stays untouched when the CPUID leaf is missing.
  ProcessorFeatures features;
#ifdef NAX_HAVE_CPUID
  CpuidRegisters registers;
  if (!readCpuid(kFeatureLeaf, &registers)) return false;
  // Set for every x86 processor, since the vendor is not looked at.
  features.architecture = ProcessorArchitecture::kIntel;
  features.mmx = (registers.edx & kMmxBit) != 0;
  features.pae = (registers.edx & kPaeBit) != 0;
  features.sse = (registers.edx & kSseBit) != 0;
  features.sse2 = (registers.edx & kSse2Bit) != 0;
#elif defined(__powerpc__) || defined(__powerpc64__)
  features.architecture = ProcessorArchitecture::kPowerPC;
  // getauxval gives 0 when the entry is absent, which then reads as no AltiVec.
  features.altivec = (getauxval(AT_HWCAP) & kAltivecHwcap) != 0;
#endif
  *out = features;
  return true;
}

}  // namespace platform
