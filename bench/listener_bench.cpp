// Packets relayed per second by the deployment listener, from the engine's
// write on the FIFO to the host's callback (receive, log line, body document,
// template copy, serialisation, callback), beside, in the same run:
//   RawFifoWriteRead - the same records written and read whole, nothing done
//                      per record;
//   RelayBaseline    - the same records written whole on a FIFO with bare
//                      write() and read whole with bare read() on a second
//                      thread, which builds the same naxui_progressUpdate
//                      message document (the template's fields and the
//                      progress body) with bare libxml2, serialises it and
//                      calls the same callback with the text: the work a
//                      relay cannot avoid.
// Both relays report message_bytes, the length of the last text delivered.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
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
using naxbench::lastMessageBytes;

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


// The measured loop of every benchmark here, so that the relay and its
// baselines write exactly the same records: a batch of state.range(0)
// progress records, then a wait until as many have arrived at the far end.
// write(packet) sends one record.
template <typename Write>
void writeBatchesAndWait(benchmark::State& state, Write write) {
  const int batch = static_cast<int>(state.range(0));
  long expected = arrivals().count();
  int serial = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      Packet packet = progressPacket(++serial);
      write(packet);
    }
    expected += batch;
    if (!arrivals().waitFor(expected)) {
      state.SkipWithError("records were lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetComplexityN(batch);
}

void writeBatchesAndWait(benchmark::State& state, MsgPipe& writer) {
  writeBatchesAndWait(state, [&writer](Packet& packet) { writer.Write(&packet, sizeof packet); });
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
  state.counters["message_bytes"] = static_cast<double>(lastMessageBytes().load());

  Packet finished;
  finished.mid = kID_DeploymentFinished;
  std::strcpy(finished.m_data.msgBuffer, "0");
  engine.pipes.writeEnd.Write(&finished, sizeof finished);
  finalizeApplet();
  engine.Terminate_IPC_Channel();
  naxbench::removeDeployFifos();
}
// 8 and 64 as above; 250 to 4,000 show how the relay grows with the burst.
#define NAX_RELAY_SIZES(bench) \
  BENCHMARK(bench)->Arg(8)->Arg(64)->Arg(250)->Arg(1000)->Arg(4000)->UseRealTime()->Complexity( \
      benchmark::oN)
NAX_RELAY_SIZES(BM_ListenerRelay);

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

// Moves all of size bytes with blocking read or write calls, as many as it
// takes; false at the end of the stream or on an error.
template <typename Transfer>
bool transferWhole(Transfer transfer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = transfer(done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string progressText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", value);
  return text;
}

// The message the listener hands the host for a progress record, built and
// serialised with bare libxml2.
std::string progressMessage(const Packet& packet) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr command = xmlNewDocNode(doc, nullptr, BAD_CAST "command", nullptr);
  xmlDocSetRootElement(doc, command);
  const char* const kHead[][2] = {
      {"message", "naxui_progressUpdate"}, {"sourceID", "NAXNative"}, {"targetID", "InstallerUI"},
      {"targetType", "appletSWF"},         {"targetVersion", nullptr}, {"sourceVersion", nullptr},
      {"isAsync", "true"},                 {"enableLog", "true"}};
  // An empty field is an empty element, as the library writes it.
  for (const auto& field : kHead) {
    xmlNewTextChild(command, nullptr, BAD_CAST field[0], BAD_CAST field[1]);
  }
  xmlNodePtr data = xmlNewChild(command, nullptr, BAD_CAST "xmlData", nullptr);
  xmlNodePtr progress = xmlNewChild(data, nullptr, BAD_CAST "progress", nullptr);
  const std::string id(packetText(packet));
  xmlNewTextChild(progress, nullptr, BAD_CAST "payloadid", BAD_CAST id.c_str());
  xmlNewTextChild(progress, nullptr, BAD_CAST "payload_progress",
                  BAD_CAST progressText(packet.m_data.payloadProgress).c_str());
  xmlNewTextChild(progress, nullptr, BAD_CAST "total_progress",
                  BAD_CAST progressText(packet.m_data.totalProgress).c_str());
  xmlNewTextChild(command, nullptr, BAD_CAST "windowID", BAD_CAST "1");
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &out, &size, "UTF-8", 1);
  std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
  xmlFree(out);
  xmlFreeDoc(doc);
  return text;
}

void BM_RelayBaseline(benchmark::State& state) {
  const std::string path = naxbench::sandboxDir() + "/relay-baseline.fifo";
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) {
    state.SkipWithError("mkfifo failed");
    return;
  }
  // Opened without waiting for the other end, then made blocking.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int writer = reader >= 0 ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (writer < 0 || fcntl(reader, F_SETFL, 0) != 0) {
    state.SkipWithError("cannot open the FIFO");
    if (reader >= 0) close(reader);
    unlink(path.c_str());
    return;
  }
  std::thread reading([reader] {
    for (;;) {
      Packet packet;
      auto readSome = [&](std::size_t done, std::size_t left) {
        return read(reader, reinterpret_cast<char*>(&packet) + done, left);
      };
      if (!transferWhole(readSome, sizeof packet) || packet.mid == kID_DeploymentFinished) break;
      countMessage(progressMessage(packet).c_str());
    }
  });

  writeBatchesAndWait(state, [writer](Packet& packet) {
    auto writeSome = [&](std::size_t done, std::size_t left) {
      return write(writer, reinterpret_cast<const char*>(&packet) + done, left);
    };
    transferWhole(writeSome, sizeof packet);
  });
  state.counters["message_bytes"] = static_cast<double>(lastMessageBytes().load());

  Packet finished;
  finished.mid = kID_DeploymentFinished;
  write(writer, &finished, sizeof finished);
  reading.join();
  close(writer);
  close(reader);
  unlink(path.c_str());
}
NAX_RELAY_SIZES(BM_RelayBaseline);

}  // namespace
