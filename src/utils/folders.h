// Folder creation, the folder test and the list of a folder's sub-folders.
//
// Thread: any thread; no state, no locks.
#pragma once

#include <string>
#include <vector>

// Makes the folder and every missing parent; each folder made gets mode 0755
// (set explicitly, the umask is left alone). True when the folder exists
// afterwards, also when it existed before (then nothing is logged). Failure,
// for instance a file in the way: FATAL "Error in creating Directory path %s."
// and WARN "Error is %s." with the reason, component "Native-Utils"; false.
bool utilCreateDirectory(const std::string& path);

// The two lines utilCreateDirectory leaves for a folder that cannot be made:
// FATAL "Error in creating Directory path %s." (the path) and WARN "Error is
// %s." (the reason), component "Native-Utils".
void utilLogFolderNotMade(const std::string& path, const std::string& reason);

// True when the path exists and is a folder, symbolic links followed. False
// for a missing path or one that cannot be examined; logs nothing.
bool utilIsDirectory(const std::string& path);

// Appends to *names the names (not paths) of the folder's sub-folders, links
// to folders included, hidden ones too, in the order the file system lists
// them; files are left out. Only the top level is looked at. The list is never
// cleared, so a second call appends the same names again.
// True also when there is no sub-folder. False, *names untouched, when the
// folder is missing, is not a folder, or cannot be read. Logs nothing.
bool utilGetSubFolderList(const std::string& folder, std::vector<std::string>* names);
