// Helpers shared by the model store tests: a temporary folder, whole-file
// reads and writes, running the outside tools, and the model checker that
// every fixture runs in its tear-down.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Basics.h"
#include "modelstore/ModelCheck.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKsound.h"
#include "platform/tests/ScratchFolder.h"

namespace modeltest {

// A fresh folder for one test, removed at its end.
class Folder {
 public:
  Folder() {
    const char* base = std::getenv("VARN_TEST_TMP");
    std::string root = base != nullptr ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string pattern = root + "/modelstore-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

using testing_support::ReadFile;
using testing_support::WriteFile;

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Runs a command line; its standard output and the exit status.
inline int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = ::pclose(pipe);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Oracle() {
  return std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/modelstore/tests/model_oracle.py";
}

inline std::string Tool() { return std::string(VARN_BINARY_DIR) + "/tools/vkmodel"; }

inline uint32_t Word32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
}

inline void PutWord32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// A database handle closed at the end of the scope.
class Db {
 public:
  explicit Db(VKdbase::Handle h = 0) : h_(h) {}
  ~Db() {
    if (h_ != 0) VKdbase::Close(h_);
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  VKdbase::Handle& operator*() { return h_; }
  operator VKdbase::Handle() const { return h_; }

 private:
  VKdbase::Handle h_;
};

// The model checker over an open model: every chain, free chain and list
// of the file, the name index and the SoundAs pages. The indexes a test
// works through are written back first and checked as they stand; without
// them fresh ones read the file. Every problem fails the test.
inline void ExpectSoundModel(VKdbase::Handle db, NameIndex* names = nullptr,
                             SoundAsIndex* sounds = nullptr);

// The checker at the level of records, for tests that write records
// without keeping up a model (link lists, texts, indexes).
inline void ExpectSoundRecords(VKdbase::Handle db) {
  if (!VKdbase::IsOpen(db)) return;
  ModelCheck::Report file = ModelCheck::Check(db, ModelCheck::Scope::Records);
  for (const std::string& p : file.problems) ADD_FAILURE() << "record check: " << p;
  Basics::ClearError();
}

inline void ExpectSoundModel(VKdbase::Handle db, NameIndex* names, SoundAsIndex* sounds) {
  if (!VKdbase::IsOpen(db)) return;
  std::unique_ptr<NameIndex> freshNames;
  std::unique_ptr<SoundAsIndex> freshSounds;
  if (names == nullptr) names = (freshNames = VKbtree::New(db)).get();
  if (sounds == nullptr) sounds = (freshSounds = VKsound::New(db)).get();
  if (VKdbase::IsWritable(db)) {
    EXPECT_TRUE(VKbtree::FlushNodes(*names));
    EXPECT_TRUE(VKsound::Flush(*sounds));
  }
  ModelCheck::Report file = ModelCheck::Check(db);
  for (const std::string& p : file.problems) ADD_FAILURE() << "model check: " << p;
  VKbtree::CheckReport tree = VKbtree::Check(*names);
  for (const std::string& p : tree.problems) ADD_FAILURE() << "name index check: " << p;
  VKsound::CheckReport sound = VKsound::Check(*sounds);
  for (const std::string& p : sound.problems) ADD_FAILURE() << "SoundAs check: " << p;
  Basics::ClearError();
}

inline NodeRecord Node(uint32_t flags, uint32_t classWord = 0) {
  NodeRecord r;
  r.flags = flags;
  r.classWord = classWord;
  return r;
}

inline LinkRecord Link(uint32_t linkClass, uint32_t tail, uint32_t head, uint32_t flags = 0) {
  LinkRecord r;
  r.flags = flags;
  r.linkClass = linkClass;
  r.tail = tail;
  r.head = head;
  return r;
}

}  // namespace modeltest
