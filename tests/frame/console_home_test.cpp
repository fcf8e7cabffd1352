/*
 * Checks which home folder is found for the effective user and for the console user, and when the
 * ownership of a file is handed over to the console user. The fixture swaps the platform's
 * console-user query for a fake that answers from two globals, and a test sets these through
 * console() before it calls the function under test. Several expectations depend on the account
 * that runs the tests: a handover needs root, and the cases for uid 65534 need a password entry
 * for it.
 */
#include "frame/console_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/users.h"
#include "support/test_env.h"

namespace {

// A uid far above any that a test machine hands out: no password entry.
constexpr platform::UserId kUnknownUser = 3999999;

bool g_hasConsoleUser = false;
platform::UserId g_consoleUser = 0;
// Like a real lookup that finds nobody, a false return leaves *out as it was.
bool consoleQuery(platform::UserId* out) {
  if (!g_hasConsoleUser) return false;
  *out = g_consoleUser;
  return true;
}

class ConsoleHomeTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setConsoleUserQueryForTesting(consoleQuery); }
  void TearDown() override {
    // The query and HOME belong to the whole process, so a later test would inherit them if they
    // were not put back.
    platform::setConsoleUserQueryForTesting(nullptr);
    setenv("HOME", naxtest::homeDir().c_str(), 1);
  }
  static void console(bool present, platform::UserId uid = 0) {
    g_hasConsoleUser = present;
    g_consoleUser = uid;
  }
};

TEST_F(ConsoleHomeTest, HomeFolderIsTheEffectiveUsersHome) {
  std::string home = "untouched";
  ASSERT_TRUE(utilGetHomeFolderPath(&home));
  EXPECT_EQ(home, naxtest::homeDir());

  setenv("HOME", (naxtest::homeDir() + "/").c_str(), 1);
  ASSERT_TRUE(utilGetHomeFolderPath(&home));
  EXPECT_EQ(home, naxtest::homeDir()) << "no trailing /";

  // Not absolute: the password entry of the effective user.
  std::string entry;
  ASSERT_TRUE(platform::userHomeById(geteuid(), &entry));
  setenv("HOME", "relative/home", 1);
  ASSERT_TRUE(utilGetHomeFolderPath(&home));
  EXPECT_EQ(home, entry);
}

TEST_F(ConsoleHomeTest, AHomeLongerThan1023BytesIsNotFound) {
  // The slash counts too: 1 + 1023 = 1024 bytes is refused, while 1 + 1022 = 1023 further down is
  // still accepted.
  setenv("HOME", ("/" + std::string(1023, 'h')).c_str(), 1);
  std::string home = "untouched";
  EXPECT_FALSE(utilGetHomeFolderPath(&home));
  EXPECT_FALSE(utilGetConsoleUserHomePath(&home));
  EXPECT_EQ(home, "untouched");
  setenv("HOME", ("/" + std::string(1022, 'h')).c_str(), 1);
  EXPECT_TRUE(utilGetHomeFolderPath(&home));
  EXPECT_EQ(home.size(), 1023u);
}

TEST_F(ConsoleHomeTest, ConsoleUsersHomeWithoutSwitchingTheEffectiveUser) {
  std::string nobodyHome;
  const bool haveNobody = platform::userHomeById(65534, &nobodyHome);
  struct Case {
    const char* name;
    bool present;
    platform::UserId uid;
    bool found;
    std::string expected;
  };
  const Case cases[] = {
      {"no console user", false, 0, true, naxtest::homeDir()},
      {"console user is the effective user", true, geteuid(), true, naxtest::homeDir()},
      {"another console user", true, 65534, haveNobody, nobodyHome},
      {"console user without a password entry", true, kUnknownUser, false, ""},
  };
  const uid_t before = geteuid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a password entry there is no home to compare with, and when the tests themselves run
    // as 65534 this would not be another user.
    if (c.uid == 65534 && (!haveNobody || geteuid() == 65534)) continue;
    console(c.present, c.uid);
    std::string home = "untouched";
    EXPECT_EQ(utilGetConsoleUserHomePath(&home), c.found);
    // A failed lookup must leave the caller's string alone, hence the marker text.
    EXPECT_EQ(home, c.found ? c.expected : "untouched");
    EXPECT_EQ(geteuid(), before);
  }
}

TEST_F(ConsoleHomeTest, OnlyRootHandsOverAndOnlyToAnotherConsoleUser) {
  platform::FileOwner owner{1, 1};
  if (geteuid() != 0) {
    console(true, 65534);
    EXPECT_FALSE(consoleUserHandOver(&owner));
    return;
  }
  // As root, neither a missing console user nor root itself at the console leads to a handover.
  console(false);
  EXPECT_FALSE(consoleUserHandOver(&owner));
  console(true, 0);
  EXPECT_FALSE(consoleUserHandOver(&owner));

  platform::GroupId group = 0;
  if (platform::userPrimaryGroupById(65534, &group)) {
    console(true, 65534);
    ASSERT_TRUE(consoleUserHandOver(&owner));
    EXPECT_EQ(owner.uid, 65534u);
    EXPECT_EQ(owner.gid, group);
  }
  // A missing password entry does not stop the handover: the uid is still passed on, and the group
  // is marked to stay as it is.
  console(true, kUnknownUser);
  ASSERT_TRUE(consoleUserHandOver(&owner));
  EXPECT_EQ(owner.uid, kUnknownUser);
  EXPECT_EQ(owner.gid, platform::kNoGroupChange);
}

}  // namespace
