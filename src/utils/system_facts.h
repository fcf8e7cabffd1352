// The machine's profile for nax_getSystemStatistics: the main display's size,
// the operating-system version, the processor clock, the physical memory, the
// 64-bit and server-edition flags and the processor's feature flags. Every
// fact is read afresh through the probe table (platform/machine_probes.h).
// Numbers are handed back as decimal texts (independent of the host's
// locale); an output is written only on success. Failures log FATAL lines
// under "NAXNative".
//
// Thread: any thread; no state, no locks.
#pragma once

#include <string>

class XMLParser;

// The main display's width and height in pixels; "0" and "0" without a
// display. Always true.
bool utilGetScreenResolution(std::string* width, std::string* height);

// The major, minor and patch numbers of VERSION_ID in /etc/os-release (one
// pair of surrounding quotes removed), split on "."; each part's leading
// digits, "%ld" ("04" gives "4"); a missing minor or patch number is "0". No
// VERSION_ID, or one without a leading digit: the numbers of the kernel's
// release. Failures, with the outputs untouched: FATAL "Unable to retrieve OS
// major version" (neither source), "Unable to retrieve OS minor version" or
// "Unable to retrieve OS bugFix" (a part present without a leading digit, or
// too large).
bool utilGetOSVersion(std::string* major, std::string* minor, std::string* patch);

// The processor clock in MHz: cpufreq's cpuinfo_max_freq (kHz / 1000), else
// the first "cpu MHz" of /proc/cpuinfo truncated, else CPUID leaf 0x16 EAX.
// None: FATAL "utilGetProcessorClockSpeed ... errno 2  strerror ..."; false.
bool utilGetProcessorClockSpeed(std::string* mhz);

// The physical memory in MiB (bytes shifted right by 20). Failure: FATAL
// "utilGetRAM ... errno %d  strerror %s"; false.
bool utilGetRAM(std::string* mib);

// *is64 = the processor runs 64-bit code. Failure: FATAL "utilIs64Bit
// (hw.cpu64bit_capable)... errno %d  strerror %s"; false, *is64 untouched.
bool utilIs64Bit(bool* is64);

// Whether ROOT/System/Library/CoreServices/ServerVersion.plist exists.
bool utilIsServerOS();

// Appends sys_features to the document's root: on Intel MMXSupported,
// PAESupported, SSESupported, SSE2Supported from the processor, then
// AltiVecSupported and ThreeDNOW "0"; on PowerPC the first four "0",
// AltiVecSupported from the processor, ThreeDNOW "0"; elsewhere no children.
// False, nothing appended, when the features cannot be read or the document
// has no root. Logs nothing.
bool utilAddSysFeaturesToXML(XMLParser* doc);
