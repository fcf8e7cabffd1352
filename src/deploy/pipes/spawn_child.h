// Starting a program joined to the caller by two anonymous pipes, or with no
// channel at all. Programs are started from an argument vector, never through
// a shell: each argument reaches the program unchanged. argv is a list of
// argument texts ended by a null entry, without the program's own name (a
// null argv is no arguments).
//
// The started program inherits the environment, current folder and standard
// output and error, starts with an empty signal mask and default signal
// actions, and gets no other descriptor of this process than the ones named
// here.
//
// Thread: any thread; nothing is kept between calls.
#pragma once

#include "deploy/pipes/msg_pipes.h"
#include "frame/export.h"

// Starts path as a child joined to the caller by two pipes and returns the
// child's process id. The child's argument vector is path, the entries of
// argv in order, then the decimal texts of its read descriptor and of its
// write descriptor (its descriptors 3 and 4; it finds them as its last two
// arguments, read end first); its standard input is closed. pipes.readEnd
// receives what the child writes, pipes.writeEnd reaches the child's read
// descriptor; ends pipes held before are closed first.
//
// The child is the caller's: wait for it (waitpid) once it is done, or it
// stays a zombie until the process ends. A write on writeEnd after the child
// has closed its read end is lost like any failed write; it raises no SIGPIPE.
//
// Throws QORV::BasicException, with pipes untouched and nothing left open or
// running: "Pipe creation failed" (a pipe cannot be made), "fork failed" (no
// process can be made), "Exec failed" (a null path, or path cannot be run:
// missing, not executable, not a program), "Close failed" (the parent's copy
// of a child's end cannot be closed).
NAX_EXPORT int SpawnWithMsgPipes(MsgPipes& pipes, const char* path, const char* const* argv);

// Starts path with the argument vector path, the entries of argv, and no
// channel; its standard input is shared. The program runs on its own and the
// library collects it when it ends (the caller cannot wait for it). True when
// it was started; false for a null path or a program that cannot be started.
// Throws nothing.
NAX_EXPORT bool SpawnNoConnection(const char* path, const char* const* argv);
