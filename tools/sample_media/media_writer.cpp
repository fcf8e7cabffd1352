// Media_db.db and setup.xml of a media folder.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "sample_media/sample_media.h"
#include "sample_media/sqlite_writer.h"

namespace naxsample {

// Every column the installer's queries read, with the keys a media database
// carries; the rest of a real media database is not needed here.
const char* const kMediaTableStatements[] = {
    "CREATE TABLE Suites (ProductID TEXT NOT NULL)",
    "CREATE TABLE Payloads (PayloadID TEXT NOT NULL PRIMARY KEY, payload_name TEXT, "
    "payload_family TEXT, payload_version TEXT, payload_type TEXT)",
    // No key: the payloads of a product come back in the order they were
    // written.
    "CREATE TABLE SuitePayloads (ProductID TEXT NOT NULL, PayloadID TEXT NOT NULL)",
    "CREATE TABLE PayloadData (PayloadID TEXT NOT NULL, domain INTEGER NOT NULL, "
    "key TEXT NOT NULL, value TEXT, PRIMARY KEY (PayloadID, domain, key))",
    "CREATE TABLE EULA_Files (productID TEXT NOT NULL, langCode TEXT NOT NULL, eula TEXT, "
    "PRIMARY KEY (productID, langCode))",
    "CREATE TABLE Branding (ProductID TEXT NOT NULL, resource_type TEXT NOT NULL, "
    "resource_data TEXT, PRIMARY KEY (ProductID, resource_type))",
    "CREATE TABLE DependencyData (PayloadID TEXT NOT NULL, PayloadIDb TEXT NOT NULL, "
    "product_family TEXT, product_name TEXT, version TEXT, type TEXT)",
    nullptr,
};

namespace {

// Each step is chained through ok, so after the first failure no later statement runs and
// db.error() still holds the first reason. COMMIT is then skipped, and closing the connection
// rolls the open transaction back, so no half-filled tables remain.
bool writeMediaDatabase(const std::string& path, const MediaContent& content, std::string* error) {
  // A failed open is not reported at this point: the first exec returns false because of it, and
  // the loops below pass without inserting.
  SqliteWriter db(path);
  bool ok = db.exec("BEGIN") && db.execAll(kMediaTableStatements);
  for (const std::string& product : content.products) {
    ok = ok && db.insert("INSERT INTO Suites VALUES (?)", {product});
  }
  for (const MediaPayload& p : content.payloads) {
    // No column list is given, so the values must follow the column order of the CREATE TABLE
    // statement. A repeated payloadID breaks the primary key and fails the whole write.
    ok = ok && db.insert("INSERT INTO Payloads VALUES (?, ?, ?, ?, ?)",
                         {p.payloadID, cellValue(p.name), cellValue(p.family),
                          cellValue(p.version), cellValue(p.type)});
  }
  for (const MediaSuitePayload& s : content.suitePayloads) {
    ok = ok && db.insert("INSERT INTO SuitePayloads VALUES (?, ?)", {s.productID, s.payloadID});
  }
  for (const MediaPayloadData& d : content.payloadData) {
    ok = ok && db.insert("INSERT INTO PayloadData VALUES (?, ?, ?, ?)",
                         {d.payloadID, static_cast<long long>(d.domain), d.key,
                          cellValue(d.value)});
  }
  for (const MediaEula& e : content.eulas) {
    ok = ok && db.insert("INSERT INTO EULA_Files VALUES (?, ?, ?)",
                         {e.productID, e.language, cellValue(e.text)});
  }
  for (const MediaBranding& b : content.branding) {
    // productID also takes payload ids: sampleMedia stores the payload icons that way.
    ok = ok && db.insert("INSERT INTO Branding VALUES (?, ?, ?)",
                         {b.productID, b.resourceType, cellValue(b.data)});
  }
  for (const MediaDependency& d : content.dependencies) {
    ok = ok && db.insert("INSERT INTO DependencyData VALUES (?, ?, ?, ?, ?, ?)",
                         {d.payloadID, d.payloadIDb, cellValue(d.productFamily),
                          cellValue(d.productName), cellValue(d.version), cellValue(d.type)});
  }
  ok = ok && db.exec("COMMIT");
  if (!ok) *error = db.error();
  return ok;
}

// Binary mode keeps the newlines just as they are in text. The stream is closed before it is
// tested, since a write error may show up only when the buffer is flushed.
bool writeTextFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace

bool writeTree(const std::string& root, const std::vector<TreeEntry>& entries,
               std::string* error) {
  for (const TreeEntry& entry : entries) {
    // entry.path must be relative: joining an absolute path would drop root.
    const std::filesystem::path path = std::filesystem::path(root) / entry.path;
    // With text only the parent is made: "KT9/payloads/setup.xml" gives the folder
    // root/KT9/payloads. Without text the whole path is the folder. An empty string still counts
    // as text and gives an empty file.
    const std::filesystem::path folder = entry.text ? path.parent_path() : path;
    std::error_code ec;
    // A folder that already exists is no error but makes the call return false, so ec is tested
    // instead of the result.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      *error = "cannot make " + folder.string() + ": " + ec.message();
      return false;
    }
    if (entry.text && !writeTextFile(path.string(), *entry.text, error)) return false;
  }
  return true;
}

bool writeMedia(const std::string& folder, const MediaContent& content, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    *error = "cannot make " + folder + ": " + ec.message();
    return false;
  }
  if (!writeMediaDatabase(folder + "/Media_db.db", content, error)) return false;
  // The tree goes in before setup.xml, so the manifest step below has the last word on a root
  // entry of that name.
  if (!writeTree(folder, content.legacyTree, error)) return false;
  std::string manifest = folder + "/setup.xml";
  if (!content.setupManifest) {
    // Drops the setup.xml of an earlier run, which would otherwise make this media look as if it
    // had a manifest.
    std::filesystem::remove(manifest, ec);
    return true;
  }
  return writeTextFile(manifest, *content.setupManifest, error);
}

}  // namespace naxsample
