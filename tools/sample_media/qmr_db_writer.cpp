// The machine's QMR database, made with the installer's own schema.
#include "databases/qmr_db.h"
#include "databases/qmr_schema.h"
#include "platform/special_folders.h"
#include "sample_media/sample_media.h"
#include "sample_media/sqlite_writer.h"
#include "utils/special_folder_paths.h"

namespace naxsample {

bool writeQmrDatabase(const std::string& path, const QmrContent& content, std::string* error) {
  SqliteWriter db(path);
  bool ok = db.exec("BEGIN") && db.execAll(kQmrSchemaStep1);
  for (const QmrDomainData& d : content.domainData) {
    ok = ok && db.insert("INSERT INTO domain_data VALUES (?, ?, ?, ?)",
                         {d.domain, d.subDomain, d.key, cellValue(d.value)});
  }
  ok = ok && db.exec("COMMIT");
  if (!ok) *error = db.error();
  return ok;
}

bool machineQmrDatabasePath(std::string* path) {
  std::string orvex;
  if (!utilGetOrvexCommonPath(&orvex)) return false;
  const std::string folder = platform::joinPath(orvex, kQmrFolderName);
  // The installer programs that write qmr.db make its cache folder, open to
  // every user, beside it; a reader that is not root could not.
  if (!platform::makeFolders(platform::joinPath(folder, kQmrCacheFolderName), 01777)) return false;
  *path = platform::joinPath(folder, kQmrFileName);
  return true;
}

}  // namespace naxsample
