// Named FIFOs and the descriptor calls that carry records over them: creation,
// opening without following links, facts about an open descriptor, single
// reads and writes, waits that a wake event can cut short, and the wake event
// itself.
//
// Every call is retried on EINTR here (a signal delivered to the host's
// process must not turn into a lost packet), and every descriptor opened here
// is close-on-exec, so that a program launched by the library never inherits
// the channel. Failures come back as an errno value (or a negative one for the
// byte counts); nothing here logs.
//
// Thread: any thread; nothing here keeps state.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// Creates a FIFO at path with exactly `mode` (the mode is set on the new FIFO
// itself afterwards, so the process's umask is neither used nor changed).
// Returns 0 when this call created it; EEXIST when anything already stands at
// path (a dangling symbolic link included), which is left untouched; another
// errno value when it could not be made or given its mode (a FIFO made here
// whose mode cannot be set is removed again).
int createFifo(const char* path, unsigned mode);

// How a FIFO end is opened. ReadBlocking waits until a writer opens the FIFO;
// the other two never wait (Linux lets O_RDWR open a FIFO at once).
enum class FifoOpenMode { kReadBlocking, kReadNonBlocking, kReadWriteNonBlocking };

// Opens path with O_NOFOLLOW and O_CLOEXEC in the given mode. Returns 0 and
// *fd (which may be 0), or the errno value (ELOOP for a symbolic link); *fd is
// untouched on failure.
int openFifo(const char* path, FifoOpenMode mode, int* fd);

// What stands behind a descriptor or at a path (the path's own entry, a link
// is not followed).
struct FileFacts {
  bool isFifo = false;
  bool isSymlink = false;
  bool isRegular = false;
  bool isFolder = false;
  unsigned owner = 0;  // user id
  unsigned mode = 0;   // permission bits only
};
// 0 and *out, or the errno value of fstat / lstat.
int describeDescriptor(int fd, FileFacts* out);
int describePath(const char* path, FileFacts* out);

// Removes the entry at path (a link itself, never its target); 0 or errno.
int removePath(const char* path);

// close(). Returns 0 or errno. EINTR counts as success: Linux has released the
// descriptor by then, and retrying could close one another thread was given.
int closeDescriptor(int fd);

// One read() / write(), retried on EINTR only. The byte count, or -errno
// (-EAGAIN when a non-blocking descriptor has nothing / no room). A write
// whose reader has gone gives -EPIPE and never raises SIGPIPE.
long readOnce(int fd, void* buffer, unsigned long length);
long writeOnce(int fd, const void* buffer, unsigned long length);

// writeOnce for a descriptor known to be a pipe or FIFO (never a socket): the
// same results, SIGPIPE never raised, without asking first whether fd is a
// socket, and looking for a pending SIGPIPE only where one can be the host's.
long writePipeOnce(int fd, const void* buffer, unsigned long length);

// True when the descriptor has O_NONBLOCK set; false also for a bad one.
bool isNonBlocking(int fd);

// The capacity in bytes of the pipe or FIFO behind fd. False when fd is not a
// pipe; *capacity is then untouched.
bool pipeCapacity(int fd, unsigned long* capacity);
// pipeRoom for a pipe of a capacity known already: asks the kernel only for
// the bytes queued.
bool pipeRoomWithin(int fd, unsigned long capacity, unsigned long* room);
// The most by which a write of `written` bytes can lower what pipeRoom
// reports, so that room known before a write, less this, stays within what
// pipeRoom would say after it.
unsigned long pipeRoomTaken(unsigned long written);

// A cautious estimate of the bytes that can be written to the pipe or FIFO
// behind fd without a partial write, for writes of about a page each: its
// capacity less a whole buffer page for every half page queued, and less one
// page for the page a reader has begun. False when fd is not a pipe (nothing
// is known then); *room is then untouched.
bool pipeRoom(int fd, unsigned long* room);

// The whole milliseconds left until deadline, as the timeout of one of the
// waits below; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

// Waits until fd is readable (data, or end of file / hang-up) or writable,
// until the wake event wakeFd is raised, or until timeoutMs milliseconds have
// passed (negative: no limit). A wakeFd of -1 is no wake event; an fd of -1
// waits only for the wake event or the time. A raised wake event wins over a
// ready fd.
enum class WaitResult { kReady, kWoken, kTimedOut, kFailed };
WaitResult waitReadable(int fd, int wakeFd, int timeoutMs);
WaitResult waitWritable(int fd, int wakeFd, int timeoutMs);
// Waits only for the wake event wakeFd (-1: none) or until timeoutMicros
// microseconds have passed: kWoken or kTimedOut (kFailed when the wait
// fails). For short pauses finer than a millisecond.
WaitResult waitWakeMicros(int wakeFd, long timeoutMicros);

// A wake event: a descriptor that stays readable from raise until clear, so a
// waiter that arrives after the raise is woken too. create returns -1 when no
// event can be made. raise and clear may be called any number of times.
int createWakeEvent();
void raiseWakeEvent(int wakeFd);
void clearWakeEvent(int wakeFd);
bool isWakeEventRaised(int wakeFd);

// strerror's text for an errno value, safe on any thread.
std::string errorText(int errorNumber);

}  // namespace platform
