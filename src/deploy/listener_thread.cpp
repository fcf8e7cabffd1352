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

// Until the first record has come, the listener looks this often whether the
// engines launched for its deployment have all ended.
constexpr int kEngineLookMs = 100;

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
  // Why the channel could not be opened ("" when it is open); set before the
  // thread starts.
  std::string openFailure;
  DEListenerState state;  // the listener thread's own
  // Whether a record of this deployment has come yet; until then an end of
  // file is not its engine's (the listener thread's own).
  bool heardFromEngine = false;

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

// REQUIRES: the listener holds its AppletUse.
void logChannelFailure(const std::string& reason) {
  Logger::getInstance()->error(kComponent, "Could not open the deployment channel: %s",
                               reason.c_str());
}

// A deployment whose channel could not be opened ends at once.
std::vector<std::string> channelFailed(const ListenerRun& run) {
  AppletUse use(run);
  if (!use) return {};
  logChannelFailure(run.openFailure);
  return exitWithoutEngine();
}

// A deployment whose engines all ended before a record came.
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

enum class FirstRecord { kPacket, kStop, kEngineGone };

// Waits for this deployment's first record, which it leaves in *packet (an
// empty one when what came cannot be a record: its rest came late, or the
// read failed). An end of file before it is not this engine's end (an
// earlier engine that still held its end of the FIFO has let go): the
// listener takes a fresh read end and goes on waiting. kEngineGone when every
// engine launched for the deployment has ended without a record; kStop when
// the listener is asked to stop.
FirstRecord awaitFirstRecord(ListenerRun& run, Packet* packet) {
  for (;;) {
    if (run.stopRequested.load()) return FirstRecord::kStop;
    const platform::WaitResult waited = naxpipes::awaitChannelRecord(kEngineLookMs);
    if (waited == platform::WaitResult::kWoken) return FirstRecord::kStop;
    if (waited == platform::WaitResult::kTimedOut) {
      // What an engine wrote before it ended is still in the FIFO: it is
      // read first.
      if (ownEnginesEnded(run) &&
          naxpipes::awaitChannelRecord(0) == platform::WaitResult::kTimedOut) {
        return FirstRecord::kEngineGone;
      }
      continue;
    }
    if (waited == platform::WaitResult::kFailed) return FirstRecord::kPacket;
    switch (naxpipes::receiveChannelRecord(packet)) {
      case naxpipes::RecordResult::kEmpty:
        continue;
      case naxpipes::RecordResult::kWoken:
        return FirstRecord::kStop;
      case naxpipes::RecordResult::kEndOfFile: {
        std::string reason;
        if (naxpipes::reopenChannelReadEnd(&reason)) continue;
        // Without a fresh end every read finds the end of file again: the
        // deployment's invalid packets end it.
        AppletUse use(run);
        if (use) logChannelFailure(reason);
        run.heardFromEngine = true;
        return FirstRecord::kPacket;
      }
      default:
        run.heardFromEngine = true;
        return FirstRecord::kPacket;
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
  Packet packet;
  if (run.heardFromEngine) {
    IPC_Recv_Data(&packet);
  } else {
    switch (awaitFirstRecord(run, &packet)) {
      case FirstRecord::kStop:
        return false;
      case FirstRecord::kEngineGone:
        *texts = enginesGone(run);
        return false;
      case FirstRecord::kPacket:
        break;
    }
  }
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
  if (!run.openFailure.empty()) {
    last = channelFailed(run);
  } else {
    for (;;) {
      std::vector<std::string> texts;
      if (!receiveOne(run, &texts)) {
        last = std::move(texts);
        break;
      }
      deliverAll(run, texts);
    }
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
  if (applet->listenThread != std::thread::id()) {
    logger->info(kComponent, " IPC Channel already opened ...");
    return true;
  }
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
  auto run = std::make_shared<ListenerRun>();
  runs().reserve(runs().size() + 1);
  // Opened here, before the engine is launched: what a quick engine writes
  // waits in the FIFO for the listener, also when the engine has ended by the
  // time the listener reads.
  run->holdsChannel = true;
  run->openFailure = openChannelAhead();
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

void watchDeploymentEngine(int pid) {
  NaxApplet* applet = NaxApplet::getInstance();
  std::lock_guard<std::mutex> hold(stateMutex());
  for (const std::shared_ptr<ListenerRun>& run : runs()) {
    if (run->thread.get_id() == applet->listenThread && !run->hasEnded()) {
      run->enginePids.push_back(pid);
      return;
    }
  }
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
