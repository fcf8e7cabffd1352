// Fixture builders for the installer-database tests and benchmarks: real
// SQLite files made with a connection of the fixture's own, in the sandbox's
// machine root. Header-only, free of GoogleTest; failures throw
// std::runtime_error, which a test reports as a failure.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "databases/db_schema.h"

namespace dbfixture {

// The installer databases' folder below the sandbox's machine root.
inline std::string orvexDir() {
  const char* root = std::getenv("NAXNATIVE_ROOT");
  return std::string(root != nullptr ? root : "") + "/Library/Application Support/Orvex";
}
inline std::string voskDir() { return orvexDir() + "/vosk"; }
inline std::string voskPath() { return voskDir() + "/vosk.db"; }
inline std::string backupPath() { return orvexDir() + "/backup/vosk.db"; }
inline std::string pdbPath() { return voskDir() + "/pdb.db"; }
inline std::string qmrDir() { return orvexDir() + "/Orvex QMR"; }
inline std::string qmrPath() { return qmrDir() + "/qmr.db"; }
inline std::string cacheDir() { return qmrDir() + "/cache"; }
inline std::string cachePath() { return cacheDir() + "/cache.db"; }
inline std::string installedMediaPath() { return voskDir() + "/Media_db.db"; }

inline void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  makeDirs(std::filesystem::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A connection of the fixture's own (not the layer's), closed by the
// destructor.
class FixtureDb {
 public:
  explicit FixtureDb(const std::string& path) {
    makeDirs(std::filesystem::path(path).parent_path().string());
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      std::string message = sqlite3_errmsg(db_);
      sqlite3_close(db_);
      throw std::runtime_error("fixture open " + path + ": " + message);
    }
  }
  ~FixtureDb() { sqlite3_close(db_); }
  FixtureDb(const FixtureDb&) = delete;
  FixtureDb& operator=(const FixtureDb&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("fixture sql: " + message + " in: " + sql);
    }
  }
  // Runs the statements of the steps 1..steps of lists, each in a transaction.
  void applySteps(SchemaLists lists, int steps) {
    for (int step = 0; step < steps; ++step) {
      exec("BEGIN");
      for (SchemaStatementList s = lists[step]; *s != nullptr; ++s) exec(*s);
      exec("COMMIT");
    }
  }
  // The first column of every row, NULL as "<null>", joined with "|".
  std::string column(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("fixture query: ") + sqlite3_errmsg(db_));
    }
    std::string out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!out.empty()) out += "|";
      const unsigned char* text = sqlite3_column_text(statement, 0);
      out += text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
    }
    sqlite3_finalize(statement);
    return out;
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A database made with the first `steps` steps of lists.
inline void makeDatabase(const std::string& path, SchemaLists lists, int steps) {
  FixtureDb db(path);
  db.applySteps(lists, steps);
}

// The stored schema rows, "version/compatibility".
inline std::string storedVersions(const std::string& path) {
  FixtureDb db(path);
  return db.column("SELECT value FROM qmr_meta WHERE key = 'schema_version'") + "/" +
         db.column("SELECT value FROM qmr_meta WHERE key = 'schema_compatibility_version'");
}

// The media database's tables as the queries read them; the authoring tools
// make the real ones, these carry keys as a real media database would.
inline const char* const kMediaFixtureSchema =
    "CREATE TABLE Suites (ProductID TEXT, name TEXT);"
    "CREATE TABLE Payloads (PayloadID TEXT PRIMARY KEY, payload_name TEXT, payload_family TEXT,"
    " payload_version TEXT, payload_type TEXT);"
    "CREATE TABLE PayloadData (PayloadID TEXT, domain INTEGER, key TEXT, value TEXT,"
    " PRIMARY KEY (PayloadID, domain, key));"
    "CREATE TABLE Branding (ProductID TEXT, resource_type TEXT, resource_data TEXT,"
    " PRIMARY KEY (ProductID, resource_type));"
    "CREATE TABLE EULA_Files (productID TEXT, langCode TEXT, eula TEXT,"
    " PRIMARY KEY (productID, langCode));"
    "CREATE TABLE SuitePayloads (ProductID TEXT, PayloadID TEXT, PRIMARY KEY (ProductID, "
    "PayloadID));"
    "CREATE TABLE DependencyData (PayloadID TEXT, PayloadIDb TEXT, product_family TEXT,"
    " product_name TEXT, version TEXT, type TEXT);"
    "CREATE INDEX DependencyByPayload ON DependencyData (PayloadID);";

// Writes text as folder/name, the file 0600 in a folder of mode 0700, so that
// only its owner (root, when the tests run as root) could delete it; its
// path.
inline std::string writePrivateFile(const std::string& folder, const std::string& name,
                                    const std::string& text) {
  makeDirs(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const std::string path = folder + "/" + name;
  writeBytes(path, text);
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

// The bytes of a rollback journal that SQLite takes as hot beside a database
// of pageCount pages: a valid header without page records, then a
// super-journal pointer naming superJournal, as a commit across several
// databases leaves it when it dies. Playing it back changes no page; SQLite
// then reads the file it names as the super-journal and deletes it.
inline std::string hotJournalNaming(const std::string& superJournal, std::uint32_t pageCount,
                                    std::uint32_t pageSize = 4096) {
  static const char kMagic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};
  constexpr std::uint32_t kSectorSize = 512;
  constexpr std::uint32_t kLockBytePage = 0x40000000u;  // the page holding the lock bytes
  auto bigEndian = [](std::string* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
  };
  std::string journal(kMagic, sizeof kMagic);
  bigEndian(&journal, 0);          // page records
  bigEndian(&journal, 0x5eed);     // checksum nonce
  bigEndian(&journal, pageCount);  // the database's size before the transaction
  bigEndian(&journal, kSectorSize);
  bigEndian(&journal, pageSize);
  journal.resize(kSectorSize, '\0');
  bigEndian(&journal, kLockBytePage / pageSize + 1);
  journal += superJournal;
  std::uint32_t checksum = 0;
  for (char c : superJournal) checksum += static_cast<std::uint32_t>(static_cast<signed char>(c));
  bigEndian(&journal, static_cast<std::uint32_t>(superJournal.size()));
  bigEndian(&journal, checksum);
  journal.append(kMagic, sizeof kMagic);
  return journal;
}

// The page count of a database file of 4096-byte pages, read from its size
// (no connection is opened, so nothing beside it is looked at).
inline std::uint32_t pageCountOf(const std::string& path) {
  return static_cast<std::uint32_t>(std::filesystem::file_size(path) / 4096);
}

inline std::string payloadId(int i) { return "{PAYLOAD-" + std::to_string(i) + "}"; }
inline std::string productId(int i) { return "PRODUCT-" + std::to_string(i); }

// A media database with `payloads` payloads spread over `products` products:
// for each payload a Payloads row, PayloadData (domain 0) "installSize", and
// its SuitePayloads row; for each product a Suites row, EULA texts in en_US and
// de_DE and a Branding "logo".
inline void makeMediaDb(const std::string& path, int payloads, int products = 2) {
  FixtureDb db(path);
  db.exec(kMediaFixtureSchema);
  db.exec("BEGIN");
  for (int p = 0; p < products; ++p) {
    std::string product = productId(p);
    db.exec("INSERT INTO Suites VALUES ('" + product + "', 'Suite " + std::to_string(p) + "')");
    db.exec("INSERT INTO EULA_Files VALUES ('" + product + "', 'en_US', 'EULA en " + product +
            "')");
    db.exec("INSERT INTO EULA_Files VALUES ('" + product + "', 'de_DE', 'EULA de " + product +
            "')");
    db.exec("INSERT INTO Branding VALUES ('" + product + "', 'logo', 'LOGO-" + product + "')");
  }
  for (int i = 0; i < payloads; ++i) {
    std::string id = payloadId(i);
    db.exec("INSERT INTO Payloads VALUES ('" + id + "', 'Payload " + std::to_string(i) +
            "', 'Family', '1.0." + std::to_string(i) + "', 'core')");
    db.exec("INSERT INTO PayloadData VALUES ('" + id + "', 0, 'installSize', '" +
            std::to_string(1000 + i) + "')");
    db.exec("INSERT INTO SuitePayloads VALUES ('" + productId(i % products) + "', '" + id + "')");
  }
  db.exec("COMMIT");
}

}  // namespace dbfixture
