/*
 * Gives the benchmark process a temporary folder and points HOME and NAXNATIVE_ROOT at subfolders
 * of it. One static Sandbox does this in its constructor, and the path functions read from that
 * same object.
 */
#include "support/bench_env.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace naxbench {
namespace {

struct Sandbox {
  std::string dir;
  pid_t owner = getpid();
  Sandbox() {
    // mkdtemp overwrites the six X characters in place, so templ holds the real folder name
    // afterwards.
    std::string templ = "/tmp/naxbench.XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir = templ;
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::create_directories(dir + "/root");
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("NAXNATIVE_ROOT", (dir + "/root").c_str(), 1);
  }
  ~Sandbox() {
    // A forked child inherits this object; without the pid test its exit would delete the folder
    // while the parent still uses it.
    if (getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Sandbox& sandbox() {
  static Sandbox instance;
  return instance;
}

// Made before main so that every benchmark sees the sandbox.
const bool kSandboxReady = (sandbox(), true);

}  // namespace

const std::string& sandboxDir() { return sandbox().dir; }
std::string homeDir() { return sandbox().dir + "/home"; }
std::string rootDir() { return sandbox().dir + "/root"; }

}  // namespace naxbench
