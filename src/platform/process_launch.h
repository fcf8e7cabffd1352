// Starting other programs from an argument vector, never through a shell, and
// reaping the ones the library does not hand to a caller.
//
// A program started here inherits the process's environment, current folder
// and standard error; it gets its standard input and output unless asked
// otherwise, the descriptors it is explicitly handed, and nothing else (every
// other descriptor of the host stays behind, close-on-exec or not). It starts
// with an empty signal mask and every signal at its default action, whatever
// the launching thread had blocked or the host ignores.
//
// Reaping: a program given to reapWhenEnded is waited for by the library as
// soon as it ends, so that it never stays a zombie. Only those processes are
// waited for, each by its own process descriptor: the host's children, and the
// children of this library that a caller keeps, are never touched (no SIGCHLD
// handler, no wait for any child).
//
// Thread: any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// An anonymous pipe for handing one end to a program: fds[0] is the read end,
// fds[1] the write end, both close-on-exec (a program gets an end only through
// LaunchSetup::handedOn). 0, or the errno value with nothing left open.
int createPipePair(int fds[2]);

// The program's descriptor number of the first descriptor handed to it.
constexpr int kFirstHandedOnDescriptor = 3;

struct LaunchSetup {
  // Descriptors of this process handed to the program, in order, as its
  // descriptors kFirstHandedOnDescriptor, kFirstHandedOnDescriptor + 1, ...
  // (close-on-exec on this side or not). This process keeps its own.
  std::vector<int> handedOn;
  // The program starts with descriptor 0 closed instead of sharing the
  // standard input.
  bool closeStandardInput = false;
  // A descriptor of this process that becomes the program's descriptor 1
  // (close-on-exec on this side or not); -1 shares the host's standard output.
  int standardOutput = -1;
};

// Starts the program at path (not searched in PATH) with the argument vector
// argv (argv[0] is the name the program sees, normally path) and returns at
// once, without waiting for it. 0 with *pid when the program runs (its image
// has replaced the new process); otherwise the errno value and no process is
// left behind: ENOENT, EACCES (also for a folder or a file without execute
// permission), ENOEXEC (not a program), or EAGAIN / ENOMEM when no process
// could be made. The new process is the caller's: it must be waited for, or
// given to reapWhenEnded.
// REQUIRES: argv is not empty (else EINVAL).
int spawnProgram(const std::string& path, const std::vector<std::string>& argv,
                 const LaunchSetup& setup, int* pid);

// spawnProgram followed by reapWhenEnded: the program runs on its own and the
// library reaps it. Same results.
int spawnDetachedProgram(const std::string& path, const std::vector<std::string>& argv,
                         int* pid);

// Hands a child of this process that spawnProgram started to the library's
// reaper, which waits for it (and only for it) when it ends. The caller must
// not wait for it afterwards, and must not hand it over twice.
void reapWhenEnded(int pid);

// True while a process handed to reapWhenEnded has not ended. False once it
// has ended (whether or not the reaper has collected it yet), and for any pid
// the reaper does not hold.
bool reapedProcessRunning(int pid);

// The number of processes the reaper is holding now (for tests and checks).
int reaperPendingCount();

// A process descriptor (pidfd) of pid, a child of this process: it turns
// readable (POLLIN) once the program has ended and stays so until the program
// is collected, and it names that one process whatever happens to the pid
// later. The descriptor (close-on-exec), which the caller closes; -1 where the
// kernel has none (before Linux 5.3) or the process is gone already.
int openProcessDescriptor(int pid);

// Whether the program of pid, a child that spawnProgram started and that was
// not given to reapWhenEnded, has ended; it is not collected here (that is
// waitForProgram's). Also true when it can never be looked at: its exit
// status is lost (ECHILD), or pid is below 1.
bool programHasEnded(int pid);

// Waits on the calling thread until the program of pid, a child that
// spawnProgram started and that was not given to reapWhenEnded, has ended, and
// collects it (waitpid of that one pid, retried on EINTR; the reaper never
// waits for a process it was not given, so it cannot take this one first).
// 0 with *status = its exit status (0 to 255), or -1 when a signal ended it.
// ECHILD when the exit status is lost (a host that ignores SIGCHLD has the
// kernel collect its children) or pid is no child of this process; EINVAL for
// a pid below 1. The wait lasts as long as the program runs.
int waitForProgram(int pid, int* status);

}  // namespace platform
