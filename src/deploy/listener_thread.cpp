#include "deploy/listener_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "deploy/listener_messages.h"
#include "deploy/pipes/basic_exception.h"
#include "deploy/pipes/channel_failure.h"
#include "deploy/pipes/channel_reader.h"
#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/ipc_impl.h"
#include "frame/host_callback_holder.h"
#include "frame/logger.h"
#include "frame/nax_applet.h"
#include "platform/process_launch.h"
#include "utils/autorelease_pools.h"

namespace {

constexpr const char* kComponent = "NAXNative";

using Clock = std::chrono::steady_clock;

// Until the engine has come to the channel, the listener looks this often
// whether the engines launched for its deployment have all ended, or whether
// none will come.
constexpr int kEngineLookMs = 100;

// How long a launch that failed waits for the listener started for it to end.
constexpr std::chrono::milliseconds kAbandonWait{2000};

constexpr const char kUnderWayLine[] = "A deployment is under way, the DE process is not launched";

// One listener thread's life, shared by the thread and the list of runs, so
// that either may outlive the other.
class ListenerRun {
 public:
  ListenerRun() = default;
  ListenerRun(const ListenerRun&) = delete;
  ListenerRun& operator=(const ListenerRun&) = delete;

  void markEnded() {
    std::lock_guard<std::mutex> hold(endMutex_);
    ended_ = true;
    endSignal_.notify_all();
  }
  bool waitEnded(Clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(endMutex_);
    return endSignal_.wait_until(hold, deadline, [this] { return ended_; });
  }
  bool hasEnded() {
    std::lock_guard<std::mutex> hold(endMutex_);
    return ended_;
  }

  std::thread thread;         // guarded by stateMutex()
  bool holdsChannel = false;  // guarded by stateMutex()
  // The engines launched for this deployment (watchDeploymentEngine).
  std::vector<int> enginePids;  // guarded by stateMutex()
  std::atomic<bool> stopRequested{false};
  // Set when the engine of this deployment could not be started: no engine
  // will come, and the listener ends without a message.
  std::atomic<bool> launchFailed{false};
  DEListenerState state;  // the listener thread's own
  // Whether the engine has come to the channel (written a record, or closed
  // its end); until then the listener waits for it, watching whether it has
  // ended (the listener thread's own).
  bool engineCame = false;

 private:
  std::mutex endMutex_;
  std::condition_variable endSignal_;
  bool ended_ = false;
};

using RunList = std::vector<std::shared_ptr<ListenerRun>>;

// Made once and never destroyed: a listener that could not be waited for may
// still take them while the process exits.
std::mutex& stateMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
std::mutex& useMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
// Every run whose thread has not been joined or found ended. Guarded by
// stateMutex().
RunList& runs() {
  static RunList* list = new RunList();
  return *list;
}
// True while stopDEListenThread runs, so that no listener it does not know
// of starts meanwhile (from the host's callback on a listener thread).
// Guarded by stateMutex().
bool g_stopping = false;

// The listener's leave to use the applet and the logger for one stretch of
// work: granted, with the use lock held, while it has not been asked to stop.
class AppletUse {
 public:
  explicit AppletUse(const ListenerRun& run) : hold_(useMutex()) {
    if (run.stopRequested.load()) hold_.unlock();
  }
  AppletUse(const AppletUse&) = delete;
  AppletUse& operator=(const AppletUse&) = delete;
  explicit operator bool() const { return hold_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> hold_;
};

// The autorelease pool of one turn of the receive loop.
class TurnPool {
 public:
  TurnPool() { utilOpenAutoreleasePool(&pool_); }
  ~TurnPool() { utilCloseAutoreleasePool(pool_); }
  TurnPool(const TurnPool&) = delete;
  TurnPool& operator=(const TurnPool&) = delete;

 private:
  UtilAutoreleasePool pool_ = nullptr;
};

// Joins the threads of runs that have ended and drops them from the list.
// REQUIRES: stateMutex() is held.
void reapEndedRuns() {
  RunList& list = runs();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const std::shared_ptr<ListenerRun>& run) {
                              if (!run->hasEnded()) return false;
                              if (run->thread.joinable()) run->thread.join();
                              return true;
                            }),
             list.end());
}

// The run of the listener that listenThread names, null when there is none.
// REQUIRES: stateMutex() is held.
std::shared_ptr<ListenerRun> currentRunLocked() {
  const std::thread::id current = NaxApplet::getInstance()->listenThread;
  if (current == std::thread::id()) return nullptr;
  for (const std::shared_ptr<ListenerRun>& run : runs()) {
    if (run->thread.get_id() == current && !run->hasEnded()) return run;
  }
  return nullptr;
}

// True when no deployment is under way; otherwise logs why the launch is
// refused. A deployment is under way from its listener's start until its
// listener begins to post the last message (it clears listenThread first).
// REQUIRES: stateMutex() is held.
bool mayStartLocked() {
  if (NaxApplet::getInstance()->listenThread == std::thread::id()) return true;
  Logger::getInstance()->fatal(kComponent, kUnderWayLine);
  return false;
}

// Hands the texts to the host's callback, outside every lock of ours. A stop
// request ends the posting.
void deliverAll(const ListenerRun& run, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (run.stopRequested.load()) return;
    try {
      HostCallbackHolder::getInstance()->deliverToHost(text);
    } catch (...) {
      // A host callback that throws must not end the process through this
      // thread; the message counts as delivered.
    }
  }
}

// Opens the channel for a new listener, on the host's thread before the
// engine can start; "" when it is open, otherwise why not.
std::string openChannelAhead() {
  try {
    openIPCChannel();
    return "";
  } catch (const QORV::BasicException& e) {
    return std::string(e.message) + " (" + naxpipes::lastChannelFailure() + ")";
  } catch (...) {
    return "unexpected failure";
  }
}

// The exit message of a deployment that ends without its engine's word, as
// the text for the host.
// REQUIRES: the listener holds its AppletUse.
std::vector<std::string> exitWithoutEngine() {
  std::vector<std::string> texts;
  try {
    HostOutbox outbox;
    sendExitMessage(Packet(), "-1", &outbox);
    for (MessageObject& message : outbox.messages) {
      texts.push_back(HostCallbackHolder::asyncMessageText(message));
    }
  } catch (...) {
    texts.clear();
  }
  return texts;
}

// A deployment whose engines all ended before coming to the channel.
std::vector<std::string> enginesGone(const ListenerRun& run) {
  AppletUse use(run);
  if (!use) return {};
  Logger::getInstance()->info(kComponent, "Deployment engine ended without a packet ,Quit...\n");
  return exitWithoutEngine();
}

// True once at least one engine was launched for this deployment and every
// one of them has ended.
bool ownEnginesEnded(const ListenerRun& run) {
  std::vector<int> pids;
  {
    std::lock_guard<std::mutex> hold(stateMutex());
    pids = run.enginePids;
  }
  if (pids.empty()) return false;
  for (int pid : pids) {
    if (platform::reapedProcessRunning(pid)) return false;
  }
  return true;
}

enum class EngineWait { kCame, kStop, kEngineGone, kNoEngine };

// Waits until this deployment's engine has come to the channel: a record to
// read, or an end of file once it has closed its end (a fresh pair has had no
// other writer). kEngineGone when every engine launched for the deployment
// has ended without coming; kNoEngine when the launch failed; kStop when the
// listener is asked to stop.
EngineWait awaitEngine(ListenerRun& run) {
  for (;;) {
    if (run.stopRequested.load()) return EngineWait::kStop;
    if (run.launchFailed.load()) return EngineWait::kNoEngine;
    const platform::WaitResult waited = naxpipes::awaitChannelRecord(kEngineLookMs);
    if (waited == platform::WaitResult::kWoken) return EngineWait::kStop;
    if (waited != platform::WaitResult::kTimedOut) return EngineWait::kCame;
    // What an engine wrote before it ended is still in the FIFO: it is read
    // first.
    if (ownEnginesEnded(run) &&
        naxpipes::awaitChannelRecord(0) == platform::WaitResult::kTimedOut) {
      return EngineWait::kEngineGone;
    }
  }
}

void closeChannel(ListenerRun& run) {
  closeIPCChannel();
  std::lock_guard<std::mutex> hold(stateMutex());
  run.holdsChannel = false;
}

// One turn of the loop: receives a packet and handles it in a pool of its
// own; the texts for the host go to *texts. False when the listener is to
// end.
bool receiveOne(ListenerRun& run, std::vector<std::string>* texts) {
  // A stop that came while the host's callback ran: the wake may be over.
  if (run.stopRequested.load()) return false;
  TurnPool pool;
  if (!run.engineCame) {
    switch (awaitEngine(run)) {
      case EngineWait::kStop:
      case EngineWait::kNoEngine:
        return false;
      case EngineWait::kEngineGone:
        *texts = enginesGone(run);
        return false;
      case EngineWait::kCame:
        run.engineCame = true;
        break;
    }
  }
  Packet packet;
  IPC_Recv_Data(&packet);
  // The wake of a stop request reads as an empty packet: it is not one of
  // the engine's invalid packets.
  if (run.stopRequested.load()) return false;
  AppletUse use(run);
  if (!use) return false;
  try {
    HostOutbox outbox;
    bool more = handleDEMessage(packet, &run.state, &outbox);
    // Serialised here, under the use lock: serialising may log.
    for (MessageObject& message : outbox.messages) {
      texts->push_back(HostCallbackHolder::asyncMessageText(message));
    }
    return more;
  } catch (...) {
    texts->clear();
    return false;
  }
}

void markGone(const ListenerRun& run) {
  AppletUse use(run);
  std::lock_guard<std::mutex> hold(stateMutex());
  if (!use) return;
  NaxApplet* applet = NaxApplet::getInstance();
  if (applet->listenThread == std::this_thread::get_id()) applet->listenThread = std::thread::id();
}

void listen(ListenerRun& run) {
  {
    AppletUse use(run);
    if (use) Logger::getInstance()->info(kComponent, " IPC Listen thread STARTED...");
  }
  // The last turn's messages (the exit message) wait until the channel is
  // closed and the listener is marked gone.
  std::vector<std::string> last;
  for (;;) {
    std::vector<std::string> texts;
    if (!receiveOne(run, &texts)) {
      last = std::move(texts);
      break;
    }
    deliverAll(run, texts);
  }
  closeChannel(run);
  markGone(run);
  {
    AppletUse use(run);
    if (use) Logger::getInstance()->info(kComponent, "END DEListenThread");
  }
  deliverAll(run, last);
}

void DEListenThread(std::shared_ptr<ListenerRun> run) {
  {
    // Held for the listener's whole life: finalizeApplet gives the wake's
    // descriptor back, and one listener it could not wait for may still wait
    // on it, so the descriptor goes only when that listener has ended.
    naxpipes::ChannelWakeUse wake;
    listen(*run);
  }
  run->markEnded();
}

}  // namespace

bool openIPCChannel() {
  return IPCImpl::Get_IPC_Instance()->Initialize_IPC_Channel_Ahead(kCaller_WOXDeploy);
}

bool closeIPCChannel() {
  IPC_Terminate_Channel();
  return true;
}

bool startDEListenThread() {
  NaxApplet* applet = NaxApplet::getInstance();
  Logger* logger = Logger::getInstance();
  std::lock_guard<std::mutex> hold(stateMutex());
  reapEndedRuns();
  if (!mayStartLocked()) return false;
  if (g_stopping) {
    logger->fatal(kComponent, "The deployment listener is being stopped; no listener started");
    return false;
  }
  for (const std::shared_ptr<ListenerRun>& earlier : runs()) {
    if (earlier->holdsChannel) {
      // Two listeners on the one channel object would close it under each
      // other.
      logger->fatal(kComponent,
                    "A stopped deployment listener still holds the channel; no listener started");
      return false;
    }
  }
  // Opened here, before the engine is launched: what a quick engine writes
  // waits in the FIFO for the listener, also when the engine has ended by the
  // time the listener reads.
  const std::string openFailure = openChannelAhead();
  if (!openFailure.empty()) {
    logger->error(kComponent, "Could not open the deployment channel: %s", openFailure.c_str());
    return false;
  }
  auto run = std::make_shared<ListenerRun>();
  runs().reserve(runs().size() + 1);
  run->holdsChannel = true;
  try {
    run->thread = std::thread(DEListenThread, run);
  } catch (const std::system_error& e) {
    closeIPCChannel();
    logger->fatal(kComponent, " error in pthread_create %d", e.code().value());
    return false;
  }
  // Recorded under the state lock, which the new thread needs before it can
  // clear the field again.
  applet->listenThread = run->thread.get_id();
  runs().push_back(std::move(run));
  return true;
}

bool mayStartDeployment() {
  std::lock_guard<std::mutex> hold(stateMutex());
  return mayStartLocked();
}

void watchDeploymentEngine(int pid) {
  std::lock_guard<std::mutex> hold(stateMutex());
  if (std::shared_ptr<ListenerRun> run = currentRunLocked()) run->enginePids.push_back(pid);
}

void abandonDEListenThread() {
  std::shared_ptr<ListenerRun> run;
  {
    std::lock_guard<std::mutex> hold(stateMutex());
    run = currentRunLocked();
  }
  if (run == nullptr) return;
  run->launchFailed.store(true);
  if (!run->waitEnded(Clock::now() + kAbandonWait)) {
    // Something that is not the engine wrote to the channel, and the host's
    // callback holds the listener: it is stopped as finalizeApplet stops it,
    // and posts nothing more.
    stopDEListenThread(kAbandonWait);
    return;
  }
  std::lock_guard<std::mutex> hold(stateMutex());
  reapEndedRuns();
}

bool stopDEListenThread(std::chrono::milliseconds bound) {
  RunList asked;
  std::vector<std::thread::id> ids;
  {
    std::lock_guard<std::mutex> hold(stateMutex());
    reapEndedRuns();
    asked = runs();
    for (const std::shared_ptr<ListenerRun>& run : asked) ids.push_back(run->thread.get_id());
    if (asked.empty()) return true;
    g_stopping = true;
  }

  for (const std::shared_ptr<ListenerRun>& run : asked) run->stopRequested.store(true);
  naxpipes::wakeChannelWaiters();
  const Clock::time_point deadline = Clock::now() + bound;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    // Called from the host's callback on a listener thread: that listener
    // ends once the callback returns, and cannot be waited for here.
    if (ids[i] != std::this_thread::get_id()) asked[i]->waitEnded(deadline);
  }

  bool allEnded = true;
  {
    // Taken after the stop requests: a listener still using the applet
    // finishes that stretch first, and one that is not sees its request
    // before it starts another.
    std::lock_guard<std::mutex> use(useMutex());
    std::lock_guard<std::mutex> hold(stateMutex());
    // A stopped listener posts nothing more, so its deployment is no longer
    // under way (it does not clear the field itself once asked to stop).
    NaxApplet* applet = NaxApplet::getInstance();
    for (std::thread::id id : ids) {
      if (applet->listenThread == id) applet->listenThread = std::thread::id();
    }
    for (const std::shared_ptr<ListenerRun>& run : asked) {
      if (run->hasEnded()) {
        if (run->thread.joinable()) run->thread.join();
      } else {
        allEnded = false;
        if (run->thread.joinable()) run->thread.detach();
      }
    }
    reapEndedRuns();
    g_stopping = false;
  }
  // Every listener that waited on the channel has left it (a listener still
  // in the host's callback checks its stop request before it waits again).
  naxpipes::clearChannelWake();
  return allEnded;
}

int liveDEListenThreads() {
  std::lock_guard<std::mutex> hold(stateMutex());
  int live = 0;
  for (const std::shared_ptr<ListenerRun>& run : runs()) {
    if (!run->hasEnded()) ++live;
  }
  return live;
}
