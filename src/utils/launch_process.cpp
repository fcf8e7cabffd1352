#include "utils/launch_process.h"

#include <chrono>
#include <thread>

#include "frame/logger.h"
#include "platform/autorelease_pool.h"
#include "platform/file_system.h"
#include "platform/process_launch.h"
#include "platform/process_launch_front.h"
#include "utils/log_component.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrontWait = std::chrono::milliseconds(10000);
constexpr auto kFrontPollInterval = std::chrono::milliseconds(100);
constexpr char kBundleSuffix[] = ".app";
constexpr std::string::size_type kBundleSuffixLength = sizeof kBundleSuffix - 1;

std::vector<std::string> argumentVector(const std::string& program,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The executable of the application bundle at path, by the layout bundles
// keep: "<bundle>/Contents/MacOS/<bundle name without .app>". False when path
// is not a folder named "*.app".
bool bundleExecutable(const std::string& path, const platform::PathStatus& status,
                      std::string* out) {
  if (!status.isDirectory) return false;
  std::string bundle = path;
  while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
  std::string::size_type slash = bundle.find_last_of('/');
  std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
  if (name.size() <= kBundleSuffixLength ||
      name.compare(name.size() - kBundleSuffixLength, kBundleSuffixLength, kBundleSuffix) != 0) {
    return false;
  }
  *out = bundle + "/Contents/MacOS/" + name.substr(0, name.size() - kBundleSuffixLength);
  return true;
}

// Waits, bounded, for the program to show up and puts it in front; the
// launch has succeeded whatever happens here.
void bringToFrontWithinLimit(int pid, Clock::time_point started, const std::string& path) {
  Logger* logger = Logger::getInstance();
  logger->info(kNativeUtilsComponent, "Launching process .... %d", pid);
  const Clock::time_point deadline = started + kFrontWait;
  platform::FrontPresence presence = platform::frontPresence(pid);
  // The host's interface keeps its own event loop on this thread; there is
  // no loop of the library's to turn, so the wait is plain sleeps.
  while (presence == platform::FrontPresence::kNotYet) {
    std::this_thread::sleep_for(kFrontPollInterval);
    if (Clock::now() >= deadline) break;
    presence = platform::frontPresence(pid);
  }
  bool inFront = false;
  if (presence == platform::FrontPresence::kShown) {
    inFront = platform::bringProcessToFront(pid);
    logger->info(kNativeUtilsComponent, "Bring to front process .... %d", pid);
  }
  if (!inFront) {
    logger->warn(kNativeUtilsComponent,
                 "Failed bring front... took much time to Launch Process %s", path.c_str());
  }
}

bool launch(const std::string& path, const std::vector<std::string>& args, bool bringToFront,
            int* launched) {
  if (path.empty()) return false;
  platform::AutoreleaseScope pool;

  platform::PathStatus status;
  if (!platform::pathStatus(path, &status)) return false;

  Logger* logger = Logger::getInstance();
  logger->debug(kNativeUtilsComponent, "Launch Process at path %s", path.c_str());
  for (std::size_t i = 0; i < args.size(); ++i) {
    logger->debug(kNativeUtilsComponent, "Launch Process With Arg %d : %s", static_cast<int>(i),
                  args[i].c_str());
  }

  int pid = -1;
  std::string executable;
  if (bringToFront && bundleExecutable(path, status, &executable)) {
    // An application opened as a bundle comes up in front by itself; this
    // road answers at once and does not fall back to the task road.
    if (platform::spawnDetachedProgram(executable, argumentVector(executable, args), &pid) != 0) {
      return false;
    }
    if (launched != nullptr) *launched = pid;
    return true;
  }

  logger->info(kNativeUtilsComponent, "Launch Process With Task ");
  if (platform::spawnDetachedProgram(path, argumentVector(path, args), &pid) != 0) return false;
  const Clock::time_point started = Clock::now();
  if (launched != nullptr) *launched = pid;
  if (bringToFront) bringToFrontWithinLimit(pid, started, path);
  return true;
}

}  // namespace

bool utilLaunchProcess(const std::string& path, const std::vector<std::string>& args,
                       bool bringToFront) {
  return launch(path, args, bringToFront, nullptr);
}

bool utilLaunchTask(const std::string& path, const std::vector<std::string>& args, int* pid) {
  return launch(path, args, false, pid);
}
