// Lifetimes of what a session hands out: texts, lists and records stay valid
// through any number of later queries and are freed together when the session
// is closed. Under AddressSanitizer every read below is checked, and freed
// memory is poisoned, which the close test looks at; LeakSanitizer checks at
// exit that nothing was left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databases/db_fixtures.h"
#include "databases/db_result.h"
#include "databases/media_db.h"
#include "support/test_env.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature. The test is nested because a preprocessor
// without __has_feature could not parse the call on the same line as the defined() check.
#define NAX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces it with this macro. Should both branches apply, defining the same value twice is
// allowed.
#define NAX_TEST_ASAN 1
#endif
#ifdef NAX_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

std::string mediaFolder() { return naxtest::sandboxDir() + "/media"; }

// Gives each test an open session on a fresh media database of 200 payloads and two products.
// Payload i belongs to product i % 2, so each product has 100.
class DbLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    dbfixture::makeMediaDb(mediaFolder() + "/Media_db.db", 200);
    ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&handle_, mediaFolder().c_str()), 0);
  }
  void TearDown() override {
    // A test that closes the session itself must set handle_ to null, or it would be closed a
    // second time here.
    if (handle_ != nullptr) mdbCloseSession(handle_);
  }
  DBHandle* handle_ = nullptr;
};

TEST_F(DbLifetime, ResultsStayValidThroughLaterQueries) {
  char* eula = nullptr;
  char** products = nullptr;
  PayloadRecord first;
  DependencyRecord* none = nullptr;
  ASSERT_EQ(mdbGetEulaData(handle_, "PRODUCT-0", "en_US", &eula), 0);
  ASSERT_EQ(mdbGetProductIDList(handle_, &products), 0);
  ASSERT_EQ(mdbGetPayload(handle_, "{PAYLOAD-0}", &first), 0);
  // makeMediaDb adds no DependencyData rows, so every payload is without dependencies.
  EXPECT_EQ(mdbGetDependencyDataEx(handle_, "{PAYLOAD-0}", &none), kVoskErrNotFound);
  // 600 further queries, among them 200 lists of 100 payloads each. A session that reused one
  // buffer or moved its results would spoil the texts fetched before the loop.
  for (int i = 0; i < 200; ++i) {
    std::string id = dbfixture::payloadId(i);
    PayloadRecord record;
    char* size = nullptr;
    char** payloads = nullptr;
    ASSERT_EQ(mdbGetPayload(handle_, id.c_str(), &record), 0);
    ASSERT_EQ(mdbGetPayloadData(handle_, id.c_str(), 0, "installSize", &size), 0);
    ASSERT_EQ(mdbGetProductPayloads(handle_, "PRODUCT-1", &payloads), 0);
  }
  EXPECT_STREQ(eula, "EULA en PRODUCT-0");
  EXPECT_STREQ(products[0], "PRODUCT-0");
  EXPECT_STREQ(products[1], "PRODUCT-1");
  EXPECT_EQ(products[2], nullptr);
  EXPECT_STREQ(first.PayloadID, "{PAYLOAD-0}");
  EXPECT_STREQ(first.payload_version, "1.0.0");
}

TEST_F(DbLifetime, CloseFreesEveryResult) {
#ifndef NAX_TEST_ASAN
  GTEST_SKIP() << "needs AddressSanitizer to see freed memory";
#else
  char* eula = nullptr;
  char** products = nullptr;
  PayloadRecord record;
  ASSERT_EQ(mdbGetEulaData(handle_, "PRODUCT-0", "en_US", &eula), 0);
  ASSERT_EQ(mdbGetProductIDList(handle_, &products), 0);
  ASSERT_EQ(mdbGetPayload(handle_, "{PAYLOAD-3}", &record), 0);
  {
    // A second connection adds the one dependency row while the session is open. The scope closes
    // it before the session queries the row.
    dbfixture::FixtureDb db(mediaFolder() + "/Media_db.db");
    db.exec("INSERT INTO DependencyData VALUES ('{PAYLOAD-3}', 'B', 'f', 'n', 'v', 't')");
  }
  DependencyRecord* dependencies = nullptr;
  ASSERT_EQ(mdbGetDependencyDataEx(handle_, "{PAYLOAD-3}", &dependencies), 0);
  // The addresses are collected before the close, because reading products[0] or dependencies[0]
  // afterwards would itself touch freed memory.
  std::vector<const void*> blocks = {eula,
                                     products,
                                     products[0],
                                     record.PayloadID,
                                     record.payload_type,
                                     dependencies,
                                     dependencies[0].PayloadIDb};
  // Checked before the close as well, so that the poison found later can only come from closing
  // the session.
  for (const void* block : blocks) EXPECT_FALSE(__asan_address_is_poisoned(block));
  ASSERT_EQ(mdbCloseSession(handle_), 0);
  handle_ = nullptr;
  // AddressSanitizer holds freed blocks in quarantine for a while, so their addresses stay
  // poisoned. The call looks only at the sanitizer's own records and does not read the block.
  for (const void* block : blocks) EXPECT_TRUE(__asan_address_is_poisoned(block));
  // The shared empty text and list are static: never freed.
  char** empty = nullptr;
  DBHandle* other = nullptr;
  ASSERT_EQ(mdbOpenSessionWithMediaDBFolderPath(&other, mediaFolder().c_str()), 0);
  EXPECT_EQ(mdbGetProductPayloads(other, "NONE", &empty), kVoskErrNotFound);
  mdbCloseSession(other);
  EXPECT_FALSE(__asan_address_is_poisoned(empty));
  EXPECT_EQ(empty[0], nullptr);
#endif
}

}  // namespace
