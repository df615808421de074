// Node texts: a node's names and other texts are text records chained from
// the node's first-text word in ascending order of language (a language or
// namespace node; 0 is the node's plain name). This module adds, replaces,
// finds and deletes them, keeps the name index and the SoundAs index in
// step, finds nodes by name and looks up the category nodes.
//
// The procedures work on a copy of the first-text word that the caller
// reads from the node record and writes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "modelstore/Records.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKsound.h"

struct ListRec;
struct TextRec;

namespace VKtext {

// The category nodes, by name.
enum Category : int {
  kTopCategory, kGrammatical, kSensible, kCriterion, kDefining, kConventional, kCategoryCount
};
extern const char* const kCategoryNames[kCategoryCount];
constexpr const char* kHasBaseConcept = "_hasBaseConcept";

}  // namespace VKtext

// The category nodes of a model as last looked up, valid while the name
// index has not changed since.
struct CategoryNodes {
  bool known = false;
  uint64_t changes = 0;  // the name index's change count at the lookup
  bool complete = false; // all six categories exist
  NodeId nodes[VKtext::kCategoryCount] = {};
  NodeId hasBaseConcept = 0;
};

// What the texts of one open model use: its database, name index and
// SoundAs index (which may be missing), and its category nodes.
struct TextModel {
  VKdbase::Handle database = 0;
  NameIndex* names = nullptr;
  SoundAsIndex* sounds = nullptr;
  CategoryNodes categories;
};

namespace VKtext {

// Adds a text (nothing for an empty one) after the node's texts of an
// equal or lower language; with index, enters it into the name index and
// the SoundAs index.
bool AddText(std::string_view text, uint32_t& firstText, bool index, NodeId language, NodeId node,
             TextModel& model);
// Replaces the node's (first) text of the language; an empty text leaves
// the node without one. The new text is indexed unless the old one was
// not in the name index.
bool SetText(std::string_view text, uint32_t& firstText, NodeId language, NodeId node,
             TextModel& model);
// Deletes the first text of the language that equals the text; false
// (without an error) when there is none.
bool DeleteText(std::string_view text, uint32_t& firstText, NodeId language, NodeId node,
                TextModel& model);
// Deletes every text of the chain, with its index entries.
bool DeleteTexts(uint32_t firstText, NodeId node, TextModel& model);

// The first text of the language, else an empty text; false when there is
// none.
bool GetText(TextRec* text, NodeId language, uint32_t firstText, TextModel& model);
bool GetText(std::string& text, NodeId language, uint32_t firstText, TextModel& model);
// The first record of the language (0 when none).
uint32_t FindLanguage(uint32_t firstText, NodeId language, TextModel& model);
// Every text of the language, in chain order, appended to the list as new
// texts (freed with the list by Text::FreeList).
bool CollectTexts(ListRec* list, NodeId language, uint32_t firstText, TextModel& model);
// The first record of the language whose text equals the text (0 when
// none), with its header.
uint32_t FindText(TextHeader& header, std::string_view text, NodeId language, uint32_t firstText,
                  TextModel& model);
// Link a record into the chain: before the first record whose language is
// not lower (Insert), or after the last whose language is not higher
// (Append).
bool InsertText(uint32_t& firstText, uint32_t record, NodeId language, TextModel& model);
bool AppendText(uint32_t& firstText, uint32_t record, NodeId language, TextModel& model);

// The node whose plain name is the name (0 when none); FindTextRecord
// tries at most n keys equal to the name.
NodeId FindNode(const TextRec* name, TextModel& model);
NodeId FindNamed(std::string_view characters, TextModel& model);
NodeId FindTextRecord(std::string_view name, uint32_t n, TextModel& model);

// Looks up the six category nodes (and "_hasBaseConcept" when all six
// exist); true when all six exist. The answer is kept until a name of the
// model changes.
bool FindCategories(TextModel& model);
NodeId CategoryNode(TextModel& model, Category category);
bool HasBaseConcept(TextModel& model);

}  // namespace VKtext
