// The install-path commands end to end, through processMessage, each beside
// the raw work it cannot avoid:
//   GetInstalledPathOfPayload - nax_getInstalledPathOfPayload of a payload
//                               whose stored folder does not exist yet: the
//                               payload_data lookup, the folder's mount found
//                               twice (system-volume test and volume name,
//                               each reading and parsing the mount table), the
//                               label lookup, the reply built and serialised;
//   InstalledPathRawWork      - one prepared payload_data SELECT, one
//                               mount-table read and parse with the covering
//                               mount found, and the label lookup;
//   GetInstallPath            - nax_getInstallPath with a chooser script that
//                               answers at once: the spawn, the read of its
//                               answer, the wait, the folder check and the
//                               reply;
//   ChooserSpawnAndWait       - the same script started, read and waited for
//                               with nothing else.
// The payload session owns every value it hands out until it is closed, so
// the first benchmark restarts the session (outside the timed region) every
// 256 calls.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "platform/folder_chooser.h"
#include "platform/machine_probes.h"
#include "platform/process_launch.h"
#include "platform/volumes.h"
#include "sample_media/sample_media.h"
#include "support/bench_env.h"
#include "support/command_document.h"

namespace {

using naxbench::commandDocument;
using naxbench::sendIgnoringReply;

constexpr int kRestartEvery = 256;
constexpr const char kPayload[] = "{BENCH-INSTALLED}";

// A folder below the sandbox that does not exist yet (found through its
// nearest existing parent, as an install folder before the install).
std::string storedFolder() { return naxbench::sandboxDir() + "/Applications/Bench Tool/2.0"; }

// The sample media and a machine whose payload kPayload stores storedFolder();
// the media folder, or "" when it cannot be written.
std::string writeMachine(std::string* pdb) {
  const std::string media = naxbench::sandboxDir() + "/sample-media";
  naxsample::MachineContent machine = naxsample::sampleMachine();
  machine.payloads.push_back({kPayload, "F", "N", "1", std::nullopt, 1, std::nullopt});
  machine.payloadData.push_back({kPayload, "0", "INSTALLDIR", storedFolder()});
  std::string error;
  if (!naxsample::writeMedia(media, naxsample::sampleMedia(), &error) ||
      !naxsample::machinePayloadDatabasePath(pdb) ||
      !naxsample::writePayloadDatabase(*pdb, machine, &error)) {
    return "";
  }
  return media;
}

void BM_GetInstalledPathOfPayload(benchmark::State& state) {
  std::string pdb;
  const std::string media = writeMachine(&pdb);
  if (media.empty()) {
    state.SkipWithError("cannot write the machine");
    return;
  }
  initializeApplet(nullptr, nullptr);
  const std::string start = naxbench::installStartDocument(media);
  const std::string end = commandDocument("endApplet", "");
  const std::string ask =
      commandDocument("nax_getInstalledPathOfPayload",
                      std::string("<naxargs><payloadid>") + kPayload + "</payloadid></naxargs>");
  sendIgnoringReply(start);
  sendIgnoringReply(ask);  // the system volume is looked up once, before the timing
  int calls = 0;
  for (auto _ : state) {
    if (++calls % kRestartEvery == 0) {
      state.PauseTiming();
      sendIgnoringReply(end);
      sendIgnoringReply(start);
      state.ResumeTiming();
    }
    sendIgnoringReply(ask);
  }
  sendIgnoringReply(end);
  finalizeApplet();
}
BENCHMARK(BM_GetInstalledPathOfPayload)->Unit(benchmark::kMicrosecond);

void BM_InstalledPathRawWork(benchmark::State& state) {
  std::string pdb;
  if (writeMachine(&pdb).empty()) {
    state.SkipWithError("cannot write the machine");
    return;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_open_v2(pdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT value FROM payload_data WHERE PayloadID = ?1 AND domain = 0 "
                         "AND key = 'INSTALLDIR'",
                         -1, &select, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    state.SkipWithError("cannot open the payload database");
    return;
  }
  // The nearest existing parent, as the lookup finds it.
  const std::string existing = naxbench::sandboxDir();
  const platform::MachineProbes& probes = platform::defaultMachineProbes();
  for (auto _ : state) {
    sqlite3_reset(select);
    sqlite3_bind_text(select, 1, kPayload, -1, SQLITE_STATIC);
    std::string path;
    if (sqlite3_step(select) == SQLITE_ROW) {
      path = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    }
    std::string text;
    std::vector<platform::MountEntry> table;
    platform::MountEntry mount;
    probes.mountTableText(&text);
    platform::parseMountTable(text, &table);
    platform::mountHoldingPath(table, existing, &mount);
    std::string label;
    probes.volumeLabel(mount.source, &label);
    benchmark::DoNotOptimize(path.data());
    benchmark::DoNotOptimize(label.data());
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}
BENCHMARK(BM_InstalledPathRawWork)->Unit(benchmark::kMicrosecond);

// A chooser script that answers a sandbox folder at once.
std::string chooserScript() {
  const std::string folder = naxbench::sandboxDir() + "/Picked";
  const std::string script = naxbench::sandboxDir() + "/choose.sh";
  mkdir(folder.c_str(), 0755);
  FILE* out = std::fopen(script.c_str(), "w");
  if (out == nullptr) return "";
  std::fprintf(out, "#!/bin/sh\nprintf '%%s\\n' '%s'\n", folder.c_str());
  std::fclose(out);
  chmod(script.c_str(), 0755);
  return script;
}

void BM_GetInstallPath(benchmark::State& state) {
  const std::string script = chooserScript();
  if (script.empty()) {
    state.SkipWithError("cannot write the chooser");
    return;
  }
  setenv(platform::kFolderChooserVariable, script.c_str(), 1);
  initializeApplet(nullptr, nullptr);
  const std::string ask =
      commandDocument("nax_getInstallPath", "<naxargs><installpath>" + naxbench::sandboxDir() +
                                                "</installpath></naxargs>");
  sendIgnoringReply(ask);
  for (auto _ : state) sendIgnoringReply(ask);
  finalizeApplet();
  unsetenv(platform::kFolderChooserVariable);
}
BENCHMARK(BM_GetInstallPath)->Unit(benchmark::kMicrosecond);

void BM_ChooserSpawnAndWait(benchmark::State& state) {
  const std::string script = chooserScript();
  if (script.empty()) {
    state.SkipWithError("cannot write the chooser");
    return;
  }
  const std::vector<std::string> argv = {script, naxbench::sandboxDir()};
  for (auto _ : state) {
    int ends[2];
    if (platform::createPipePair(ends) != 0) continue;
    platform::LaunchSetup setup;
    setup.closeStandardInput = true;
    setup.standardOutput = ends[1];
    int pid = -1;
    int err = platform::spawnProgram(script, argv, setup, &pid);
    close(ends[1]);
    char buffer[4096];
    while (err == 0 && read(ends[0], buffer, sizeof buffer) > 0) {
    }
    close(ends[0]);
    int status = 0;
    if (err == 0) platform::waitForProgram(pid, &status);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_ChooserSpawnAndWait)->Unit(benchmark::kMicrosecond);

}  // namespace
