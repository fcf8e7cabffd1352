#include "deploy/pipes/spawn_child.h"

#include <cerrno>
#include <string>
#include <vector>

#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/msg_pipe.h"
#include "platform/fifo.h"
#include "platform/process_launch.h"

namespace {

constexpr const char kPipeCreationFailed[] = "Pipe creation failed";
constexpr const char kForkFailed[] = "fork failed";
constexpr const char kExecFailed[] = "Exec failed";
constexpr const char kCloseFailed[] = "Close failed";

// The size of the text buffer of a descriptor handed to a child.
constexpr unsigned long kDescriptorTextSize = 12;

// The two ends of one pipe, closed on the way out unless taken.
class PipeEnds {
 public:
  PipeEnds() = default;
  ~PipeEnds() {
    for (int& fd : fds) {
      if (fd >= 0) platform::closeDescriptor(fd);
    }
  }
  PipeEnds(const PipeEnds&) = delete;
  PipeEnds& operator=(const PipeEnds&) = delete;

  bool create() { return platform::createPipePair(fds) == 0; }
  int readEnd() const { return fds[0]; }
  int writeEnd() const { return fds[1]; }
  // Hands the end over; it is no longer closed here.
  int take(int index) {
    int fd = fds[index];
    fds[index] = -1;
    return fd;
  }
  // Closes the end now; true when close() succeeded.
  bool closeNow(int index) { return platform::closeDescriptor(take(index)) == 0; }

  int fds[2] = {-1, -1};
};

std::vector<std::string> argumentVector(const char* path, const char* const* argv) {
  std::vector<std::string> vector{path};
  for (const char* const* entry = argv; entry != nullptr && *entry != nullptr; ++entry) {
    vector.emplace_back(*entry);
  }
  return vector;
}

std::string descriptorText(int fd) {
  char text[kDescriptorTextSize];
  return MsgPipe::PPTToString(fd, text, sizeof text);
}

}  // namespace

int SpawnWithMsgPipes(MsgPipes& pipes, const char* path, const char* const* argv) {
  // A: the child writes, the parent reads. B: the parent writes, the child reads.
  PipeEnds a;
  PipeEnds b;
  if (!a.create() || !b.create()) throw QORV::BasicException(kPipeCreationFailed);
  if (path == nullptr) throw QORV::BasicException(kExecFailed);

  platform::LaunchSetup setup;
  setup.handedOn = {b.readEnd(), a.writeEnd()};
  setup.closeStandardInput = true;
  std::vector<std::string> childArgv = argumentVector(path, argv);
  childArgv.push_back(descriptorText(platform::kFirstHandedOnDescriptor));
  childArgv.push_back(descriptorText(platform::kFirstHandedOnDescriptor + 1));

  // The child is made with posix_spawn, not fork: a forked copy of the host's
  // threaded process may call nothing but async-signal-safe functions before
  // its exec, and a copy whose exec failed must not run on in the host's code.
  // A failed exec therefore reaches the caller, in this process.
  int pid = -1;
  int err = platform::spawnProgram(path, childArgv, setup, &pid);
  if (err != 0) throw QORV::BasicException(err == EAGAIN || err == ENOMEM ? kForkFailed : kExecFailed);

  bool closed = b.closeNow(0);
  closed = a.closeNow(1) && closed;
  if (!closed) {
    // The child sees its channel end when the parent's ends close here; it is
    // collected by the library, since its id does not reach the caller.
    platform::reapWhenEnded(pid);
    throw QORV::BasicException(kCloseFailed);
  }
  pipes.readEnd.TryClose();
  pipes.writeEnd.TryClose();
  pipes.readEnd.fd = a.take(0);
  pipes.writeEnd.fd = b.take(1);
  return pid;
}

bool SpawnNoConnection(const char* path, const char* const* argv) {
  if (path == nullptr) return false;
  try {
    int pid = -1;
    return platform::spawnDetachedProgram(path, argumentVector(path, argv), &pid) == 0;
  } catch (...) {
    // Nothing may leave this function, not even a failed allocation.
    return false;
  }
}
