// The media-database queries that the payload commands run once per payload
// (the payload record, its payload data, the EULA of its product), over media
// databases of 250 to 4,000 payloads, 1,000 among them. Each query is run
// three ways in the same binary:
//   Layer      - the database layer (format with %q, compile, step, copy into
//                session-owned memory, finalize; nothing is cached, by design);
//   RawPrepared - the same SELECT prepared once and re-bound per payload,
//                texts copied into std::string: the floor for this query;
//   RawCompiled - the same SQL text formatted and compiled per call, as the
//                layer does, without the layer around it.
// One iteration runs the query for every payload of the media; items/s is
// queries per second, and the complexity fit shows the cost growing linearly
// with the number of payloads. Opening and closing the session (which frees
// the copies) are outside the timed region.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/databases/db_fixtures.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "support/bench_env.h"

namespace {

constexpr int kProducts = 10;

struct Media {
  std::string folder;
  std::vector<std::string> payloads;
  std::vector<std::string> products;  // the product of each payload
};

const Media& media(int payloads) {
  static std::map<int, std::unique_ptr<Media>> made;
  auto& slot = made[payloads];
  if (!slot) {
    slot = std::make_unique<Media>();
    slot->folder = naxbench::sandboxDir() + "/media-" + std::to_string(payloads);
    dbfixture::makeMediaDb(slot->folder + "/Media_db.db", payloads, kProducts);
    for (int i = 0; i < payloads; ++i) {
      slot->payloads.push_back(dbfixture::payloadId(i));
      slot->products.push_back(dbfixture::productId(i % kProducts));
    }
  }
  return *slot;
}

// One per-payload query, as the layer runs it and as raw SQL with the same
// meaning.
struct Query {
  int (*layer)(DBHandle*, const Media&, size_t);
  const char* rawSql;     // parameters ?1.. bound by bind
  const char* rawFormat;  // the layer's text, for RawCompiled
  void (*bind)(sqlite3_stmt*, const Media&, size_t);
  char* (*format)(const char*, const Media&, size_t);
};

int layerPayloadRecord(DBHandle* h, const Media& m, size_t i) {
  PayloadRecord record;
  int rc = mdbGetPayload(h, m.payloads[i].c_str(), &record);
  benchmark::DoNotOptimize(record.payload_name);
  return rc;
}
int layerPayloadData(DBHandle* h, const Media& m, size_t i) {
  char* value = nullptr;
  int rc = mdbGetPayloadData(h, m.payloads[i].c_str(), 0, "installSize", &value);
  benchmark::DoNotOptimize(value);
  return rc;
}
int layerEula(DBHandle* h, const Media& m, size_t i) {
  char* eula = nullptr;
  int rc = mdbGetEulaData(h, m.products[i].c_str(), "en_US", &eula);
  benchmark::DoNotOptimize(eula);
  return rc;
}

const Query kPayloadRecord = {
    layerPayloadRecord,
    "SELECT PayloadID, payload_name, payload_family, payload_version, payload_type FROM Payloads "
    "WHERE PayloadID = ?1",
    "SELECT PayloadID, payload_name, payload_family, payload_version, payload_type FROM Payloads "
    "WHERE PayloadID = '%q'",
    [](sqlite3_stmt* s, const Media& m, size_t i) {
      sqlite3_bind_text(s, 1, m.payloads[i].c_str(), -1, SQLITE_STATIC);
    },
    [](const char* f, const Media& m, size_t i) {
      return sqlite3_mprintf(f, m.payloads[i].c_str());
    },
};
const Query kPayloadData = {
    layerPayloadData,
    "SELECT value FROM PayloadData WHERE PayloadID = ?1 AND domain = ?2 AND key = ?3",
    "SELECT value FROM PayloadData WHERE PayloadID = '%q' AND domain = %d AND key = '%q'",
    [](sqlite3_stmt* s, const Media& m, size_t i) {
      sqlite3_bind_text(s, 1, m.payloads[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(s, 2, 0);
      sqlite3_bind_text(s, 3, "installSize", -1, SQLITE_STATIC);
    },
    [](const char* f, const Media& m, size_t i) {
      return sqlite3_mprintf(f, m.payloads[i].c_str(), 0, "installSize");
    },
};
const Query kEula = {
    layerEula,
    "SELECT eula FROM EULA_Files WHERE langCode = ?1 AND productID = ?2",
    "SELECT eula FROM EULA_Files WHERE langCode = '%q' AND productID = '%q'",
    [](sqlite3_stmt* s, const Media& m, size_t i) {
      sqlite3_bind_text(s, 1, "en_US", -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 2, m.products[i].c_str(), -1, SQLITE_STATIC);
    },
    [](const char* f, const Media& m, size_t i) {
      return sqlite3_mprintf(f, "en_US", m.products[i].c_str());
    },
};

void finish(benchmark::State& state, size_t payloads) {
  state.SetComplexityN(static_cast<int64_t>(payloads));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * payloads));
}

void runLayer(benchmark::State& state, const Query& query) {
  const Media& m = media(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    DBHandle* handle = nullptr;
    if (mdbOpenSessionWithMediaDBFolderPath(&handle, m.folder.c_str()) != kVoskOK) {
      state.SkipWithError("open failed");
      break;
    }
    state.ResumeTiming();
    for (size_t i = 0; i < m.payloads.size(); ++i) {
      if (query.layer(handle, m, i) != kVoskOK) state.SkipWithError("query failed");
    }
    state.PauseTiming();
    mdbCloseSession(handle);
    state.ResumeTiming();
  }
  finish(state, m.payloads.size());
}

// Copies every column of the current row, as the layer copies its results.
void copyRow(sqlite3_stmt* statement, std::vector<std::string>* out) {
  int columns = sqlite3_column_count(statement);
  out->resize(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const unsigned char* text = sqlite3_column_text(statement, c);
    (*out)[static_cast<size_t>(c)] = text ? reinterpret_cast<const char*>(text) : "";
  }
}

sqlite3* openRaw(benchmark::State& state, const Media& m) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((m.folder + "/Media_db.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    state.SkipWithError("raw open failed");
  }
  return db;
}

void runRawPrepared(benchmark::State& state, const Query& query) {
  const Media& m = media(static_cast<int>(state.range(0)));
  sqlite3* db = openRaw(state, m);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, query.rawSql, -1, &statement, nullptr);
  std::vector<std::string> row;
  for (auto _ : state) {
    for (size_t i = 0; i < m.payloads.size(); ++i) {
      query.bind(statement, m, i);
      if (sqlite3_step(statement) != SQLITE_ROW) state.SkipWithError("raw query failed");
      copyRow(statement, &row);
      benchmark::DoNotOptimize(row.data());
      sqlite3_reset(statement);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  finish(state, m.payloads.size());
}

void runRawCompiled(benchmark::State& state, const Query& query) {
  const Media& m = media(static_cast<int>(state.range(0)));
  sqlite3* db = openRaw(state, m);
  std::vector<std::string> row;
  for (auto _ : state) {
    for (size_t i = 0; i < m.payloads.size(); ++i) {
      char* sql = query.format(query.rawFormat, m, i);
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
      sqlite3_free(sql);
      if (sqlite3_step(statement) != SQLITE_ROW) state.SkipWithError("raw query failed");
      copyRow(statement, &row);
      benchmark::DoNotOptimize(row.data());
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
  finish(state, m.payloads.size());
}

void BM_PayloadRecord_Layer(benchmark::State& s) { runLayer(s, kPayloadRecord); }
void BM_PayloadRecord_RawPrepared(benchmark::State& s) { runRawPrepared(s, kPayloadRecord); }
void BM_PayloadRecord_RawCompiled(benchmark::State& s) { runRawCompiled(s, kPayloadRecord); }
void BM_PayloadData_Layer(benchmark::State& s) { runLayer(s, kPayloadData); }
void BM_PayloadData_RawPrepared(benchmark::State& s) { runRawPrepared(s, kPayloadData); }
void BM_PayloadData_RawCompiled(benchmark::State& s) { runRawCompiled(s, kPayloadData); }
void BM_Eula_Layer(benchmark::State& s) { runLayer(s, kEula); }
void BM_Eula_RawPrepared(benchmark::State& s) { runRawPrepared(s, kEula); }
void BM_Eula_RawCompiled(benchmark::State& s) { runRawCompiled(s, kEula); }

#define NAX_MEDIA_BENCH(name) \
  BENCHMARK(name)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Complexity(benchmark::oN)

NAX_MEDIA_BENCH(BM_PayloadRecord_Layer);
NAX_MEDIA_BENCH(BM_PayloadRecord_RawPrepared);
NAX_MEDIA_BENCH(BM_PayloadRecord_RawCompiled);
NAX_MEDIA_BENCH(BM_PayloadData_Layer);
NAX_MEDIA_BENCH(BM_PayloadData_RawPrepared);
NAX_MEDIA_BENCH(BM_PayloadData_RawCompiled);
NAX_MEDIA_BENCH(BM_Eula_Layer);
NAX_MEDIA_BENCH(BM_Eula_RawPrepared);
NAX_MEDIA_BENCH(BM_Eula_RawCompiled);

}  // namespace
