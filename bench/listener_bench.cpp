// Packets relayed per second by the deployment listener, from the engine's
// write on the FIFO to the host's callback (receive, log line, body document,
// template copy, serialisation, callback), beside a raw FIFO write and
// whole-record read of the same records in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "deploy/listener_thread.h"
#include "deploy/pipes/channel_wake.h"
#include "deploy/pipes/fifo_pair.h"
#include "deploy/pipes/ipc_channel.h"
#include "deploy/pipes/ipc_impl.h"
#include "deploy/pipes/msg_pipe.h"
#include "frame/host_interface.h"
#include "frame/nax_applet.h"
#include "platform/fifo.h"
#include "support/bench_env.h"
#include "support/deploy_fifos.h"
#include "support/message_arrivals.h"

namespace {

// Records written before waiting for them: 8 fit the FIFO's buffer, so the
// writer never waits for room; 64 do not, and show the writer's wait for room
// for a whole record on a full FIFO as well.

using naxbench::arrivals;
using naxbench::countMessage;

Packet progressPacket(int serial) {
  Packet packet;
  packet.mid = kID_Progress;
  packet.m_data.progressType = KID_PROGRESS_UPDATE;
  packet.m_data.payloadProgress = 0.5;
  packet.m_data.totalProgress = serial;
  std::snprintf(packet.m_data.msgBuffer, kPacketTextSize, "{7A1C2E54-0000-4D3B-9A11-%012d}",
                serial);
  return packet;
}


// The measured loop of both benchmarks, so that the relay and its baseline
// write exactly the same records: a batch of state.range(0) progress records,
// then a wait until as many have arrived at the far end.
void writeBatchesAndWait(benchmark::State& state, MsgPipe& writer) {
  const int batch = static_cast<int>(state.range(0));
  long expected = arrivals().count();
  int serial = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      Packet packet = progressPacket(++serial);
      writer.Write(&packet, sizeof packet);
    }
    expected += batch;
    if (!arrivals().waitFor(expected)) {
      state.SkipWithError("records were lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_ListenerRelay(benchmark::State& state) {
  naxbench::sandboxDir();
  naxbench::removeDeployFifos();
  initializeApplet(countMessage, nullptr);
  MessageObject replyTemplate;
  replyTemplate.targetID = "InstallerUI";
  replyTemplate.sourceID = "NAXNative";
  replyTemplate.message = "startApplet";
  replyTemplate.windowID = "1";
  NaxApplet::getInstance()->setReplyTemplate(replyTemplate);
  if (!startDEListenThread()) {
    state.SkipWithError("the listener did not start");
    return;
  }
  IPCImpl engine;
  engine.Initialize_IPC_Channel(kCaller_Deploy);

  writeBatchesAndWait(state, engine.pipes.writeEnd);

  Packet finished;
  finished.mid = kID_DeploymentFinished;
  std::strcpy(finished.m_data.msgBuffer, "0");
  engine.pipes.writeEnd.Write(&finished, sizeof finished);
  finalizeApplet();
  engine.Terminate_IPC_Channel();
  naxbench::removeDeployFifos();
}
BENCHMARK(BM_ListenerRelay)->Arg(8)->Arg(64)->UseRealTime();

// Baseline: the same records through a FIFO of the benchmark's own, written
// whole and read whole by a second thread, with nothing done per record.
void BM_RawFifoWriteRead(benchmark::State& state) {
  const std::string path = naxbench::sandboxDir() + "/raw.fifo";
  platform::createFifo(path.c_str(), 0600);
  MsgPipe writer;
  MsgPipe reader;
  platform::openFifo(path.c_str(), platform::FifoOpenMode::kReadWriteNonBlocking, &writer.fd);
  platform::openFifo(path.c_str(), platform::FifoOpenMode::kReadBlocking, &reader.fd);
  std::thread reading([&] {
    for (;;) {
      Packet packet;
      if (reader.Read(packet) == kID_DeploymentFinished) break;
      arrivals().add();
    }
  });

  writeBatchesAndWait(state, writer);

  Packet finished;
  finished.mid = kID_DeploymentFinished;
  writer.Write(&finished, sizeof finished);
  reading.join();
  writer.TryClose();
  reader.TryClose();
  platform::removePath(path.c_str());
}
BENCHMARK(BM_RawFifoWriteRead)->Arg(8)->Arg(64)->UseRealTime();

}  // namespace
