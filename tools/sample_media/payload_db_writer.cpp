// The machine's payload database, made with the installer's own schema.
#include "databases/payload_schema.h"
#include "sample_media/sample_media.h"
#include "sample_media/sqlite_writer.h"
#include "utils/special_folder_paths.h"

namespace naxsample {

namespace {

// The integer counterpart of cellValue: no value becomes SQL NULL, while 0 stays the number 0.
BoundValue optionalNumber(const std::optional<long long>& number) {
  if (!number) return std::monostate{};
  return *number;
}

}  // namespace

bool writePayloadDatabase(const std::string& path, const MachineContent& content,
                          std::string* error) {
  SqliteWriter db(path);
  bool ok = db.exec("BEGIN") && db.execAll(kPayloadSchemaStep1);
  // Payload rows go in first because the dependency and data rows below carry a payloadID that
  // must be among them.
  for (const InstalledPayload& p : content.payloads) {
    // The seven values are positional and must follow the column order of the schema's payloads
    // table. A payload without an installTime gets NULL there.
    ok = ok && db.insert("INSERT INTO payloads VALUES (?, ?, ?, ?, ?, ?, ?)",
                         {p.payloadID, cellValue(p.productFamily), cellValue(p.productName),
                          cellValue(p.version), cellValue(p.signature),
                          static_cast<long long>(p.installState), optionalNumber(p.installTime)});
  }
  for (const InstalledDependency& d : content.dependencies) {
    ok = ok && db.insert("INSERT INTO dependencies VALUES (?, ?, ?)",
                         {d.payloadID, d.payloadIDb, static_cast<long long>(d.type)});
  }
  for (const InstalledPayloadData& d : content.payloadData) {
    ok = ok && db.insert("INSERT INTO payload_data VALUES (?, ?, ?, ?)",
                         {d.payloadID, d.domain, d.key, cellValue(d.value)});
  }
  for (const UserAction& a : content.userActions) {
    ok = ok && db.insert("INSERT INTO user_actions VALUES (?, ?, ?)",
                         {a.productID, cellValue(a.actor), a.time});
  }
  // Nothing is kept unless every row above went in.
  ok = ok && db.exec("COMMIT");
  if (!ok) *error = db.error();
  return ok;
}

// Changes *path only on success. The vosk folder is not made by this function; SqliteWriter makes
// a missing parent when writePayloadDatabase is given this path.
bool machinePayloadDatabasePath(std::string* path) {
  std::string orvex;
  if (!utilGetOrvexCommonPath(&orvex)) return false;
  *path = orvex + "/vosk/pdb.db";
  return true;
}

}  // namespace naxsample
