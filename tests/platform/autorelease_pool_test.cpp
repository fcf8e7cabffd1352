/*
 * Checks the autorelease pools through a release function that frees nothing and only records
 * names, so the order and the moment of release can be compared as lists of strings. A
 * thread-local pointer says which list receives the names: the fixture aims it at its own vector
 * for the length of a test, and a test that starts a second thread aims that thread's copy at
 * another vector. The pooled objects are locals or one static, and releasing reads their names, so
 * a pool has to be drained while they still exist.
 */
#include "platform/autorelease_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Every release lands here, tagged with the object's name, in release order.
thread_local std::vector<std::string>* t_released = nullptr;

struct Named {
  std::string name;
};

// The cast is unchecked, so only a Named may be registered with this function. The name is copied,
// which lets a list be compared after the object is gone. With no list set on the calling thread,
// the release passes unrecorded.
void recordRelease(void* object) {
  if (t_released != nullptr) t_released->push_back(static_cast<Named*>(object)->name);
}

// Releasing "outer" from inside a release function: the pool that is being
// drained must already have left the stack, so this lands in the pool outside.
Named g_lateObject{"late"};
// Recording comes before the new registration, so the trigger's name precedes "late". The late
// object is static because it is released only after this function has returned.
void releaseAndAutoreleaseAgain(void* object) {
  recordRelease(object);
  platform::autorelease(&g_lateObject, recordRelease);
}

// GoogleTest builds a new fixture for each test, so the list starts empty. The pools are not reset
// here: a test that left one open would upset the depths the next one expects on the same thread.
class AutoreleasePoolTest : public ::testing::Test {
 protected:
  void SetUp() override { t_released = &released_; }
  // Without this the pointer would outlive the vector it points at, which dies with the fixture.
  void TearDown() override { t_released = nullptr; }
  std::vector<std::string> released_;
};

TEST_F(AutoreleasePoolTest, ReleasesItsObjectsLastFirstWhenReleased) {
  Named a{"a"}, b{"b"}, c{"c"};
  platform::AutoreleasePoolHandle pool = platform::poolCreate();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(platform::poolDepth(), 1);
  platform::autorelease(&a, recordRelease);
  platform::autorelease(&b, recordRelease);
  platform::autorelease(&c, recordRelease);
  EXPECT_TRUE(released_.empty());
  platform::poolRelease(pool);
  EXPECT_EQ(released_, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(platform::poolDepth(), 0);
}

TEST_F(AutoreleasePoolTest, ReleasingAnOuterPoolReleasesInnerPoolsFirst) {
  Named outerObject{"outer"}, middleObject{"middle"}, innerObject{"inner"};
  platform::AutoreleasePoolHandle outer = platform::poolCreate();
  platform::autorelease(&outerObject, recordRelease);
  // The handle is dropped on purpose: releasing the outer pool has to close this one and the next
  // as well, taking the depth from 3 to 0 in one call.
  platform::poolCreate();
  platform::autorelease(&middleObject, recordRelease);
  platform::poolCreate();
  platform::autorelease(&innerObject, recordRelease);
  EXPECT_EQ(platform::poolDepth(), 3);
  platform::poolRelease(outer);
  EXPECT_EQ(released_, (std::vector<std::string>{"inner", "middle", "outer"}));
  EXPECT_EQ(platform::poolDepth(), 0);
}

TEST_F(AutoreleasePoolTest, ObjectsGoToTheInnermostPool) {
  Named first{"first"}, second{"second"};
  platform::AutoreleasePoolHandle outer = platform::poolCreate();
  platform::autorelease(&first, recordRelease);
  platform::AutoreleasePoolHandle inner = platform::poolCreate();
  platform::autorelease(&second, recordRelease);
  platform::poolRelease(inner);
  EXPECT_EQ(released_, (std::vector<std::string>{"second"}));
  platform::poolRelease(outer);
  EXPECT_EQ(released_, (std::vector<std::string>{"second", "first"}));
}

TEST_F(AutoreleasePoolTest, ForgottenObjectsAreNotReleased) {
  Named kept{"kept"}, dropped{"dropped"};
  platform::AutoreleasePoolHandle outer = platform::poolCreate();
  platform::autorelease(&kept, recordRelease);
  platform::poolCreate();
  platform::autorelease(&dropped, recordRelease);
  // Found in the outer pool too, not only the innermost one.
  EXPECT_TRUE(platform::poolForget(&kept));
  // The first call took the entry out, so a second finds nothing and answers false.
  EXPECT_FALSE(platform::poolForget(&kept));
  EXPECT_FALSE(platform::poolForget(nullptr));
  // This also drains the inner pool, whose handle was not kept; "kept" would follow "dropped" in
  // the list if it were still registered.
  platform::poolRelease(outer);
  EXPECT_EQ(released_, (std::vector<std::string>{"dropped"}));
}

TEST_F(AutoreleasePoolTest, HandlesThatAreNotOpenPoolsAreIgnored) {
  Named object{"object"};
  platform::AutoreleasePoolHandle pool = platform::poolCreate();
  platform::autorelease(&object, recordRelease);
  // A null handle does not stand for the innermost pool: the depth stays 1 and the object goes on
  // waiting.
  platform::poolRelease(nullptr);
  EXPECT_EQ(platform::poolDepth(), 1);
  platform::poolRelease(pool);
  platform::poolRelease(pool);  // already released: must not touch anything
  EXPECT_EQ(released_, (std::vector<std::string>{"object"}));
  platform::autorelease(nullptr, recordRelease);  // ignored, no pool needed
}

TEST_F(AutoreleasePoolTest, AReleaseFunctionMayAutoreleaseIntoTheOuterPool) {
  Named trigger{"trigger"};
  platform::AutoreleasePoolHandle outer = platform::poolCreate();
  platform::AutoreleasePoolHandle inner = platform::poolCreate();
  platform::autorelease(&trigger, releaseAndAutoreleaseAgain);
  // Only "trigger" may show up after this call. "late" was registered during the drain and waits
  // in the outer pool until that one is released.
  platform::poolRelease(inner);
  EXPECT_EQ(released_, (std::vector<std::string>{"trigger"}));
  platform::poolRelease(outer);
  EXPECT_EQ(released_, (std::vector<std::string>{"trigger", "late"}));
}

TEST_F(AutoreleasePoolTest, PoolsBelongToTheirThread) {
  Named mine{"mine"}, theirs{"theirs"};
  platform::AutoreleasePoolHandle pool = platform::poolCreate();
  platform::autorelease(&mine, recordRelease);
  std::vector<std::string> releasedThere;
  std::thread other([&] {
    // The new thread's copy of the pointer starts out null, whatever the fixture set on the main
    // thread.
    t_released = &releasedThere;
    EXPECT_EQ(platform::poolDepth(), 0);
    platform::poolRelease(pool);  // not a pool of this thread
    EXPECT_FALSE(platform::poolForget(&mine));
    platform::AutoreleasePoolHandle own = platform::poolCreate();
    platform::autorelease(&theirs, recordRelease);
    platform::poolRelease(own);
    t_released = nullptr;
  });
  other.join();
  EXPECT_EQ(releasedThere, (std::vector<std::string>{"theirs"}));
  EXPECT_TRUE(released_.empty());
  // The other thread's attempts to release this pool and forget its object must have changed
  // nothing here.
  EXPECT_EQ(platform::poolDepth(), 1);
  platform::poolRelease(pool);
  EXPECT_EQ(released_, (std::vector<std::string>{"mine"}));
}

TEST_F(AutoreleasePoolTest, WhatIsLeftOnAThreadIsReleasedWhenItEnds) {
  Named unpooled{"unpooled"}, leftOpen{"left open"};
  std::vector<std::string> releasedThere;
  std::thread other([&] {
    t_released = &releasedThere;
    platform::autorelease(&unpooled, recordRelease);  // no pool open
    platform::poolCreate();                           // never released
    platform::autorelease(&leftOpen, recordRelease);
    EXPECT_TRUE(releasedThere.empty());
    // t_released stays set: the thread's own pools are released after this
    // lambda returns, while its thread_local storage still exists.
  });
  // The thread's thread_local destructors have run by the time join returns, so the list can be
  // read without a lock. The objects and the list are declared before the thread and outlive it.
  other.join();
  // Last first holds across the pool boundary too: "unpooled" was registered before the pool was
  // opened, so it comes out after "left open".
  EXPECT_EQ(releasedThere, (std::vector<std::string>{"left open", "unpooled"}));
}

TEST_F(AutoreleasePoolTest, ScopeReleasesOnExit) {
  Named object{"object"};
  {
    // The inner block ends the scope's life before the checks below, while the object, declared
    // outside it, is still there to be released.
    platform::AutoreleaseScope scope;
    EXPECT_EQ(platform::poolDepth(), 1);
    platform::autorelease(&object, recordRelease);
  }
  EXPECT_EQ(platform::poolDepth(), 0);
  EXPECT_EQ(released_, (std::vector<std::string>{"object"}));
}

}  // namespace
