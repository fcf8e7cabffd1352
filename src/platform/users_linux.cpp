/*
 * Answers from three sources: the process credentials, HOME with the password database behind it,
 * and systemd-logind for the session on seat0. The password-database lookups share lookUpUser, and
 * both ways to a home folder end in withoutTrailingSlashes. The one piece of shared state is the
 * atomic query, which consoleUserId consults before logind.
 */
#include "platform/users.h"

#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// The size test keeps the root folder: "/home/u//" becomes "/home/u", while "//" stops at "/"
// instead of becoming empty.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// getpwuid_r with a buffer that grows until the entry fits.
bool lookUpUser(UserId uid, passwd* entry, std::vector<char>* storage) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  storage->resize(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd* found = nullptr;
    int rc = getpwuid_r(static_cast<uid_t>(uid), entry, storage->data(), storage->size(), &found);
    // From 4096 bytes, eight doublings reach the 1 MiB bound; an ERANGE at that size falls through
    // and counts as a failed lookup.
    if (rc == ERANGE && storage->size() < (1u << 20)) {
      storage->resize(storage->size() * 2);
      continue;
    }
    // getpwuid_r returns 0 for an unknown uid too and then leaves found null, so both are tested.
    return rc == 0 && found != nullptr;
  }
}

std::atomic<ConsoleUserQuery> g_consoleUserQuery{nullptr};

}  // namespace

UserId effectiveUserId() { return static_cast<UserId>(geteuid()); }
GroupId effectiveGroupId() { return static_cast<GroupId>(getegid()); }

bool effectiveUserHome(std::string* out) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    *out = withoutTrailingSlashes(home);
    return true;
  }
  return userHomeById(effectiveUserId(), out);
}

void setConsoleUserQueryForTesting(ConsoleUserQuery query) { g_consoleUserQuery.store(query); }

bool consoleUserId(UserId* out) {
  // One load serves both the test and the call, so a concurrent store cannot slip a null in
  // between.
  if (ConsoleUserQuery query = g_consoleUserQuery.load()) return query(out);
  char* session = nullptr;
  uid_t uid = 0;
  // sd_seat_get_active fails with a negative errno when logind is not running,
  // seat0 does not exist or no session on it is active.
  int rc = sd_seat_get_active("seat0", &session, &uid);
  std::free(session);
  if (rc < 0) return false;
  *out = static_cast<UserId>(uid);
  return true;
}

bool userHomeById(UserId uid, std::string* out) {
  passwd entry{};
  // The strings of entry point into storage, which must therefore outlive the copy made of pw_dir.
  std::vector<char> storage;
  if (!lookUpUser(uid, &entry, &storage)) return false;
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return false;
  *out = withoutTrailingSlashes(entry.pw_dir);
  return true;
}

bool userPrimaryGroupById(UserId uid, GroupId* out) {
  passwd entry{};
  std::vector<char> storage;
  if (!lookUpUser(uid, &entry, &storage)) return false;
  *out = static_cast<GroupId>(entry.pw_gid);
  return true;
}

}  // namespace platform
