// nax_getPayloadsInfo and the base64 decoder, each beside the raw work it
// cannot avoid:
//   GetPayloadsInfo/1000        - nax_getPayloadsInfo through processMessage on a
//                                 media whose product has 1,000 payloads with
//                                 three icons each, with a machine payload
//                                 database: per payload its record, install
//                                 state, two language values, three icons
//                                 decoded into three new files, its dependency
//                                 rows, its dependents and its upgrade and
//                                 conflict targets; the reply built and
//                                 serialised;
//   RawPayloadsInfoWork/1000    - the same rows through the same queries
//                                 (prepared once, re-bound per payload), a
//                                 plain RFC 4648 decode and one plain file
//                                 write (open, write, close) per icon;
//   RawPayloadsInfoDurable/1000 - the same, each icon written as the library
//                                 writes every file that outlives the session
//                                 (a file beside it, fsync, rename, fsync of
//                                 the folder), to show what the flushes would
//                                 cost; the icons go with the session's
//                                 temporary folder, so the library writes
//                                 them atomically but without the flushes;
//   DecodeBase64/1048576        - utilDecodeBase64 on 1 MiB of base64 text;
//   PlainTableDecode/1048576    - a plain, strict table decoder on the same text.
// The session owns every text it hands out and every call writes 3,000 new
// files, so the session is restarted (endApplet removing the temporary
// folder) outside the timed region after every call; the baselines remove
// their folder outside the timed region too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "frame/host_interface.h"
#include "sample_media/sample_media.h"
#include "support/bench_env.h"
#include "support/command_document.h"
#include "utils/base64.h"

namespace {

using naxbench::commandDocument;
using naxbench::sendIgnoringReply;

constexpr const char* kBenchProduct = "{BENCH-SUITE-1.0}";
constexpr const char* kIconTypes[] = {"ProductIcon", "ProductIcon16", "ProductIcon24"};

// The large media with icons and the sample machine, made once.
const std::string& mediaWithIcons(int payloads) {
  static std::string folder;
  if (folder.empty()) {
    folder = naxbench::sandboxDir() + "/icon-media";
    std::string error;
    if (!naxsample::writeMedia(folder, naxsample::manyPayloadsMedia(payloads, true), &error) ||
        !naxsample::writeMachine(naxsample::sampleMachine(), &error)) {
      folder.clear();
    }
  }
  return folder;
}

void BM_GetPayloadsInfo(benchmark::State& state) {
  const std::string& media = mediaWithIcons(static_cast<int>(state.range(0)));
  if (media.empty()) {
    state.SkipWithError("cannot build the media");
    return;
  }
  initializeApplet(nullptr, nullptr);
  const std::string start = commandDocument(
      "startApplet", "<naxargs><mode>Install</mode><media_path>" + media + "</media_path></naxargs>");
  const std::string end = commandDocument("endApplet", "");
  const std::string info = commandDocument("nax_getPayloadsInfo", "");
  sendIgnoringReply(start);
  std::size_t replyBytes = 0;
  for (auto _ : state) {
    char* reply = processMessage(info.c_str());
    replyBytes = std::char_traits<char>::length(reply);
    freeMemory(reply);
    state.PauseTiming();
    sendIgnoringReply(end);
    sendIgnoringReply(start);
    state.ResumeTiming();
  }
  sendIgnoringReply(end);
  finalizeApplet();
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetPayloadsInfo)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- The raw work. ----

// RFC 4648 without extensions: four alphabet characters give three bytes,
// "=" ends the text; anything else is an error.
class PlainDecoder {
 public:
  PlainDecoder() {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int& v : table_) v = -1;
    for (int i = 0; i < 64; ++i) table_[static_cast<unsigned char>(alphabet[i])] = i;
  }
  bool decode(const char* text, std::size_t length, std::string* out) const {
    out->clear();
    out->reserve(length / 4 * 3);
    if (length % 4 != 0) return false;
    for (std::size_t at = 0; at < length; at += 4) {
      int a = table_[static_cast<unsigned char>(text[at])];
      int b = table_[static_cast<unsigned char>(text[at + 1])];
      bool last = at + 4 == length;
      int c = last && text[at + 2] == '=' ? 0 : table_[static_cast<unsigned char>(text[at + 2])];
      int d = last && text[at + 3] == '=' ? 0 : table_[static_cast<unsigned char>(text[at + 3])];
      if ((a | b | c | d) < 0) return false;
      unsigned value = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
      out->push_back(static_cast<char>(value >> 16));
      if (!last || text[at + 2] != '=') out->push_back(static_cast<char>((value >> 8) & 0xFF));
      if (!last || text[at + 3] != '=') out->push_back(static_cast<char>(value & 0xFF));
    }
    return true;
  }

 private:
  int table_[256];
};

// One prepared statement, re-bound with text parameters for every call.
class Query {
 public:
  Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Query() { sqlite3_finalize(statement_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  // Runs the query; every cell of every row goes to *cells.
  void run(std::initializer_list<const char*> texts, std::vector<std::string>* cells,
           int number = -1) {
    sqlite3_reset(statement_);
    int index = 1;
    for (const char* text : texts) sqlite3_bind_text(statement_, index++, text, -1, SQLITE_STATIC);
    if (number >= 0) sqlite3_bind_int(statement_, index, number);
    while (sqlite3_step(statement_) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(statement_); ++column) {
        const unsigned char* cell = sqlite3_column_text(statement_, column);
        cells->emplace_back(cell != nullptr ? reinterpret_cast<const char*>(cell) : "");
      }
    }
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The library's durable write, for files that outlive the session: a file
// beside the target, flushed, renamed onto it, the folder flushed.
void writeDurably(const std::string& folder, const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return;
  benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  fchmod(fd, 0644);
  fsync(fd);
  ::close(fd);
  rename(temporary.c_str(), path.c_str());
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
}

void writePlainly(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}

void rawPayloadsInfoWork(benchmark::State& state, bool durable) {
  const std::string& media = mediaWithIcons(static_cast<int>(state.range(0)));
  std::string pdbPath;
  sqlite3* mdb = nullptr;
  sqlite3* pdb = nullptr;
  if (media.empty() || !naxsample::machinePayloadDatabasePath(&pdbPath) ||
      sqlite3_open_v2((media + "/Media_db.db").c_str(), &mdb, SQLITE_OPEN_READONLY, nullptr) !=
          SQLITE_OK ||
      sqlite3_open_v2(pdbPath.c_str(), &pdb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(mdb);
    sqlite3_close(pdb);
    state.SkipWithError("cannot open the databases");
    return;
  }
  {
    Query list(mdb, "SELECT PayloadID FROM SuitePayloads WHERE ProductID = ?1");
    Query record(mdb,
                 "SELECT PayloadID, payload_name, payload_family, payload_version, payload_type "
                 "FROM Payloads WHERE PayloadID = ?1");
    Query branding(mdb,
                   "SELECT resource_data FROM Branding WHERE ProductID = ?1 AND resource_type = ?2");
    Query dependencies(mdb,
                       "SELECT PayloadID, PayloadIDb, product_family, product_name, version, type "
                       "FROM DependencyData WHERE PayloadID = ?1");
    Query targets(mdb,
                  "SELECT DISTINCT PayloadIDb FROM DependencyData WHERE type == ?1 and PayloadID = "
                  "?2");
    Query installState(pdb, "SELECT installState FROM payloads WHERE payloadID = ?1");
    Query payloadData(pdb,
                      "SELECT value FROM payload_data WHERE payloadID = ?1 AND domain = 0 AND key "
                      "= ?2");
    Query dependents(pdb, "SELECT payloadID FROM dependencies WHERE payloadIDb = ?1 AND type = ?2");
    const PlainDecoder decoder;
    const std::string folder = naxbench::sandboxDir() + "/raw-icons";
    std::vector<std::string> ids;
    std::vector<std::string> cells;
    std::string bytes;
    int file = 0;
    for (auto _ : state) {
      state.PauseTiming();
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      std::filesystem::create_directories(folder, ec);
      state.ResumeTiming();
      ids.clear();
      list.run({kBenchProduct}, &ids);
      for (const std::string& id : ids) {
        cells.clear();
        record.run({id.c_str()}, &cells);
        installState.run({id.c_str()}, &cells);
        payloadData.run({id.c_str(), "installLanguage"}, &cells);
        payloadData.run({id.c_str(), "installedLanguages"}, &cells);
        for (const char* type : kIconTypes) {
          std::vector<std::string> icon;
          branding.run({id.c_str(), type}, &icon);
          if (icon.empty() || !decoder.decode(icon[0].data(), icon[0].size(), &bytes)) continue;
          const std::string path = folder + "/" + std::to_string(file++);
          if (durable) {
            writeDurably(folder, path, bytes);
          } else {
            writePlainly(path, bytes);
          }
        }
        dependencies.run({id.c_str()}, &cells);
        dependents.run({id.c_str()}, &cells, 1);
        targets.run({"upgrade", id.c_str()}, &cells);
        targets.run({"conflict", id.c_str()}, &cells);
        benchmark::DoNotOptimize(cells.data());
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  sqlite3_close(mdb);
  sqlite3_close(pdb);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawPayloadsInfoWork(benchmark::State& state) { rawPayloadsInfoWork(state, false); }
BENCHMARK(BM_RawPayloadsInfoWork)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RawPayloadsInfoDurable(benchmark::State& state) { rawPayloadsInfoWork(state, true); }
BENCHMARK(BM_RawPayloadsInfoDurable)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- The decoder. ----

const std::string& base64Text(std::size_t size) {
  static std::string text;
  if (text.empty()) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(4648);
    text.resize(size);
    for (char& c : text) c = alphabet[random() % 64];
  }
  return text;
}

void BM_DecodeBase64(benchmark::State& state) {
  const std::string& text = base64Text(static_cast<std::size_t>(state.range(0)));
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    bool ok = false;
    utilDecodeBase64(text.data(), text.data() + text.size(), &bytes, &ok);
    benchmark::DoNotOptimize(bytes.data());
    if (!ok) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeBase64)->Arg(1 << 20);

void BM_PlainTableDecode(benchmark::State& state) {
  const std::string& text = base64Text(static_cast<std::size_t>(state.range(0)));
  const PlainDecoder decoder;
  std::string bytes;
  for (auto _ : state) {
    if (!decoder.decode(text.data(), text.size(), &bytes)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainTableDecode)->Arg(1 << 20);

}  // namespace
