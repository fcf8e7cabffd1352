// Starting another program: an installed application that is to come to the
// front, or a program that only has to run alongside the library (the
// deployment engine). The program is started from an argument vector, never
// through a shell, so every argument reaches it as one argument, unchanged. The
// library never waits for it to end and never reads its exit status; it
// collects the process when it ends, so none stays a zombie. The program gets
// the library's environment, current folder and standard input, output and
// error, and no other descriptor.
//
// Thread: the host's calling thread (the commands). Log lines use the
// component "Native-Utils".
#pragma once

#include <string>
#include <vector>

// Starts the program at path with args as its arguments, in order (its own
// path comes before them as its name). True when it was started; it runs on
// after the call.
//
// With bringToFront, an application bundle (a folder whose name ends in
// ".app") is opened by starting its executable "Contents/MacOS/<name without
// .app>" and the call returns at once; a failure there is false, with no other
// road tried. Anything else is started as a task and then, for up to ten
// seconds from its start, asked every 0.1 seconds whether it has shown up, and
// put in front once it has; the wait never changes the result. Without
// bringToFront the task is started and the call returns at once.
//
// False, with no log line, for an empty path or when nothing exists at path
// (links followed). False when the path cannot be run as a program (a folder
// on the task road, a file without execute permission or that is not a
// program).
//
// Log lines: DEBUG "Launch Process at path %s" and, for each argument, DEBUG
// "Launch Process With Arg %d : %s" (index from 0); on the task road INFO
// "Launch Process With Task "; with bringToFront there, INFO "Launching process
// .... %d" (its process id), INFO "Bring to front process .... %d" once it has
// shown up, and WARN "Failed bring front... took much time to Launch Process
// %s" (the path) when it did not show up within the ten seconds, ended before,
// or could not be put in front.
bool utilLaunchProcess(const std::string& path, const std::vector<std::string>& args,
                       bool bringToFront);

// utilLaunchProcess with bringToFront false: the task road, no wait. With
// pid, the started program's process id goes to *pid (the library reaps it;
// platform::reapedProcessRunning tells whether it still runs).
bool utilLaunchTask(const std::string& path, const std::vector<std::string>& args,
                    int* pid = nullptr);
