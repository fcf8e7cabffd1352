/*
 * Checks who counts as an administrator: a user whose first 16 groups include id 80 or a group
 * named exactly "admin". The rule is tested on made-up group lists with a lookup that reads from a
 * map, so it needs no particular accounts. The functions that read the real group database are
 * tested apart, with entries found on Debian-like systems.
 */
#include "utils/admin_user.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/user_groups.h"

namespace {

// Stands in for the system's group database, which a test cannot change.
GroupNameLookup lookupIn(const std::map<unsigned, std::string>& records) {
  // The map is captured by value, so the lookup stays valid after its argument is gone. A miss
  // leaves *name untouched, as groupNameById does.
  return [records](unsigned gid, std::string* name) {
    auto found = records.find(gid);
    if (found == records.end()) return false;
    *name = found->second;
    return true;
  };
}

// Ids from 1000 up are neither 80 nor in the records, so they only take up places:
// with(filler(15), 80) puts 80 in 16th place, which still counts, and filler(16) pushes it to the
// 17th.
std::vector<unsigned> filler(unsigned count) {
  std::vector<unsigned> groups;
  for (unsigned i = 0; i < count; ++i) groups.push_back(1000 + i);
  return groups;
}

std::vector<unsigned> with(std::vector<unsigned> groups, unsigned last) {
  groups.push_back(last);
  return groups;
}

TEST(AdminUserTest, GroupListRule) {
  const std::map<unsigned, std::string> records = {
      {20, "staff"}, {501, "admin"}, {502, "Admin"}, {503, "admins"}, {80, "wheel-like"},
  };
  struct Case {
    const char* what;
    std::vector<unsigned> groups;
    std::map<unsigned, std::string> records;
    bool admin;
  } cases[] = {
      {"id 80 without a record", {20, 80}, {{20, "staff"}}, true},
      {"id 80 under another name", {80}, records, true},
      {"named admin under another id", {20, 501}, records, true},
      {"name compared case-sensitively", {20, 502}, records, false},
      {"name compared whole", {20, 503}, records, false},
      {"neither", {20, 1000, 1001}, records, false},
      {"no groups", {}, records, false},
      {"id 80 as 16th group", with(filler(15), 80), records, true},
      {"admin as 16th group", with(filler(15), 501), records, true},
      {"id 80 as 17th group", with(filler(16), 80), records, false},
      {"admin as 17th group", with(filler(16), 501), records, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utilIsAdminGroupList(c.groups, lookupIn(c.records)), c.admin) << c.what;
  }
  // Without a lookup, id 80 still counts, but 501 cannot be matched by name.
  EXPECT_TRUE(utilIsAdminGroupList({80}, GroupNameLookup()));
  EXPECT_FALSE(utilIsAdminGroupList({501}, GroupNameLookup()));
}

TEST(AdminUserTest, SystemGroupDatabase) {
  // Every Debian-like system has the root user and group 0.
  std::vector<platform::GroupId> rootGroups = platform::groupListOf("root", 0, 16);
  ASSERT_FALSE(rootGroups.empty());
  EXPECT_EQ(rootGroups.front(), 0u);
  EXPECT_LE(platform::groupListOf("root", 0, 1).size(), 1u);
  EXPECT_TRUE(platform::groupListOf("root", 0, 0).empty());
  // An unknown user still gets the primary group that was passed in.
  EXPECT_EQ(platform::groupListOf("no-such-user-naxtest", 4242, 16),
            std::vector<platform::GroupId>{4242});

  std::string name;
  ASSERT_TRUE(platform::groupNameById(0, &name));
  EXPECT_EQ(name, "root");
  name = "untouched";
  EXPECT_FALSE(platform::groupNameById(4000000000u, &name));
  EXPECT_EQ(name, "untouched");
}

TEST(AdminUserTest, ProcessWithoutLoginNameIsNoAdministrator) {
  std::string login;
  if (platform::loginName(&login)) GTEST_SKIP() << "this process has a login name: " << login;
  EXPECT_FALSE(utilIsAdminUser());
}

}  // namespace
