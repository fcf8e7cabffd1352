// The install-folder chooser: the folder dialog (platform/folder_chooser.h)
// run modally from a start folder, and the check of the folder picked, which
// hands back a one-digit folder-check code:
//
//   "0" no objection (set by the caller; a clean check and Cancel keep it)
//   "1" the folder is its volume's root (mount point)
//   "3" the volume is removable, mounted read-only or can be unmounted (a
//       mount below ROOT/Volumes, /media or /run/media), or one of its facts
//       cannot be read, and the folder is not inside the user's home folder
//   "4" the folder's mount cannot be found, or is not mounted from a device
//       path (its source does not begin with "/")
//   "6" the folder is immutable, or its device or its mount is read-only
//   "7" no usable folder: no path, missing, not a folder, a package, or its
//       own facts cannot be read
//
// There is no "2", and "5" (a case-sensitive volume) is never given: case-
// sensitive file systems are the norm here, so refusing them would refuse
// every ext4 folder, and "/" would get "5" where it must get "1".
//
// Thread: the thread of the host's user interface. Nothing here logs.
#pragma once

#include <string>

// The check of a chosen folder. One shared instance for the whole process,
// made on the first sharedDelegate() and kept until the process ends; it holds
// no state. An empty path stands for "no path".
class NAXOpenPanelDelegate {
 public:
  static NAXOpenPanelDelegate* sharedDelegate();

  NAXOpenPanelDelegate(const NAXOpenPanelDelegate&) = delete;
  NAXOpenPanelDelegate& operator=(const NAXOpenPanelDelegate&) = delete;

  // True only for an existing folder (links followed) that is not a package:
  // its last component does not end, in any ASCII letter case, in .app,
  // .bundle, .framework, .plugin, .pkg, .mpkg or .kext.
  bool restrictFileOrPackage(const std::string& path) const;

  // Sets *errorNumStr to the folder-check code of path when a check finds
  // something, in the order of the table above (the first that applies ends
  // the check); leaves it unchanged for a folder without objection. False only
  // together with "7".
  bool isInstallableFile(const std::string& path, std::string* errorNumStr) const;

  // What a dialog that filters would list and accept: restrictFileOrPackage.
  bool panelShouldShowFilename(const void* sender, const std::string& filename) const;
  bool panelIsValidFilename(const void* sender, const std::string& filename) const;

 private:
  NAXOpenPanelDelegate() = default;
};

// Runs the chooser from initialDir (empty: no start folder) and blocks until
// the user closes it. OK: *chosen = the folder picked, checked with
// isInstallableFile (the dialog cannot filter what it shows), a refusal giving
// "7". Cancel, no dialog or one that fails: *chosen = initialDir, *errorNumStr
// unchanged. Always true.
bool utilBrowseForFolder(const std::string& initialDir, std::string* chosen,
                         std::string* errorNumStr);
