/*
 * Searches the System folders for a compiled module and hands it over as a ModuleStream, which
 * owns what it holds open until Close. OpenModule checks the name and then has FindIn search one
 * folder at a time, while ForEachModuleFile walks the same folders only to report names. Apart
 * from that, RememberNode collects nodes in two containers that must change together, and
 * DropUnlinkedNodes empties both.
 */
#include "vm/VKfiles.h"

#include <unordered_set>

#include "foundation/Basics.h"
#include "foundation/MFile.h"
#include "network/VKnode.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "vm/VMclient.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"

namespace VKfiles {
namespace {

// The order is the precedence: both users loop over the patterns outside and the files inside, so
// each *.vlib library is tried before the first *.lib one.
constexpr std::string_view kLibraryPatterns[] = {"*.vlib", "*.lib"};

bool IsIdentifierCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Makes folder texts comparable by dropping trailing separators, so that /srv/sys/ and /srv/sys
// count as one folder. The size test keeps the root "/" from becoming empty.
std::string Resolved(const std::string& folder) {
  std::string path = platform::ResolvePath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The name in the MODULE record of a module file; empty when the file is
// none. Reads the header and the first record only.
std::string ModuleNameOf(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::Read)) return {};
  uint8_t head[ModuleFile::kHeaderSize + 4 + ModuleFile::kMaxOperandLength + 1];
  const long got = file.ReadSome(0, head, sizeof head);
  // The length is tested first, so the signature is compared only over bytes that were read. The
  // cast keeps the comparison signed; as size_t a negative result would pass as a huge number.
  if (got < static_cast<long>(ModuleFile::kHeaderSize) ||
      std::string_view(reinterpret_cast<const char*>(head), ModuleFile::kSignatureSize) !=
          ModuleFile::kSignature) {
    return {};
  }
  size_t position = ModuleFile::kHeaderSize;
  ModuleFile::Record record;
  if (ModuleFile::ReadRecordAt(std::span<const uint8_t>(head, static_cast<size_t>(got)), position,
                               record) != ModuleFile::ReadStatus::kRecord ||
      record.opcode != Opcodes::kModule) {
    return {};
  }
  return std::string(record.operand);
}

void ListFolder(const std::string& folder, const std::function<void(std::string_view)>& routine) {
  std::vector<platform::FolderEntry> files;
  if (platform::ListFolder(folder, "*.vvm", files)) {
    for (const platform::FolderEntry& f : files) {
      if (f.folder) continue;
      const std::string name = ModuleNameOf(Join(folder, f.name));
      if (!name.empty()) routine(name);
    }
  }
  for (std::string_view pattern : kLibraryPatterns) {
    if (!platform::ListFolder(folder, pattern, files)) continue;
    for (const platform::FolderEntry& f : files) {
      if (f.folder) continue;
      MFileRec* container = nullptr;
      if (!MFile::Open(container, Join(folder, f.name), 0)) continue;
      // The names are gathered first and passed on after the library is closed, so routine never
      // runs while this function holds the library open.
      std::vector<std::string> names;
      MFile::ForEachEntry(
          [](std::string_view name, void* context) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(name);
            return true;
          },
          &names, container);
      MFile::Close(container);
      for (const std::string& name : names) routine(name);
    }
  }
}

}  // namespace

bool IsModuleName(std::string_view name) {
  if (name.empty() || name.size() > kMaxModuleName) return false;
  for (char c : name) {
    if (!IsIdentifierCharacter(c)) return false;
  }
  return true;
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

bool ModuleStream::Read(std::vector<uint8_t>& bytes) {
  // The entry must be tested first: for a library member path_ names the library, and ReadFile
  // would read all of it. A closed stream has an empty path and gives false.
  if (entry_ != nullptr) {
    ModuleFile::ReadEntry(entry_, bytes);
    return true;
  }
  return !path_.empty() && ModuleFile::ReadFile(path_, bytes);
}

void ModuleStream::Close() {
  if (entry_ != nullptr) MFile::Release(entry_);
  if (container_ != nullptr) MFile::Close(container_);
  path_.clear();
}

// Cost: one listing of the folder, then opening each library up to the one
// that holds the entry (its directory is read).
bool FindIn(const std::string& folder, std::string_view name, ModuleStream& stream) {
  stream.Close();
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, "*", entries)) return false;
  const std::string file = std::string(name) + ".vvm";
  const platform::FolderEntry* found = nullptr;
  // Asked for Foo with foo.vvm listed before Foo.vvm, the loop notes the first as second choice,
  // goes on and takes the second. found points into entries, which must stay unchanged until the
  // name is copied.
  for (const platform::FolderEntry& e : entries) {
    if (e.folder) continue;
    if (e.name == file) {
      found = &e;  // the exact name first
      break;
    }
    if (found == nullptr && platform::SameNameIgnoringCase(e.name, file)) found = &e;
  }
  if (found != nullptr) {
    stream.path_ = Join(folder, found->name);
    return true;
  }
  for (std::string_view pattern : kLibraryPatterns) {
    for (const platform::FolderEntry& library : entries) {
      if (library.folder || !platform::WildcardMatch(library.name, pattern)) continue;
      const std::string path = Join(folder, library.name);
      MFileRec* container = nullptr;
      if (!MFile::Open(container, path, 0)) continue;  // no sound library
      MFileRec* entry = nullptr;
      if (MFile::OpenEntry(entry, name, container)) {
        // The stream takes over both, because Read needs the entry later; a library without the
        // entry is closed at once.
        stream.path_ = path;
        stream.container_ = container;
        stream.entry_ = entry;
        return true;
      }
      MFile::Close(container);
    }
  }
  return false;
}

bool OpenModule(ClientRecord* client, std::string_view name, int32_t& scope, ModuleStream& stream) {
  stream.Close();
  scope = VMclient::ProjectNumber(client);
  if (!IsModuleName(name)) {
    Basics::SetError(-1, name);
    return false;
  }
  const std::string own = VMclient::SystemFolder(client);
  if (!platform::IsFolder(own)) {
    Basics::SetError(-70, own);
  } else if (FindIn(own, name, stream)) {
    return true;
  }
  const std::string defaults = VMclient::DefaultSystemFolder();
  // When both folders are the same, it has just been searched and the scope stays the project
  // number. Only a find in a separate default folder changes the scope.
  if (Resolved(defaults) != Resolved(own) && platform::IsFolder(defaults) &&
      FindIn(defaults, name, stream)) {
    scope = VMclient::kDefaultScope;
    return true;
  }
  Basics::SetError(-1, name);
  return false;
}

void ForEachModuleFile(const std::function<void(std::string_view name)>& routine,
                       ClientRecord* client) {
  const std::string defaults = VMclient::DefaultSystemFolder();
  const std::string own = VMclient::SystemFolder(client);
  // The default folder comes first here, the reverse of OpenModule, and names are not compared: a
  // module present in both folders is reported twice.
  ListFolder(defaults, routine);
  if (Resolved(own) != Resolved(defaults)) ListFolder(own, routine);
}

namespace {

struct Remembered {
  VKmodel::Handle model;
  NodeId node;
};
// Nodes made during one task that may be left unlinked: DropUnlinkedNodes
// empties them at the task's end.
std::vector<Remembered> remembered;
std::unordered_set<uint64_t> rememberedKeys;

}  // namespace

void RememberNode(VKmodel::Handle model, NodeId node) {
  // The key joins both handles, 0x200000005 for model 2 and node 5, so a node that loses several
  // links is kept once.
  if (node == 0 || !rememberedKeys.insert((uint64_t{model} << 32) | node).second) return;
  remembered.push_back(Remembered{model, node});
}

// Cost: one node read per remembered node, a deletion for those that go.
void DropUnlinkedNodes() {
  if (remembered.empty()) return;
  const ErrorState outcome = Basics::State();
  for (const Remembered& r : remembered) {
    // The model may have been closed since the node was remembered.
    if (!VKmodel::IsOpen(r.model)) continue;
    const uint32_t flags = VKnode::Flags(r.model, r.node);
    // Both link lists must be empty: a node linked again after it was remembered stays.
    if ((flags & (VKnode::kAlias | VKnode::kValue)) != 0 && VKnode::FirstIn(r.model, r.node) == 0 &&
        VKnode::FirstOut(r.model, r.node) == 0) {
      VKnode::Delete(r.model, r.node);
    }
  }
  // A key left behind would make RememberNode ignore that node during the next task.
  remembered.clear();
  remembered.shrink_to_fit();
  rememberedKeys.clear();
  Basics::State() = outcome;
}

size_t RememberedCount() { return remembered.size(); }

}  // namespace VKfiles
