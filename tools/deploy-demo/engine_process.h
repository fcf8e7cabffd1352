// The engine stand-in as a child process of the demo: started from an
// argument vector (never through a shell) and waited for.
#pragma once

#include <string>
#include <vector>

namespace deploydemo {

class EngineProcess {
 public:
  EngineProcess() = default;
  // Ends a child still running (SIGTERM) and reaps it.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts argv[0] with argv and the demo's environment; false with *error.
  bool start(const std::vector<std::string>& argv, std::string* error);
  // Waits up to seconds for the child to end: true with *status (its exit
  // code, or 128 + the signal that ended it).
  bool wait(int seconds, int* status);

 private:
  int pid_ = -1;
};

}  // namespace deploydemo
