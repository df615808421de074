// Consistency check of an open model file, for the model file tool and the
// tests: walks every chain and free chain, every node's texts, base list
// and link lists, and the SoundAs pages, and checks that the records found
// tile the file without overlapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modelstore/VKdbase.h"

namespace ModelCheck {

struct Report {
  std::vector<std::string> problems;  // inconsistencies: the file is damaged
  std::vector<std::string> notes;     // harmless findings (unreachable free space)
  uint32_t nodes = 0, links = 0, texts = 0, baseLists = 0, bnodes = 0;
  uint32_t freeRecords = 0, soundPages = 0;
  bool Sound() const { return problems.empty(); }
};

// What is checked: the records alone (every chain and free chain, the
// header's counts and anchors, records not overlapping), or the model too
// (each node's texts, base list and link lists, each link's ends, the
// SoundAs pages).
enum class Scope { Records, Model };

Report Check(VKdbase::Handle db, Scope scope = Scope::Model);

}  // namespace ModelCheck
