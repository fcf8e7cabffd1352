// The folder dialog of the install-folder chooser: an external program that
// shows the desktop's own folder dialog, run modally on the calling thread.
//
// The program is the first available of: the one named by
// NAXNATIVE_FOLDER_CHOOSER (honoured only as an absolute path); zenity
// (--file-selection --directory, an empty title, the start folder followed
// by "/" as the file name); kdialog (--getexistingdirectory and the start
// folder). zenity and kdialog are looked up in the absolute entries of PATH;
// a program is available when it is a regular file we may execute. The
// configured program gets the start folder as its one argument. The start
// folder reaches a program only when it is absolute, as one argument of its
// own (never through a shell, never where it could be read as an option), so
// a relative or empty one opens the dialog without a start folder.
//
// The program gets no standard input, and its standard output is read while
// it runs (at most kMaxChooserOutput bytes kept) until the program itself
// ends: what it printed by then is its answer, even when a process it left in
// the background still holds the output. It chose a folder when it exits with
// status 0 and printed exactly one line (one trailing "\n" dropped) holding an
// absolute path; anything else is Cancel: no program, one that cannot be
// started (no display, for instance), a non-zero or lost exit status (a host
// that ignores SIGCHLD), a relative path, two lines, nothing, or more output
// than is kept.
//
// Thread: the thread of the host's user interface; the call lasts until the
// user closes the dialog. Nothing here logs.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

constexpr std::size_t kMaxChooserOutput = 4096;
constexpr const char* kFolderChooserVariable = "NAXNATIVE_FOLDER_CHOOSER";

// Runs the dialog from startFolder. True with *chosen = the folder the user
// picked; false (Cancel) with *chosen untouched.
bool runFolderDialog(const std::string& startFolder, std::string* chosen);

}  // namespace platform
