// A named shared-memory object of two or more programs of one user, with a
// lock that one thread of one of them holds at a time: the channel of the
// server's debug link (the server writes records, the Debugger reads them).
//
// The object is the file "<name>_SM_MEM" in the per-user runtime folder
// (mode 0700, RuntimeFolder.h), mode 0600, mapped shared: 152 header bytes,
// then the user area. Header (32-bit words in the machine's order, which is
// little-endian on every machine the programs are built for):
//     0  owner of the lock: the holding thread's id, 0 when free
//     4  threads holding or waiting for the lock
//     8  nesting count of the holder
//    12  marker 0x12345678
//    16  marker 0xEDCBA988
//    20  0
//    24  the semaphore waiters sleep on (a process-shared POSIX semaphore)
//    56  0 up to byte 151, for words of the object's users
// The creator sizes the file, clears the header, makes the semaphore and
// stores the markers last; an opener waits for the markers at most
// kMarkerWaitMs and initialises the header itself when they never come (its
// creator died half-way). A file of another user, or one that others may
// read or write, is never used.
//
// The lock: re-entrant for its holder; exclusion comes from an atomic
// compare-and-swap of the owner word, and the semaphore only wakes waiters
// (so a stray wake-up costs a retry, never a second holder). Every wait ends
// at the caller's time-out, and a holder whose thread no longer exists is
// replaced: a program that died or hangs inside the lock can never hold the
// other one forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class SharedObject {
 public:
  static constexpr size_t kHeaderSize = 152;  // fixed by the layout both sides map
  static constexpr uint32_t kMarker1 = 0x12345678;
  static constexpr uint32_t kMarker2 = 0xEDCBA988;
  static constexpr uint32_t kMarkerWaitMs = 1000;

  SharedObject() = default;
  ~SharedObject() { Close(); }
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // Opens (or creates) the object with a user area of userSize bytes. False
  // when the runtime folder cannot be used or the file is not this user's
  // own private file.
  bool Open(std::string_view name, size_t userSize);
  void Close();
  bool IsOpen() const { return base_ != nullptr; }
  // The file's path ("" before Open).
  const std::string& Path() const { return path_; }

  // The user area (userSize bytes), nullptr when closed.
  uint8_t* UserArea() const { return base_ == nullptr ? nullptr : base_ + kHeaderSize; }
  // The whole mapping (for tests).
  uint8_t* Base() const { return base_; }

  // Takes the lock (again, for its holder), waiting at most timeoutMs.
  bool Lock(uint32_t timeoutMs);
  // Gives one level of the lock back; the last one frees it and wakes a
  // waiter. Nothing when this thread does not hold it.
  void Unlock();
  bool HeldByThisThread() const;

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  std::string path_;
};

}  // namespace platform
