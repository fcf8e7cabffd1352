/*
 * Reads facts about the machine through platform::machineProbes and hands them back as decimal
 * text, a bool or XML elements. The version and clock functions try their sources in a fixed order
 * and take the first usable answer, with the small parsers at the top turning raw text into
 * numbers. Functions that can fail fill their outputs only after every step has succeeded. Failed
 * version, clock, memory and 64-bit queries log a FATAL line; the screen, server and XML functions
 * log nothing themselves.
 */
#include "utils/system_facts.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/logger.h"
#include "frame/xml_parser.h"
#include "platform/file_system.h"
#include "platform/machine_probes.h"
#include "platform/special_folders.h"

namespace {

constexpr const char kFactsComponent[] = "NAXNative";
constexpr const char kServerMarkerPath[] = "/System/Library/CoreServices/ServerVersion.plist";
constexpr const char kVersionIdKey[] = "VERSION_ID=";
constexpr const char kCpuMhzKey[] = "cpu MHz";
constexpr std::uint32_t kFrequencyLeaf = 0x16;

Logger* logger() { return Logger::getInstance(); }

// The leading decimal digits of text (after leading blanks when skipBlanks)
// as a number; false when there is none or it does not fit.
bool leadingNumber(const std::string& text, std::uint64_t* out, bool skipBlanks = false) {
  std::string::size_type at = 0;
  if (skipBlanks) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  std::uint64_t value = 0;
  // Stops at the first character that is not a digit and ignores the rest, so "0-45-generic" gives
  // 0 and "2400.000" gives 2400.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    unsigned digit = static_cast<unsigned>(text[at] - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, a digit 5 still fits (the 64-bit maximum) and a digit 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

// Empty parts are kept: "6..1" gives "6", "" and "1", and an empty text gives one empty part, so
// the result always has a first element.
std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The value of VERSION_ID in an os-release text, one pair of surrounding
// quotes removed; false without the key.
bool versionIdOf(const std::string& osRelease, std::string* value) {
  for (const std::string& line : splitOn(osRelease, '\n')) {
    // The key must open the line, so a longer key that merely ends in the same letters does not
    // match.
    if (line.compare(0, std::strlen(kVersionIdKey), kVersionIdKey) != 0) continue;
    std::string text = line.substr(std::strlen(kVersionIdKey));
    // A single quote character is its own front and back; without the size test, size() - 2 would
    // wrap around.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
      text = text.substr(1, text.size() - 2);
    }
    *value = text;
    return true;
  }
  return false;
}

bool startsWithDigit(const std::string& text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// The version text whose first part starts with a digit: VERSION_ID, else
// the kernel's release; false when neither has one.
bool versionText(std::string* out) {
  const platform::MachineProbes* probes = platform::machineProbes();
  std::string osRelease, text;
  // A VERSION_ID that does not start with a digit counts as absent, and the kernel release is
  // tried instead.
  if (probes->osReleaseText(&osRelease) && versionIdOf(osRelease, &text) &&
      startsWithDigit(text)) {
    *out = text;
    return true;
  }
  if (probes->kernelRelease(&text) && startsWithDigit(text)) {
    *out = text;
    return true;
  }
  return false;
}

// A version part as "%ld" text: a missing part is 0; false for a part
// without a leading digit or too large for a long.
bool versionPart(const std::vector<std::string>& parts, std::size_t index, std::string* out) {
  // Short versions are padded: "22.04" gives "22", "4" and, for the missing third part, "0". The
  // leading zero goes because the part passes through a number.
  if (index >= parts.size()) {
    *out = "0";
    return true;
  }
  std::uint64_t value = 0;
  if (!leadingNumber(parts[index], &value) ||
      value > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    return false;
  }
  *out = std::to_string(static_cast<long>(value));
  return true;
}

// The format must take a %d and then a %s, in that order.
void logErrno(const char* format, int error) {
  logger()->fatal(kFactsComponent, format, error, std::strerror(error));
}

bool clockFromCpufreq(std::uint64_t* mhz) {
  std::string text;
  std::uint64_t khz = 0;
  // The text is in kHz and is cut to whole MHz: "3600000" gives 3600. Anything below 1000 kHz
  // would give 0, so it counts as no answer and the next source gets its turn.
  if (!platform::machineProbes()->cpuMaxFrequencyText(&text) ||
      !leadingNumber(text, &khz, true) || khz / 1000 == 0) {
    return false;
  }
  *mhz = khz / 1000;
  return true;
}

bool clockFromCpuinfo(std::uint64_t* mhz) {
  std::string text;
  if (!platform::machineProbes()->cpuInfoText(&text)) return false;
  for (const std::string& line : splitOn(text, '\n')) {
    if (line.compare(0, std::strlen(kCpuMhzKey), kCpuMhzKey) != 0) continue;
    std::string::size_type colon = line.find(':');
    std::uint64_t value = 0;
    // Only the first processor's line counts.
    if (colon == std::string::npos || !leadingNumber(line.substr(colon + 1), &value, true) ||
        value == 0) {
      return false;
    }
    *mhz = value;
    return true;
  }
  return false;
}

bool clockFromCpuid(std::uint64_t* mhz) {
  platform::CpuidRegisters registers;
  // EAX is used as MHz without conversion; zero means the processor does not report a frequency.
  if (!platform::machineProbes()->cpuid(kFrequencyLeaf, &registers) || registers.eax == 0) {
    return false;
  }
  *mhz = registers.eax;
  return true;
}

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

bool utilGetScreenResolution(std::string* width, std::string* height) {
  unsigned w = 0, h = 0;
  // The sizes start at 0, so a probe that sets nothing yields "0" for both.
  platform::machineProbes()->screenSize(&w, &h);
  *width = std::to_string(w);
  *height = std::to_string(h);
  return true;
}

bool utilGetOSVersion(std::string* major, std::string* minor, std::string* patch) {
  std::string text;
  if (!versionText(&text)) {
    logger()->fatal(kFactsComponent, "Unable to retrieve OS major version");
    return false;
  }
  std::vector<std::string> parts = splitOn(text, '.');
  std::string majorText, minorText, patchText;
  // versionText has already ensured a leading digit, so this fails only for a number too large for
  // a long.
  if (!versionPart(parts, 0, &majorText)) {
    logger()->fatal(kFactsComponent, "Unable to retrieve OS major version");
    return false;
  }
  // A missing minor part is fine, but one without a leading digit, as in "6.x", fails the whole
  // call.
  if (!versionPart(parts, 1, &minorText)) {
    logger()->fatal(kFactsComponent, "Unable to retrieve OS minor version");
    return false;
  }
  if (!versionPart(parts, 2, &patchText)) {
    logger()->fatal(kFactsComponent, "Unable to retrieve OS bugFix");
    return false;
  }
  *major = majorText;
  *minor = minorText;
  *patch = patchText;
  return true;
}

bool utilGetProcessorClockSpeed(std::string* mhz) {
  std::uint64_t value = 0;
  // Evaluation stops at the first source that succeeds. A failing source leaves value alone, so
  // nothing carries over to the next.
  if (!clockFromCpufreq(&value) && !clockFromCpuinfo(&value) && !clockFromCpuid(&value)) {
    // Three sources failed and none hands back an error number, so a fixed ENOENT is logged.
    logErrno("utilGetProcessorClockSpeed ... errno %d  strerror %s", ENOENT);
    return false;
  }
  *mhz = std::to_string(value);
  return true;
}

// The shift by 20 divides by 1048576 and rounds down: 8589934592 bytes give "8192".
bool utilGetRAM(std::string* mib) {
  std::uint64_t bytes = 0;
  int error = platform::machineProbes()->physicalMemoryBytes(&bytes);
  if (error != 0) {
    logErrno("utilGetRAM ... errno %d  strerror %s", error);
    return false;
  }
  *mib = std::to_string(bytes >> 20);
  return true;
}

bool utilIs64Bit(bool* is64) {
  bool capable = false;
  int error = platform::machineProbes()->is64BitCapable(&capable);
  if (error != 0) {
    logErrno("utilIs64Bit (hw.cpu64bit_capable)... errno %d  strerror %s", error);
    return false;
  }
  *is64 = capable;
  return true;
}

bool utilIsServerOS() {
  platform::PathStatus status;
  // Only the marker's existence counts; its status is discarded, so a folder of that name would do
  // as well.
  return platform::pathStatus(platform::machinePath(kServerMarkerPath), &status);
}

bool utilAddSysFeaturesToXML(XMLParser* doc) {
  // The features are asked before the element is made, so that a failure
  // leaves nothing behind in the caller's pool.
  platform::ProcessorFeatures features;
  if (doc == nullptr || !platform::machineProbes()->processorFeatures(&features)) return false;
  XMLElement* root = nullptr;
  // The root is fetched before the element is made, so a document without one fails with nothing
  // created.
  if (!doc->getRootNode(&root) || root == nullptr) return false;
  XMLElement* element = nullptr;
  if (!doc->createNodeWithNameAndValue("sys_features", "", &element)) return false;
  bool intel = features.architecture == platform::ProcessorArchitecture::kIntel;
  bool powerPC = features.architecture == platform::ProcessorArchitecture::kPowerPC;
  // Flags of the other architecture are written as "0": AltiVec on Intel, the MMX to SSE2 group on
  // PowerPC. Any other processor gets an empty sys_features element.
  if (intel || powerPC) {
    doc->addChildToNode("MMXSupported", flag(intel && features.mmx), element);
    doc->addChildToNode("PAESupported", flag(intel && features.pae), element);
    doc->addChildToNode("SSESupported", flag(intel && features.sse), element);
    doc->addChildToNode("SSE2Supported", flag(intel && features.sse2), element);
    doc->addChildToNode("AltiVecSupported", flag(powerPC && features.altivec), element);
    doc->addChildToNode("ThreeDNOW", "0", element);
  }
  // Attached last, so the document's tree receives the element with its children already in place.
  return doc->addChildToNode(element, root);
}
