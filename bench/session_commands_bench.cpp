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
//   RawPayloadGetTableAndReply/1000 - those get-table queries plus the same
//                            reply built and serialised with bare libxml2:
//                            what nax_getPayloads cannot avoid;
//   StartEndApplet         - a whole startApplet / endApplet pair on the sample
//                            media with a machine payload database: two
//                            opens, the product and install-status queries, the
//                            temporary folder made and removed, two closes;
//   RawOpenBothDatabases   - SQLite alone opening and closing the same two
//                            database files, beside StartEndApplet.
// GetPayloads and RawPayloadGetTableAndReply also run on 250 to 4,000
// payloads, to show how the listing grows.
// The session owns every text it hands out until it is closed, so GetPayloads
// restarts the session (outside the timed region) every 64 calls.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sqlite3.h>

#include <map>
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

// The media of a product with that many payloads, made on first use; "" when
// it cannot be made.
const std::string& largeMedia(int payloads) {
  static std::map<int, std::string> made;
  auto found = made.find(payloads);
  if (found != made.end()) return found->second;
  std::string folder = naxbench::sandboxDir() + "/large-media-" + std::to_string(payloads);
  std::string error;
  if (!naxsample::writeMedia(folder, naxsample::manyPayloadsMedia(payloads), &error)) {
    folder.clear();
  }
  return made.emplace(payloads, folder).first->second;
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
  state.SetComplexityN(state.range(0));
}
#define NAX_LISTING_SIZES(bench) \
  BENCHMARK(bench)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity( \
      benchmark::oN)
NAX_LISTING_SIZES(BM_GetPayloads);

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

// The rows of one sqlite3_get_table call, freed with the holder.
struct Table {
  char** cells = nullptr;
  int rows = 0;
  int columns = 0;
  Table(sqlite3* db, const char* format, const char* value) {
    char* sql = sqlite3_mprintf(format, value);
    sqlite3_get_table(db, sql, &cells, &rows, &columns, nullptr);
    sqlite3_free(sql);
  }
  ~Table() { sqlite3_free_table(cells); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

// The get-table queries, and the reply nax_getPayloads gives built from their
// cells with bare libxml2 and serialised pretty-printed in UTF-8.
void BM_RawPayloadGetTableAndReply(benchmark::State& state) {
  sqlite3* db = openLargeMediaDatabase(state);
  if (db == nullptr) return;
  const char* const kFields[] = {"payloadID", "payload_name", "payload_family", "payload_version",
                                 "payload_type"};
  std::size_t replyBytes = 0;
  for (auto _ : state) {
    Table list(db, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = '%q'",
               "{BENCH-SUITE-1.0}");
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr result = xmlNewDocNode(doc, nullptr, BAD_CAST "result", nullptr);
    xmlDocSetRootElement(doc, result);
    xmlNodePtr payloads = xmlNewChild(result, nullptr, BAD_CAST "payloads", nullptr);
    for (int row = 1; row <= list.rows; ++row) {
      Table record(db,
                   "SELECT PayloadID, payload_name, payload_family, payload_version, "
                   "payload_type FROM Payloads WHERE PayloadID = '%q'",
                   list.cells[row]);
      xmlNodePtr payload = xmlNewChild(payloads, nullptr, BAD_CAST "payload", nullptr);
      for (int column = 0; column < 5; ++column) {
        const char* cell = record.cells[record.columns + column];
        xmlNewTextChild(payload, nullptr, BAD_CAST kFields[column],
                        BAD_CAST(cell != nullptr ? cell : ""));
      }
    }
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &out, &size, "UTF-8", 1);
    replyBytes = static_cast<std::size_t>(size);
    benchmark::DoNotOptimize(out);
    xmlFree(out);
    xmlFreeDoc(doc);
  }
  sqlite3_close(db);
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
NAX_LISTING_SIZES(BM_RawPayloadGetTableAndReply);

// The sample media and the machine's payload database, written for the
// session benchmarks; false, the benchmark marked skipped, when they cannot
// be.
bool writeSampleMachine(benchmark::State& state, std::string* media, std::string* pdb) {
  *media = naxbench::sandboxDir() + "/sample-media";
  std::string error;
  if (!naxsample::writeMedia(*media, naxsample::sampleMedia(), &error) ||
      !naxsample::machinePayloadDatabasePath(pdb) ||
      !naxsample::writePayloadDatabase(*pdb, naxsample::sampleMachine(), &error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

void BM_StartEndApplet(benchmark::State& state) {
  std::string media;
  std::string pdb;
  if (!writeSampleMachine(state, &media, &pdb)) return;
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

// Baseline of StartEndApplet: SQLite opening the same two files (the media's
// read-only, the machine's payload database read-write), reading each one's
// schema, and closing them.
void BM_RawOpenBothDatabases(benchmark::State& state) {
  std::string media;
  std::string pdb;
  if (!writeSampleMachine(state, &media, &pdb)) return;
  const std::string mediaDb = media + "/Media_db.db";
  auto openAndRead = [](const std::string& path, int flags) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                           nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  };
  for (auto _ : state) {
    if (!openAndRead(mediaDb, SQLITE_OPEN_READONLY) ||
        !openAndRead(pdb, SQLITE_OPEN_READWRITE)) {
      state.SkipWithError("cannot open the databases");
      break;
    }
  }
}
BENCHMARK(BM_RawOpenBothDatabases)->Unit(benchmark::kMicrosecond);

}  // namespace
