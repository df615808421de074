// The shared-memory object of the debug link: a private file of the
// runtime folder with markers, and a lock that one thread holds at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/SharedObject.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using platform::SharedObject;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;

uint32_t Word(const SharedObject& object, size_t at) {
  uint32_t word;
  std::memcpy(&word, object.Base() + at, sizeof word);
  return word;
}

TEST(SharedObject, IsAPrivateFileWithMarkersSharedByItsOpeners) {
  ScratchFolder dir;
  ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "run");
  SharedObject first;
  ASSERT_TRUE(first.Open("DebugObject", 1028));
  EXPECT_EQ(first.Path(), dir / "run/DebugObject_SM_MEM");
  struct stat st;
  ASSERT_EQ(::stat(first.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 1180);
  EXPECT_EQ(Word(first, 12), SharedObject::kMarker1);
  EXPECT_EQ(Word(first, 16), SharedObject::kMarker2);

  SharedObject second;
  ASSERT_TRUE(second.Open("DebugObject", 1028));
  std::memcpy(first.UserArea(), "record", 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(second.UserArea()), "record");
  second.Close();
  first.Close();

  // A file others may read is never used.
  ::chmod((dir / "run/DebugObject_SM_MEM").c_str(), 0644);
  EXPECT_FALSE(second.Open("DebugObject", 1028));
}

TEST(SharedObject, AnObjectWhoseCreatorDiedHalfWayIsMadeAgain) {
  ScratchFolder dir;
  ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "run");
  SharedObject probe;
  ASSERT_TRUE(probe.Open("Other", 8));  // makes the folder
  probe.Close();
  // Created, never sized or marked.
  int fd = ::open((dir / "run/Half_SM_MEM").c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  SharedObject object;
  ASSERT_TRUE(object.Open("Half", 16));
  EXPECT_EQ(Word(object, 12), SharedObject::kMarker1);
  EXPECT_TRUE(object.Lock(100));
  object.Unlock();
}

TEST(SharedObject, TheLockIsReentrantExclusiveBoundedAndOutlivesDeadHolders) {
  ScratchFolder dir;
  ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "run");
  SharedObject mine;
  SharedObject theirs;  // a second mapping, as another program has
  ASSERT_TRUE(mine.Open("Lock", 4));
  ASSERT_TRUE(theirs.Open("Lock", 4));

  ASSERT_TRUE(mine.Lock(1000));
  ASSERT_TRUE(mine.Lock(1000));
  EXPECT_EQ(Word(mine, 8), 2u);  // nesting
  bool taken = true;
  std::thread other([&] { taken = theirs.Lock(30); });
  other.join();
  EXPECT_FALSE(taken);  // held here: the other thread gives up at its time-out
  mine.Unlock();
  EXPECT_TRUE(mine.HeldByThisThread());
  mine.Unlock();
  EXPECT_FALSE(mine.HeldByThisThread());

  // A waiter is let in when the holder lets go.
  ASSERT_TRUE(mine.Lock(1000));
  bool entered = false;
  std::thread waiter([&] {
    entered = theirs.Lock(5000);
    theirs.Unlock();
  });
  while (Word(mine, 4) < 2) std::this_thread::yield();  // the waiter counts itself in
  mine.Unlock();
  waiter.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(Word(mine, 0), 0u);
  EXPECT_EQ(Word(mine, 4), 0u);

  // A holder whose thread is gone is replaced.
  uint32_t gone = 0x7FFFFFF0;  // above any thread id the system hands out
  std::memcpy(theirs.Base(), &gone, sizeof gone);
  uint32_t one = 1;
  std::memcpy(theirs.Base() + 4, &one, sizeof one);
  EXPECT_TRUE(mine.Lock(1000));
  mine.Unlock();
  EXPECT_EQ(Word(mine, 4), 0u);
}

}  // namespace
