// The install-session commands end to end, through processMessage:
//   GetPayloads/1000       - nax_getPayloads on a media whose product has 1,000
//                            payloads: one list query, one record query per
//                            payload, a 1,000-element reply built and
//                            serialised;
//   RawPayloadQueries/1000 - the same SQLite work without the library: the
//                            SuitePayloads list, then each Payloads row through
//                            one prepared statement re-bound per payload, texts
//                            copied out - the floor of the database part;
//   RawPayloadGetTable/1000 - the same rows fetched as the layer fetches them
//                            (a formatted SELECT and sqlite3_get_table per
//                            payload);
//   StartEndApplet         - a whole startApplet / endApplet pair on the sample
//                            media with a machine payload database: two
//                            opens, the product and install-status queries, the
//                            temporary folder made and removed, two closes.
// The session owns every text it hands out until it is closed, so GetPayloads
// restarts the session (outside the timed region) every 64 calls.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "frame/host_interface.h"
#include "sample_media/sample_media.h"
#include "support/bench_env.h"
#include "support/command_document.h"

namespace {

using naxbench::commandDocument;
using naxbench::sendIgnoringReply;

constexpr int kRestartEvery = 64;

const std::string& largeMedia(int payloads) {
  static std::string folder;
  if (folder.empty()) {
    folder = naxbench::sandboxDir() + "/large-media";
    std::string error;
    if (!naxsample::writeMedia(folder, naxsample::manyPayloadsMedia(payloads), &error)) {
      folder.clear();
    }
  }
  return folder;
}

// The large media's database opened read-only for a baseline, or nullptr with
// the benchmark marked skipped.
sqlite3* openLargeMediaDatabase(benchmark::State& state) {
  const std::string& media = largeMedia(static_cast<int>(state.range(0)));
  sqlite3* db = nullptr;
  if (media.empty() ||
      sqlite3_open_v2((media + "/Media_db.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
          SQLITE_OK) {
    sqlite3_close(db);
    state.SkipWithError("cannot open the media");
    return nullptr;
  }
  return db;
}

void BM_GetPayloads(benchmark::State& state) {
  const std::string& media = largeMedia(static_cast<int>(state.range(0)));
  if (media.empty()) {
    state.SkipWithError("cannot build the media");
    return;
  }
  initializeApplet(nullptr, nullptr);
  const std::string start = naxbench::installStartDocument(media);
  const std::string end = commandDocument("endApplet", "");
  const std::string getPayloads = commandDocument("nax_getPayloads", "");
  sendIgnoringReply(start);
  std::size_t replyBytes = 0;
  int calls = 0;
  for (auto _ : state) {
    if (++calls % kRestartEvery == 0) {
      state.PauseTiming();
      sendIgnoringReply(end);
      sendIgnoringReply(start);
      state.ResumeTiming();
    }
    char* reply = processMessage(getPayloads.c_str());
    replyBytes = std::char_traits<char>::length(reply);
    freeMemory(reply);
  }
  sendIgnoringReply(end);
  finalizeApplet();
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetPayloads)->Arg(1000)->Unit(benchmark::kMillisecond);

// The database part of nax_getPayloads at its cheapest.
void BM_RawPayloadQueries(benchmark::State& state) {
  sqlite3* db = openLargeMediaDatabase(state);
  if (db == nullptr) return;
  sqlite3_stmt* list = nullptr;
  sqlite3_stmt* record = nullptr;
  sqlite3_prepare_v2(db, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = ?1", -1, &list,
                     nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT PayloadID, payload_name, payload_family, payload_version, "
                     "payload_type FROM Payloads WHERE PayloadID = ?1",
                     -1, &record, nullptr);
  std::vector<std::string> ids;
  std::vector<std::string> fields;
  for (auto _ : state) {
    ids.clear();
    fields.clear();
    sqlite3_reset(list);
    sqlite3_bind_text(list, 1, "{BENCH-SUITE-1.0}", -1, SQLITE_STATIC);
    while (sqlite3_step(list) == SQLITE_ROW) {
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    }
    for (const std::string& id : ids) {
      sqlite3_reset(record);
      sqlite3_bind_text(record, 1, id.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(record) != SQLITE_ROW) continue;
      for (int column = 0; column < 5; ++column) {
        const unsigned char* text = sqlite3_column_text(record, column);
        fields.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
    }
    benchmark::DoNotOptimize(fields.data());
  }
  sqlite3_finalize(list);
  sqlite3_finalize(record);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawPayloadQueries)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same rows the way the layer asks for them: formatted SQL, compiled and
// fetched whole with sqlite3_get_table for every payload.
void BM_RawPayloadGetTable(benchmark::State& state) {
  sqlite3* db = openLargeMediaDatabase(state);
  if (db == nullptr) return;
  for (auto _ : state) {
    char** rows = nullptr;
    int rowCount = 0;
    int columnCount = 0;
    char* sql = sqlite3_mprintf("SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'",
                                "{BENCH-SUITE-1.0}");
    sqlite3_get_table(db, sql, &rows, &rowCount, &columnCount, nullptr);
    sqlite3_free(sql);
    std::vector<std::string> ids;
    for (int row = 1; row <= rowCount; ++row) ids.emplace_back(rows[row]);
    sqlite3_free_table(rows);
    for (const std::string& id : ids) {
      char** cells = nullptr;
      sql = sqlite3_mprintf(
          "SELECT PayloadID, payload_name, payload_family, payload_version, payload_type FROM "
          "Payloads WHERE PayloadID = '%q'",
          id.c_str());
      sqlite3_get_table(db, sql, &cells, &rowCount, &columnCount, nullptr);
      sqlite3_free(sql);
      benchmark::DoNotOptimize(cells);
      sqlite3_free_table(cells);
    }
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawPayloadGetTable)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StartEndApplet(benchmark::State& state) {
  const std::string media = naxbench::sandboxDir() + "/sample-media";
  std::string pdb;
  std::string error;
  if (!naxsample::writeMedia(media, naxsample::sampleMedia(), &error) ||
      !naxsample::machinePayloadDatabasePath(&pdb) ||
      !naxsample::writePayloadDatabase(pdb, naxsample::sampleMachine(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  initializeApplet(nullptr, nullptr);
  const std::string start = naxbench::installStartDocument(media);
  const std::string end = commandDocument("endApplet", "");
  for (auto _ : state) {
    sendIgnoringReply(start);
    sendIgnoringReply(end);
  }
  finalizeApplet();
}
BENCHMARK(BM_StartEndApplet)->Unit(benchmark::kMicrosecond);

}  // namespace
