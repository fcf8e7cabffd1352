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

#include "frame/process_semaphore_lock.h"
#include "platform/users.h"
#include "support/child_process.h"
#include "support/lock_checks.h"
#include "support/other_users.h"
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
  naxtest::expectAHeldLockMakesAnotherTimeOut(holder, waiter);
}

TEST_F(SemaphoreLockTest, AWaiterGetsTheLockOnceItIsGivenBack) {
  SemaphoreLock holder;
  SemaphoreLock waiter;
  ASSERT_TRUE(openLock(&holder));
  ASSERT_TRUE(openLock(&waiter));
  naxtest::expectAWaiterGetsTheLockOnceItIsGivenBack(holder, waiter);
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

// The logger's two locks: the shared one on the key of the console user's home
// folder, the buffer lock within the process on no key at all (a stranger
// could make a key's set first and hold it).
TEST_F(SemaphoreLockTest, TheSharedLockUsesItsKeyAndTheProcessLockNone) {
  const std::string home = naxtest::homeDir();
  const key_t sharedKey = ftok(home.c_str(), kSharedLockProjectId);
  const key_t processKey = naxtest::processKeyOf(home, getpid());
  SharedSemaphoreLock shared;
  ProcessSemaphoreLock process;
  ASSERT_TRUE(shared.open());
  ASSERT_TRUE(process.open());
  ASSERT_TRUE(process.lock());
  EXPECT_EQ(semget(sharedKey, 0, 0), shared.semid());
  EXPECT_EQ(shared.key(), sharedKey);
  EXPECT_FALSE(setExists(processKey));
  EXPECT_TRUE(process.unlock());
  EXPECT_TRUE(shared.close());
  EXPECT_TRUE(process.close());
  EXPECT_FALSE(setExists(sharedKey));
}

TEST_F(SemaphoreLockTest, OnlyTheSharedLockNeedsAHomeFolder) {
  setenv("HOME", (naxtest::sandboxDir() + "/no-such-home").c_str(), 1);
  SharedSemaphoreLock shared;
  ProcessSemaphoreLock process;
  EXPECT_FALSE(shared.open());
  EXPECT_FALSE(shared.foreignSet());
  EXPECT_TRUE(process.open());
  EXPECT_TRUE(process.lock());
  EXPECT_TRUE(process.unlock());
  setenv("HOME", naxtest::homeDir().c_str(), 1);
}

// A set of our own made with wider bits (by an older program, or by hand)
// is narrowed to 0600 and used.
TEST_F(SemaphoreLockTest, AnOwnSetWithAWiderModeIsNarrowed) {
  int id = semget(key_, 2, IPC_CREAT | IPC_EXCL | 0666);
  ASSERT_GE(id, 0);
  sembuf setUp{kMutex, 1, IPC_NOWAIT};
  ASSERT_EQ(semop(id, &setUp, 1), 0);
  SemaphoreLock lock;
  ASSERT_TRUE(openLock(&lock));
  EXPECT_FALSE(lock.foreignSet());
  EXPECT_EQ(lock.semid(), id);
  semid_ds info{};
  ASSERT_EQ(semctl(id, 0, IPC_STAT, &info), 0);
  EXPECT_EQ(info.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(info.sem_perm.uid, geteuid());
  EXPECT_TRUE(lock.lock());
  EXPECT_TRUE(lock.unlock());
}

// A set that a stranger made under our key is never used or waited on,
// whatever its mode and even when the stranger handed it to us: its creator
// stays the stranger. It is left as it is.
TEST_F(SemaphoreLockTest, AStrangersSetIsNeverOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    const char* name;
    unsigned mode;
    bool handedToUs;
  };
  const Case cases[] = {
      {"mode 0666", 0666, false},
      {"mode 0600", 0600, false},
      {"handed to us", 0666, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = naxtest::squatSemaphoreSet(key_, c.mode);
    ASSERT_GE(id, 0);
    if (c.handedToUs) {
      ASSERT_EQ(naxtest::runAsUser(naxtest::kStrangerUid, [id] {
                  semid_ds info{};
                  if (semctl(id, 0, IPC_STAT, &info) != 0) return 1;
                  info.sem_perm.uid = 0;
                  return semctl(id, 0, IPC_SET, &info) == 0 ? 0 : 2;
                }),
                0);
    }
    semid_ds before{};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &before), 0);

    SemaphoreLock lock;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(openLock(&lock));
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    EXPECT_TRUE(lock.foreignSet());
    EXPECT_EQ(lock.semid(), -1);
    EXPECT_EQ(lock.key(), key_);
    EXPECT_FALSE(lock.lock());

    semid_ds after{};
    ASSERT_EQ(semctl(id, 0, IPC_STAT, &after), 0);
    EXPECT_EQ(after.sem_perm.mode, before.sem_perm.mode);
    EXPECT_EQ(after.sem_perm.uid, before.sem_perm.uid);
    EXPECT_EQ(semValue(id, kUsers), 0);
    EXPECT_EQ(semValue(id, kMutex), 0);
    ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
  }
}

// Processes of one console user meet in one set whichever of root (logging
// for that user) and the user itself made it; a root process logging for no
// one does not take the user's set as its own.
TEST_F(SemaphoreLockTest, TheConsoleUserAndRootForThatUserShareOneSet) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A key file that the other user can reach (the sandbox is root's only).
  char keyFile[] = "/tmp/naxtest-key-XXXXXX";
  int keyFd = mkstemp(keyFile);
  ASSERT_GE(keyFd, 0);
  close(keyFd);
  ASSERT_EQ(chmod(keyFile, 0644), 0);
  const key_t key = ftok(keyFile, projectId_);
  struct Side {
    uid_t uid;
    bool consoleIsStranger;  // else no console user
  };
  struct Case {
    const char* name;
    Side maker;
    Side opener;
    bool shared;
  };
  const Side rootForUser{0, true};
  const Side rootAlone{0, false};
  const Side user{naxtest::kStrangerUid, true};
  const Case cases[] = {
      {"root for the user makes, the user opens", rootForUser, user, true},
      {"the user makes, root for the user opens", user, rootForUser, true},
      {"the user makes, root for no one opens", user, rootAlone, false},
  };
  // 'y' opened, 'f' refused as foreign, 'n' failed otherwise.
  auto openAs = [&keyFile, this](Side side, bool stayAttached) {
    auto body = [&] {
      g_fakeConsoleUser = naxtest::kStrangerUid;
      platform::setConsoleUserQueryForTesting(side.consoleIsStranger ? fakeConsoleUser
                                                                     : noConsoleUser);
      SemaphoreLock* lock = new SemaphoreLock;  // a maker's set must outlive it
      if (lock->open(keyFile, projectId_)) {
        if (!lock->lock() || !lock->unlock()) return 3;
        if (!stayAttached) delete lock;
        _exit(0);
      }
      _exit(lock->foreignSet() ? 1 : 2);
    };
    return side.uid == 0 ? waitChild(startChild(body)) : naxtest::runAsUser(side.uid, body);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(openAs(c.maker, true), 0);
    int id = semget(key, 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(openAs(c.opener, false), c.shared ? 0 : 1);
    semctl(id, 0, IPC_RMID);
  }
  unlink(keyFile);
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
