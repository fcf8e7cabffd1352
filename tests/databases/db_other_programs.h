// Other programs at work on a database file, for the tests of what they and
// the library's connections see of each other: the sqlite3 program run on a
// file as any program on the machine may run it, and a program that dies in
// the middle of its transaction. Header-only, free of GoogleTest; failures
// throw std::runtime_error, which a test reports as a failure.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs sql on the database at path in a child process (SQLite's default
// layer) and kills it (SIGKILL) once sql has run, so that whatever sql left
// unfinished (an open transaction, a WAL not yet checkpointed) stays as a
// crash leaves it. With "PRAGMA cache_size=1" first, the pages a transaction
// changes go into the file itself before its commit, their old content into
// a hot journal.
// REQUIRES: this process holds no connection on path (the child would share
// SQLite's view of it); no other thread runs.
inline void runAndDieMidway(const std::string& path, const std::string& sql) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    close(ready[0]);
    sqlite3* db = nullptr;
    char done = 'e';
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
      done = 'r';
    }
    if (write(ready[1], &done, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(ready[1]);
  pollfd readable{ready[0], POLLIN, 0};
  char done = 0;
  // The bound only keeps a child that went wrong from holding the test.
  if (poll(&readable, 1, 20000) != 1 || read(ready[0], &done, 1) != 1) done = 0;
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (done != 'r') throw std::runtime_error("the program did not get through: " + sql);
}

}  // namespace dbfixture
