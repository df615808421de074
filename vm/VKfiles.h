// Module search: where a compiled module is found for a client.
//
// A module is looked for first in the System folder of the client's
// project, then in the server's default System folder. In each folder the
// first of these wins:
//   the file "<module>.vvm";
//   an entry named "<module>" in a "*.vlib" library (libraries in the order
//     of the sorted folder listing);
//   the same in a "*.lib" library.
// File names are found exactly first and otherwise ignoring case; folder
// texts may use "\" or "/". The folder the module is found in decides its
// lookup scope: the client's project number, or 10000 (VMclient::
// kDefaultScope) for the default folder when the client has a project, so
// that all clients that find a module there share it.
//
// Module names come from queries and calls: only names of 1 to 40
// identifier characters (letters A-Z and a-z, digits, "_") are looked
// for, so a name never leaves the System folders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

struct ClientRecord;
struct MFileRec;

namespace VKfiles {

constexpr size_t kMaxModuleName = 40;  // a module name as the symbol table keeps it

bool IsModuleName(std::string_view name);

// A found module: its .vvm file, or an entry held open in its library.
class ModuleStream {
 public:
  ModuleStream() = default;
  ~ModuleStream() { Close(); }
  ModuleStream(const ModuleStream&) = delete;
  ModuleStream& operator=(const ModuleStream&) = delete;

  // The whole module file (at most one byte beyond the longest sound one);
  // false when it cannot be read.
  bool Read(std::vector<uint8_t>& bytes);
  void Close();
  bool IsMember() const { return entry_ != nullptr; }
  // The .vvm file or the library.
  const std::string& Path() const { return path_; }

 private:
  friend bool FindIn(const std::string&, std::string_view, ModuleStream&);
  std::string path_;
  MFileRec* container_ = nullptr;
  MFileRec* entry_ = nullptr;
};

// Finds the module for the client. True with its lookup scope and the
// stream. Errors:
//   -70 the project's System folder does not exist (the path); it stays
//       pending although the search goes on in the default folder;
//   -1  the name is no module name, or the module is in neither folder
//       (the name).
bool OpenModule(ClientRecord* client, std::string_view name, int32_t& scope, ModuleStream& stream);

// One folder: true when the module is there (the stream holds it).
bool FindIn(const std::string& folder, std::string_view name, ModuleStream& stream);

// The module names of the default System folder and then of the project's
// (once when they are the same folder): in each, the name in the MODULE
// record of every "*.vvm" file, then every entry name of every "*.vlib"
// and then "*.lib" library, files in sorted order. Files that are no module
// file or library are passed over.
void ForEachModuleFile(const std::function<void(std::string_view name)>& routine,
                       ClientRecord* client);

// Nodes left without links while a task runs: DELETE LINK and the value
// updates of the network remember every node that lost a link (and the
// task binding every text value node it made); after the task each of them
// that is an alias or value node, still there and without any link, is
// deleted. The outcome of the task (the error state) is not changed by it.
void RememberNode(VKmodel::Handle model, NodeId node);
void DropUnlinkedNodes();
size_t RememberedCount();

// folder + name with one separator between them.
std::string Join(const std::string& folder, std::string_view name);

}  // namespace VKfiles
