#include "frame/semaphore_lock.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/users.h"
#include "support/child_process.h"
#include "support/test_env.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kUsers = 0;
constexpr int kMutex = 1;

platform::UserId g_fakeConsoleUser = 0;
bool noConsoleUser(platform::UserId*) { return false; }
bool fakeConsoleUser(platform::UserId* out) {
  *out = g_fakeConsoleUser;
  return true;
}

int semValue(int id, int index) { return semctl(id, index, GETVAL); }

bool setExists(key_t key) { return semget(key, 0, 0) >= 0; }

using naxtest::startChild;
using naxtest::waitChild;

// A key file of this test's own with a project id for which no set exists
// yet, so that each test starts from a fresh set; whatever set the test left
// for the key is removed afterwards.
class SemaphoreLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setConsoleUserQueryForTesting(noConsoleUser);
    path_ = naxtest::sandboxDir() + "/keyfile";
    naxtest::writeFile(path_, "");
    for (projectId_ = 0x41; projectId_ < 0xff; ++projectId_) {
      key_ = ftok(path_.c_str(), projectId_);
      if (key_ != -1 && !setExists(key_)) return;
    }
    FAIL() << "no fresh key";
  }
  void TearDown() override {
    int id = semget(key_, 0, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
    platform::setConsoleUserQueryForTesting(nullptr);
  }
  bool openLock(SemaphoreLock* lock) { return lock->open(path_.c_str(), projectId_); }

  std::string path_;
  int projectId_ = 0;
  key_t key_ = -1;
};

TEST(ProcessLockProjectIdTest, StepsOverTheLowBytesOfBothFixedIds) {
  struct Case {
    int pid;
    int expected;
  };
  const Case cases[] = {
      {0x1234, 0x1234}, {0x9a, 0x9a},         {0x9b, 0x9c}, {0x19b, 0x19c},
      {0x53, 0x54},     {0x3f53, 0x3f54},     {0x52, 0x52}, {0x9c, 0x9c},
      {0x100, 0x100},   {0x7fff9b, 0x7fff9c}, {1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processLockProjectId(c.pid), c.expected) << std::hex << c.pid;
  }
}

TEST(ProcessLockProjectIdTest, KeyNeverMeetsTheFixedKeys) {
  const std::string home = naxtest::homeDir();
  const key_t shared = ftok(home.c_str(), kSharedLockProjectId);
  const key_t reserved = ftok(home.c_str(), kReservedLockProjectId);
  ASSERT_NE(shared, -1);
  ASSERT_NE(shared, reserved);
  for (int pid = 0x4000; pid < 0x4200; ++pid) {
    key_t key = ftok(home.c_str(), processLockProjectId(pid));
    EXPECT_NE(key, shared) << pid;
    EXPECT_NE(key, reserved) << pid;
  }
}

TEST_F(SemaphoreLockTest, OpenCreatesTheSetWithAFreeMutexAndOneUser) {
  SemaphoreLock lock;
  ASSERT_TRUE(openLock(&lock));
  int id = semget(key_, 0, 0);
  ASSERT_GE(id, 0);
  EXPECT_EQ(lock.semid(), id);
  EXPECT_EQ(semValue(id, kMutex), 1);
  EXPECT_EQ(semValue(id, kUsers), 1);
  semid_ds info{};
  ASSERT_EQ(semctl(id, 0, IPC_STAT, &info), 0);
  EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(info.sem_nsems, 2u);

  // Opening again is a no-op: the user is not counted twice.
  EXPECT_TRUE(openLock(&lock));
  EXPECT_EQ(semValue(id, kUsers), 1);
}

TEST_F(SemaphoreLockTest, OnlyTheLastUserToCloseRemovesTheSet) {
  SemaphoreLock first;
  SemaphoreLock second;
  ASSERT_TRUE(openLock(&first));
  ASSERT_TRUE(openLock(&second));
  int id = first.semid();
  EXPECT_EQ(semValue(id, kUsers), 2);

  EXPECT_TRUE(first.close());
  EXPECT_EQ(first.semid(), -1);
  EXPECT_TRUE(setExists(key_));
  EXPECT_EQ(semValue(id, kUsers), 1);

  EXPECT_TRUE(second.close());
  EXPECT_FALSE(setExists(key_));
  EXPECT_TRUE(second.close()) << "closing a closed lock";
}

TEST_F(SemaphoreLockTest, UnlockWithoutTheLockChangesNothing) {
  SemaphoreLock lock;
  ASSERT_TRUE(openLock(&lock));
  EXPECT_TRUE(lock.unlock());
  EXPECT_EQ(semValue(lock.semid(), kMutex), 1);

  ASSERT_TRUE(lock.lock());
  EXPECT_EQ(semValue(lock.semid(), kMutex), 0);
  EXPECT_TRUE(lock.unlock());
  EXPECT_EQ(semValue(lock.semid(), kMutex), 1);
  EXPECT_TRUE(lock.unlock());
  EXPECT_EQ(semValue(lock.semid(), kMutex), 1) << "a second unlock must not free it twice";
}

TEST_F(SemaphoreLockTest, AHeldLockMakesAnotherTimeOut) {
  SemaphoreLock holder;
  SemaphoreLock waiter;
  ASSERT_TRUE(openLock(&holder));
  ASSERT_TRUE(openLock(&waiter));
  waiter.setTimeout(milliseconds(150));
  ASSERT_TRUE(holder.lock());

  Clock::time_point start = Clock::now();
  EXPECT_FALSE(waiter.lock());
  Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(140));
  EXPECT_LT(waited, milliseconds(2000));

  ASSERT_TRUE(holder.unlock());
  EXPECT_TRUE(waiter.lock());
  EXPECT_TRUE(waiter.unlock());
}

TEST_F(SemaphoreLockTest, AWaiterGetsTheLockOnceItIsGivenBack) {
  SemaphoreLock holder;
  SemaphoreLock waiter;
  ASSERT_TRUE(openLock(&holder));
  ASSERT_TRUE(openLock(&waiter));
  ASSERT_TRUE(holder.lock());
  std::thread giveBack([&holder] {
    std::this_thread::sleep_for(milliseconds(100));
    holder.unlock();
  });
  EXPECT_TRUE(waiter.lock());
  giveBack.join();
  EXPECT_TRUE(waiter.unlock());
}

TEST_F(SemaphoreLockTest, LockFailsAtOnceWhenNotOpenOrRemoved) {
  SemaphoreLock never;
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(never.lock());
  EXPECT_LT(Clock::now() - start, milliseconds(500));

  SemaphoreLock lock;
  ASSERT_TRUE(openLock(&lock));
  ASSERT_EQ(semctl(lock.semid(), 0, IPC_RMID), 0);
  EXPECT_FALSE(lock.lock());
}

TEST_F(SemaphoreLockTest, AProcessThatEndsHoldingTheLockGivesItBack) {
  SemaphoreLock lock;
  ASSERT_TRUE(openLock(&lock));
  pid_t child = startChild([this] {
    SemaphoreLock own;
    if (!own.open(path_.c_str(), projectId_) || !own.lock()) return 1;
    _exit(0);  // neither unlocks nor closes
  });
  ASSERT_EQ(waitChild(child), 0);
  EXPECT_EQ(semValue(lock.semid(), kMutex), 1);
  EXPECT_EQ(semValue(lock.semid(), kUsers), 1);
  EXPECT_TRUE(lock.lock());
  EXPECT_TRUE(lock.unlock());
}

// Processes that open a fresh key at the same moment must make one set and
// free its mutex once: a mutex of 2 would admit two holders.
TEST_F(SemaphoreLockTest, ProcessesOpeningAFreshKeyTogetherFreeTheMutexOnce) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    int start[2];
    int opened[2];
    int finish[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(finish), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      children.push_back(startChild([&] {
        close(start[1]);
        close(opened[0]);
        close(finish[1]);
        char byte = 0;
        if (read(start[0], &byte, 1) != 0) return 2;  // released together at EOF
        SemaphoreLock lock;
        char result = openLock(&lock) ? 'y' : 'n';
        if (write(opened[1], &result, 1) != 1) return 3;
        if (read(finish[0], &byte, 1) != 0) return 4;
        _exit(0);  // stays counted until here
      }));
    }
    close(start[0]);
    close(opened[1]);
    close(finish[0]);
    close(start[1]);
    std::string results;
    char byte = 0;
    while (results.size() < kProcesses && read(opened[0], &byte, 1) == 1) results.push_back(byte);
    EXPECT_EQ(results, std::string(kProcesses, 'y')) << "round " << round;

    int id = semget(key_, 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(semValue(id, kMutex), 1) << "round " << round;
    EXPECT_EQ(semValue(id, kUsers), kProcesses) << "round " << round;

    close(finish[1]);
    close(opened[0]);
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);
    ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
  }
}

// A set that another process has made but not yet set up (mutex not yet
// free) is waited for, within the timeout, and never freed a second time.
TEST_F(SemaphoreLockTest, OpenWaitsUntilTheCreatorHasSetTheSetUp) {
  int id = semget(key_, 2, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(id, 0);

  SemaphoreLock early;
  early.setTimeout(milliseconds(200));
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(openLock(&early));
  EXPECT_GE(Clock::now() - start, milliseconds(190));
  EXPECT_EQ(early.semid(), -1);
  EXPECT_EQ(semValue(id, kUsers), 0);

  std::thread creator([id] {
    std::this_thread::sleep_for(milliseconds(150));
    sembuf setUp{kMutex, 1, IPC_NOWAIT};
    semop(id, &setUp, 1);
  });
  SemaphoreLock patient;
  EXPECT_TRUE(openLock(&patient));
  creator.join();
  EXPECT_EQ(patient.semid(), id);
  EXPECT_EQ(semValue(id, kMutex), 1);
  EXPECT_EQ(semValue(id, kUsers), 1);
}

TEST_F(SemaphoreLockTest, DestructorGivesBackTheLockAndDetaches) {
  SemaphoreLock other;
  ASSERT_TRUE(openLock(&other));
  {
    SemaphoreLock scoped;
    ASSERT_TRUE(openLock(&scoped));
    ASSERT_TRUE(scoped.lock());
  }
  EXPECT_EQ(semValue(other.semid(), kMutex), 1);
  EXPECT_EQ(semValue(other.semid(), kUsers), 1);
}

TEST_F(SemaphoreLockTest, TimeoutDefaultsToAFewSecondsAndCanBeSet) {
  EXPECT_EQ(SemaphoreLock().timeout(), milliseconds(3000));
  SemaphoreLock::setDefaultTimeout(milliseconds(250));
  EXPECT_EQ(SemaphoreLock().timeout(), milliseconds(250));
  SemaphoreLock::setDefaultTimeout(SemaphoreLock::kDefaultTimeout);
}

TEST_F(SemaphoreLockTest, OpenFailsWithoutAKey) {
  SemaphoreLock lock;
  std::string missing = naxtest::sandboxDir() + "/missing";
  EXPECT_FALSE(lock.open(missing.c_str(), projectId_));
  EXPECT_EQ(lock.semid(), -1);
  EXPECT_FALSE(lock.lock());
}

// The logger's two locks: keys made from the console user's home folder.
TEST_F(SemaphoreLockTest, SharedAndProcessLocksUseTheirKeys) {
  const std::string home = naxtest::homeDir();
  const key_t sharedKey = ftok(home.c_str(), kSharedLockProjectId);
  const key_t processKey = ftok(home.c_str(), processLockProjectId(getpid()));
  SharedSemaphoreLock shared;
  ProcessSemaphoreLock process;
  ASSERT_TRUE(shared.open());
  ASSERT_TRUE(process.open());
  EXPECT_EQ(semget(sharedKey, 0, 0), shared.semid());
  EXPECT_EQ(semget(processKey, 0, 0), process.semid());
  EXPECT_NE(shared.semid(), process.semid());
  EXPECT_TRUE(shared.close());
  EXPECT_TRUE(process.close());
  EXPECT_FALSE(setExists(sharedKey));
  EXPECT_FALSE(setExists(processKey));
}

TEST_F(SemaphoreLockTest, SharedAndProcessLocksFailWithoutAHomeFolder) {
  setenv("HOME", (naxtest::sandboxDir() + "/no-such-home").c_str(), 1);
  SharedSemaphoreLock shared;
  ProcessSemaphoreLock process;
  EXPECT_FALSE(shared.open());
  EXPECT_FALSE(process.open());
  setenv("HOME", naxtest::homeDir().c_str(), 1);
}

// A root process making a set for a console user hands it over; no one else
// gets any access.
TEST_F(SemaphoreLockTest, RootHandsANewSetToTheConsoleUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  g_fakeConsoleUser = 65534;
  platform::GroupId group = 0;
  if (!platform::userPrimaryGroupById(g_fakeConsoleUser, &group)) GTEST_SKIP() << "no uid 65534";
  platform::setConsoleUserQueryForTesting(fakeConsoleUser);

  SemaphoreLock lock;
  ASSERT_TRUE(openLock(&lock));
  semid_ds info{};
  ASSERT_EQ(semctl(lock.semid(), 0, IPC_STAT, &info), 0);
  EXPECT_EQ(info.sem_perm.uid, 65534u);
  EXPECT_EQ(info.sem_perm.gid, group);
  EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(semValue(lock.semid(), kMutex), 1);
  EXPECT_TRUE(lock.lock());
  EXPECT_TRUE(lock.unlock());
}

}  // namespace
