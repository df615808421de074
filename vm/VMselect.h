// SELECT instructions: nodes, text nodes and links of the FROM model that
// match a pattern, hierarchy selections, sanctions and sub-models,
// delivered to the TO place (a class variable, a node set, or the current
// model, into which found nodes and links are copied by name).
//
// A pattern is a list of elements, each a link class (or any), a qualifier
// (any, any sanctioning, or a node) and a node (a node, the members of a
// node set, or any node), read in the FROM model (a node of a sub-model
// stands there as its meta node):
//   FANIN   class; QUALIFIER q; TAIL x     a link from x to the collector
//   FANOUT  class; QUALIFIER q; HEAD x     a link from the collector to x
//   WHERE f; FANOUT class; QUALIFIER q; HEAD x
//           a link from f to the collector, or (f any) from it to x
// followed by clauses: IN (a node set or a database), a relation filter on
// the collector (?node HAS BASE, PARENT, CHILD, ANCESTOR, DESCENDANT,
// SUBSUMES, and the same of its first base; the last one read counts),
// MATCHES (wildcard patterns "*" and "?", joined by "&" and grouped by "|",
// at most 20 patterns of at most 20 characters: a longer text is refused
// with -102) and SOUND.
//
// Candidates for the collector come, in this order of preference: from the
// name index for a MATCHES pattern that does not begin with a wildcard;
// from the SoundAs index for SOUND; from the link search of the first
// element that names a node (only that node's neighbourhood is read); else
// from one pass over the model's link records in file order (the heads of
// links that match a FANIN element, or the tails of links that match a
// FANOUT element). Each distinct candidate must then pass the clauses and
// every element. An element of class isSubclassOf is answered from the
// class hierarchy (the link search never yields isSubclassOf links).
//
// Copying into the current model goes through the write check (nodes,
// link classes, qualifiers and links made there).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/VKcode.h"

struct ClientRecord;

namespace VMselect {

// The most patterns a MATCHES text holds, and the longest pattern.
constexpr int kMaxPatterns = 20;
constexpr size_t kMaxPatternLength = 20;  // a longer pattern is refused with -102, as are more than kMaxPatterns

// How many link records the passes over all links of a model have read
// since the program started (for tests and diagnosis: a selection with a
// named node reads none, one without reads each link once).
uint64_t ScannedLinks();

// Call kind 2: SELECT NODE, NODES, TEXT, TEXTS; LINK, LINKS, RELATION,
// RELATIONS; PARENT, PARENTS, CHILD, CHILDREN, ANCESTORS, DESCENDANTS,
// SIBLING, SIBLINGS.
void SelectNodes(VKcode::CodePointer& pointer, ClientRecord& client);
void SelectLinks(VKcode::CodePointer& pointer, ClientRecord& client);
void SelectHierarchy(VKcode::CodePointer& pointer, ClientRecord& client);
// Call kind 1: SELECT SANCTION and SANCTIONS (edges of the TO node set),
// SELECT MODEL (its own record in place of TO names the destination, a
// second SELECT MODEL record the node).
void SelectSanctions(VKcode::CodePointer& pointer);
void SelectModel(VKcode::CodePointer& pointer);

}  // namespace VMselect
