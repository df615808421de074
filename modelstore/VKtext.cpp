/*
 * Keeps a node's chain of text records in step with the name index and the SoundAs index, and
 * finds nodes by name. Additions write a record, link it into the chain and then pass through
 * Enter; removals take the index entries out through Leave before the record goes. The lookups
 * share Walk, which hands one record after another to a callback. AddText, SetText and DeleteText
 * may move the head of the chain, so the caller must store the first-text word back afterwards.
 * Either index may be missing, and its part is then skipped.
 */
#include "modelstore/VKtext.h"

#include "foundation/Basics.h"
#include "foundation/List.h"
#include "foundation/Text.h"

namespace VKtext {

// The order must match the Category enum, because FindCategories stores the node of name i in
// nodes[i].
const char* const kCategoryNames[kCategoryCount] = {"TopCategory", "grammatical", "sensible",
                                                     "criterion",   "defining",    "conventional"};

namespace {

// The smallest text record: prefix, node, kind and the 0 byte.
constexpr uint32_t kSmallestText = VKdbase::kPrefixSize + 6;

// More texts on one node than fit in the file mean a chain that runs in a
// circle.
bool BrokenChain(TextModel& model, const char* procedure, uint32_t position) {
  return VKdbase::PositionError(-59, procedure, model.database, position,
                                "the chain of texts runs in a circle");
}

// Enters a text into the name index and the SoundAs index.
bool Enter(TextModel& model, std::string_view text, uint32_t record, NodeId node) {
  // The name index maps the text to its record, the SoundAs index maps it to the node. If the
  // first insertion fails, the second is not tried.
  if (model.names != nullptr && !VKbtree::Insert(*model.names, text, record)) return false;
  return model.sounds == nullptr || VKsound::Add(*model.sounds, text, node);
}

// Takes a text out of both indexes; keyFound tells whether the name index
// had it.
bool Leave(TextModel& model, std::string_view text, uint32_t record, NodeId node, bool* keyFound) {
  bool found = false;
  if (model.names != nullptr) {
    found = VKbtree::Delete(*model.names, text, record);
    // Delete returns false both for an absent key and for a failure; only the failed flag tells
    // them apart. An absent key is no error, since AddText can store a text without indexing it.
    if (!found && model.names->failed) return false;
  }
  if (keyFound != nullptr) *keyFound = found;
  return model.sounds == nullptr || VKsound::Remove(*model.sounds, text, node);
}

uint32_t WriteRecord(TextModel& model, std::string_view text, NodeId language, NodeId node) {
  TextHeader h;
  h.kind = language != 0 ? 3 : 1;
  h.language = language;
  h.node = node;
  return VKdbase::AddText(model.database, h, text);
}

// Walks a node's chain: calls visit(position, header, text) for each record
// until it returns false; false when the chain cannot be read. The text is
// a view into the record: a visit uses it before it reads or changes the
// model.
template <typename Visit>
bool Walk(TextModel& model, uint32_t firstText, const char* procedure, Visit visit) {
  TextHeader header;
  std::string_view text;
  const uint32_t limit = VKdbase::RecordLimit(model.database, kSmallestText);
  uint32_t steps = 0;
  for (uint32_t position = firstText; position != 0; position = header.next) {
    // With a limit of 3, three records are visited and a fourth step reports the circle, so a
    // damaged chain cannot loop forever.
    if (++steps > limit) return BrokenChain(model, procedure, position);
    if (!VKdbase::GetTextView(model.database, position, header, text)) return false;
    // A visit that stops early still yields true, so callers learn of a match only through the
    // variables their callback sets.
    if (!visit(position, header, text)) return true;
  }
  return true;
}

// Finds the neighbours of the new place first, then sets the links. firstText changes only when no
// record comes before the new one.
bool Link(uint32_t& firstText, uint32_t record, NodeId language, TextModel& model, bool append,
          const char* procedure) {
  uint32_t before = 0, after = 0;
  bool ok = Walk(model, firstText, procedure, [&](uint32_t position, const TextHeader& h, std::string_view) {
    // In a chain of languages 0, 5, 5, 9, a new 5 is inserted between 0 and the first 5, but
    // appended between the second 5 and 9.
    bool passes = append ? h.language <= language : h.language < language;
    if (!passes) {
      after = position;
      return false;
    }
    before = position;
    return true;
  });
  if (!ok) return false;
  // The record gets its own links before a neighbour points to it, so a forward walk never reaches
  // a record whose next link is unset.
  if (!VKdbase::SetTextPrev(model.database, record, before) ||
      !VKdbase::SetTextNext(model.database, record, after)) {
    return false;
  }
  if (after != 0 && !VKdbase::SetTextPrev(model.database, after, record)) return false;
  if (before != 0) return VKdbase::SetTextNext(model.database, before, record);
  firstText = record;
  return true;
}

// The first record of the language; false when the chain cannot be read.
bool FindIn(uint32_t firstText, NodeId language, TextModel& model, uint32_t& found) {
  // A zero in found with a true result means that the language has no text; SetText needs this
  // difference from an unreadable chain before it changes anything.
  found = 0;
  return Walk(model, firstText, "VKtext.FindLanguage",
              [&](uint32_t position, const TextHeader& h, std::string_view) {
                if (h.language != language) return true;
                found = position;
                return false;
              });
}

}  // namespace

bool AddText(std::string_view text, uint32_t& firstText, bool index, NodeId language, NodeId node,
             TextModel& model) {
  text = Text::Chars(text);
  if (text.empty()) return true;
  uint32_t record = WriteRecord(model, text, language, node);
  if (record == 0 || !AppendText(firstText, record, language, model)) return false;
  return !index || Enter(model, text, record, node);
}

bool SetText(std::string_view text, uint32_t& firstText, NodeId language, NodeId node,
             TextModel& model) {
  text = Text::Chars(text);
  uint32_t old = 0;
  if (!FindIn(firstText, language, model, old)) return false;
  bool keyFound = false;
  if (old != 0) {
    TextHeader h;
    std::string oldText;
    if (!VKdbase::GetText(model.database, old, h, oldText)) return false;
    if (!Leave(model, oldText, old, node, &keyFound)) return false;
    // The head moves on to the old record's successor, taken from the header read before the
    // deletion.
    if (old == firstText) firstText = h.next;
    if (!VKdbase::DeleteText(model.database, old)) return false;
  }
  if (text.empty()) return true;
  uint32_t record = WriteRecord(model, text, language, node);
  if (record == 0 || !InsertText(firstText, record, language, model)) return false;
  // A first text of the language is indexed, and so is one whose predecessor had a key. A text
  // that replaces an unindexed one stays unindexed too.
  return !(keyFound || old == 0) || Enter(model, text, record, node);
}

bool DeleteText(std::string_view text, uint32_t& firstText, NodeId language, NodeId node,
                TextModel& model) {
  text = Text::Chars(text);
  TextHeader h;
  uint32_t record = FindText(h, text, language, firstText, model);
  // FindText also gives 0 when the chain cannot be read, so false covers both cases.
  if (record == 0) return false;
  if (!Leave(model, text, record, node, nullptr)) return false;
  if (record == firstText) firstText = h.next;
  return VKdbase::DeleteText(model.database, record);
}

// Reads each text into a string of its own instead of using Walk, whose view must not be used once
// the model changes. firstText is passed by value, so the caller's word keeps its old position and
// must be cleared there.
bool DeleteTexts(uint32_t firstText, NodeId node, TextModel& model) {
  TextHeader h;
  std::string text;
  const uint32_t limit = VKdbase::RecordLimit(model.database, kSmallestText);
  uint32_t steps = 0;
  for (uint32_t position = firstText; position != 0;) {
    if (++steps > limit) return BrokenChain(model, "VKtext.DeleteTexts", position);
    if (!VKdbase::GetText(model.database, position, h, text)) return false;
    if (!Leave(model, text, position, node, nullptr)) return false;
    uint32_t next = h.next;
    if (!VKdbase::DeleteText(model.database, position)) return false;
    position = next;
  }
  return true;
}

bool GetText(std::string& text, NodeId language, uint32_t firstText, TextModel& model) {
  text.clear();
  // One walk: the record of the language is read once, its characters
  // taken as the walk found them.
  bool found = false;
  // The result of Walk is dropped: an unreadable chain gives false and an empty text, just like a
  // missing language.
  Walk(model, firstText, "VKtext.FindLanguage", [&](uint32_t, const TextHeader& h, std::string_view chars) {
    if (h.language != language) return true;
    text.assign(chars);
    found = true;
    return false;
  });
  return found;
}

bool GetText(TextRec* text, NodeId language, uint32_t firstText, TextModel& model) {
  std::string s;
  bool found = GetText(s, language, firstText, model);
  Text::SetString(text, s);
  return found;
}

uint32_t FindLanguage(uint32_t firstText, NodeId language, TextModel& model) {
  uint32_t found = 0;
  FindIn(firstText, language, model, found);
  return found;
}

bool CollectTexts(ListRec* list, NodeId language, uint32_t firstText, TextModel& model) {
  return Walk(model, firstText, "VKtext.CollectTexts",
              [&](uint32_t, const TextHeader& h, std::string_view text) {
                // The walk goes on to the end of the chain. If it fails on the way, the texts
                // appended so far stay in the list.
                if (h.language == language) List::Append(list, Text::FromString(text));
                return true;
              });
}

uint32_t FindText(TextHeader& header, std::string_view text, NodeId language, uint32_t firstText,
                  TextModel& model) {
  text = Text::Chars(text);
  uint32_t found = 0;
  Walk(model, firstText, "VKtext.FindText", [&](uint32_t position, const TextHeader& h, std::string_view t) {
    if (h.language != language || t != text) return true;
    found = position;
    // The header is filled only on a match; otherwise the caller's copy is left as it was.
    header = h;
    return false;
  });
  return found;
}

// Placed ahead of its equals, the record becomes the one GetText finds for the language;
// AppendText leaves an existing one in front.
bool InsertText(uint32_t& firstText, uint32_t record, NodeId language, TextModel& model) {
  return Link(firstText, record, language, model, false, "VKtext.InsertText");
}

bool AppendText(uint32_t& firstText, uint32_t record, NodeId language, TextModel& model) {
  return Link(firstText, record, language, model, true, "VKtext.AppendText");
}

NodeId FindNode(const TextRec* name, TextModel& model) { return FindNamed(Text::View(name), model); }

NodeId FindNamed(std::string_view characters, TextModel& model) {
  if (model.names == nullptr) return 0;
  return VKbtree::Find(*model.names, characters, 0);
}

NodeId FindTextRecord(std::string_view name, uint32_t n, TextModel& model) {
  if (model.names == nullptr) return 0;
  return VKbtree::FindCount(*model.names, name, 0, n);
}

bool FindCategories(TextModel& model) {
  CategoryNodes& c = model.categories;
  if (model.names == nullptr) return false;
  // An incomplete answer is kept as well: with five of six names present, false is returned
  // without a new search until the change count moves.
  if (c.known && c.changes == model.names->changes) return c.complete;
  // The reset clears known, so a lookup that fails below is tried again at the next call.
  c = CategoryNodes();
  c.complete = true;
  for (int i = 0; i < kCategoryCount; ++i) {
    c.nodes[i] = VKbtree::Find(*model.names, kCategoryNames[i], 0);
    if (model.names->failed) return false;
    // The loop goes on after a missing name, so that CategoryNode can still return the nodes that
    // exist.
    if (c.nodes[i] == 0) c.complete = false;
  }
  if (c.complete) {
    c.hasBaseConcept = VKbtree::Find(*model.names, kHasBaseConcept, 0);
    if (model.names->failed) return false;
  }
  c.known = true;
  c.changes = model.names->changes;
  return c.complete;
}

NodeId CategoryNode(TextModel& model, Category category) {
  // The result is ignored on purpose, as a single category may exist while the set is incomplete.
  FindCategories(model);
  return category >= 0 && category < kCategoryCount ? model.categories.nodes[category] : 0;
}

bool HasBaseConcept(TextModel& model) {
  return FindCategories(model) && model.categories.hasBaseConcept != 0;
}

}  // namespace VKtext
