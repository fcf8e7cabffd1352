// Other programs at work on a database file, for the tests of what they and
// the library's connections see of each other: the sqlite3 program run on a
// file as any program on the machine may run it. Header-only, free of
// GoogleTest; failures throw std::runtime_error, which a test reports as a
// failure.
#pragma once

#include <stdexcept>
#include <string>

#include "support/child_process.h"

namespace dbfixture {

// Runs sql with the sqlite3 program on the database at path (one process,
// which opens the file, runs every statement and ends): its exit code and
// everything it printed, standard error included.
inline naxtest::ShellResult runSqliteProgram(const std::string& path, const std::string& sql) {
  naxtest::ShellResult result = naxtest::runShell(
      "sqlite3 -batch -bail " + naxtest::shellQuoted(path) + " " + naxtest::shellQuoted(sql) +
      " 2>&1 </dev/null");
  if (result.exitCode == 127) throw std::runtime_error("the sqlite3 program is not installed");
  return result;
}

}  // namespace dbfixture
