// Special folders, named the Folder Manager way: a domain and a four-character
// folder type. Local-domain folders and every fixed machine path of the
// installer's layout live below the machine root ($NAXNATIVE_ROOT, "/" when
// unset or empty); user-domain folders below the effective user's home.
//
// Thread: any thread. Nothing here logs.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

constexpr short kLocalDomain = -32765;
constexpr short kUserDomain = -32763;

constexpr std::uint32_t kApplicationsFolderType = fourCharCode("apps");
constexpr std::uint32_t kApplicationSupportFolderType = fourCharCode("asup");
constexpr std::uint32_t kSharedUserDataFolderType = fourCharCode("sdat");
constexpr std::uint32_t kUtilitiesFolderType = 0x757469C4u;  // 'uti' + 0xC4
constexpr std::uint32_t kFontsFolderType = fourCharCode("font");
constexpr std::uint32_t kDomainLibraryFolderType = fourCharCode("dlib");
constexpr std::uint32_t kPreferencesFolderType = fourCharCode("pref");
constexpr std::uint32_t kScriptingAdditionsFolderType = 0xC4736372u;  // 0xC4 + 'scr'
constexpr std::uint32_t kRootFolderType = fourCharCode("root");

// Longest folder path handed out: the platform's paths fit a 1024-byte buffer.
constexpr std::size_t kMaxFolderPathLength = 1023;

// $NAXNATIVE_ROOT when set and non-empty, else "/". No trailing "/" unless "/".
std::string machineRoot();

// A fixed absolute machine path ("/Volumes", "/System/Library/...") placed
// below the machine root, joined without a doubled "/".
std::string machinePath(const std::string& absolutePath);

// Joins two path pieces with exactly one "/" between them.
std::string joinPath(const std::string& base, const std::string& rest);

// The folder of that domain and type. With create, a missing folder is made
// with its parents, mode 0755 (set on each new folder, whatever the umask).
// False for an unknown domain or type, a home that cannot be found, a folder
// that cannot be made, or a path longer than kMaxFolderPathLength; *out is
// then untouched.
bool findFolder(short domain, std::uint32_t folderType, bool create, std::string* out);

// Makes path and its missing parents, each new folder with exactly `mode`
// (chmod after mkdir, so the process's umask is neither used nor changed).
// True when the folder exists afterwards.
bool makeFolders(const std::string& path, unsigned mode);

}  // namespace platform
