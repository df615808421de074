// vkmodel: the model file tool, for tests and diagnosis.
//
//   vkmodel create FILE            make a new empty model file
//   vkmodel header FILE            print the header
//   vkmodel check FILE             walk every chain, free chain and list;
//                                  exit 1 when anything is inconsistent
//   vkmodel dump FILE [WHAT]       print records: nodes, links, texts, free
//                                  or all (the default)
//   vkmodel script FILE [SCRIPT]   run record operations from SCRIPT (or
//                                  standard input) on FILE; "help" lists them
//   vkmodel names FILE [PREFIX]    list the name index in key order (the
//                                  texts that begin with PREFIX)
//   vkmodel keys FILE              list every key of the name index, alias
//                                  keys too
//   vkmodel find FILE NAME         the node whose plain name is NAME
//   vkmodel texts FILE NODE        the texts of a node
//   vkmodel soundex WORD...        the SoundAs code of each word
//   vkmodel sounds FILE NAME       the nodes whose names sound like NAME
//   vkmodel soundstats FILE        depth and directory size of the SoundAs
//                                  index
//
// Numbers are decimal or 0x-prefixed hexadecimal; positions are printed in
// upper-case hexadecimal. Exit status: 0 success, 1 a failed check or
// command, 2 a usage error.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/LittleEndian.h"
#include "foundation/Text.h"
#include "modelstore/ModelCheck.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKsound.h"
#include "modelstore/VKtext.h"
#include "platform/File.h"
#include "tools/ToolScript.h"

namespace {

using VKdbase::Handle;

// ------------------------------------------------------------------ output

std::string Hex(uint32_t v) {
  // Eight digits and the closing zero fit in the 12 bytes. There is no prefix and no padding: 255
  // gives FF and 0 gives 0.
  char t[12];
  std::snprintf(t, sizeof t, "%X", v);
  return t;
}

// Puts a text in quotes on one line, whatever bytes it holds: a quote or backslash gets a
// backslash before it, and a control byte becomes its code, so a tab prints as \x09. Bytes from
// 0x80 up pass through unchanged.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  // The bytes are taken as unsigned, since with a signed char those above 0x7F would be negative
  // and fall under the test for control bytes.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char t[8];
      std::snprintf(t, sizeof t, "\\x%02X", c);
      out += t;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

using ToolScript::PrintError;

// Prints the words as stored, without judging them. In an alias node the text word is not a text
// position (see CmdAlias), yet it is shown under the same label.
std::string NodeText(uint32_t position, const NodeRecord& r) {
  return "node " + Hex(position) + ": flags " + Hex(r.flags) + " text " + Hex(r.firstText) +
         " in " + Hex(r.firstIn) + " out " + Hex(r.firstOut) + " class " + Hex(r.classWord);
}

std::string LinkText(uint32_t position, const LinkRecord& r) {
  return "link " + Hex(position) + ": flags " + Hex(r.flags) + " class " + Hex(r.linkClass) +
         " qualifier " + Hex(r.qualifier) + " tail " + Hex(r.tail) + " head " + Hex(r.head) +
         " nextIn " + Hex(r.nextIn) + " nextOut " + Hex(r.nextOut);
}

// Kind and size are printed in decimal, the positions, the node and the language in hexadecimal.
std::string TextText(uint32_t position, const TextHeader& h, const std::string& text) {
  return "text " + Hex(position) + ": node " + Hex(h.node) + " kind " + std::to_string(h.kind) +
         " language " + Hex(h.language) + " prev " + Hex(h.prev) + " next " + Hex(h.next) +
         " size " + std::to_string(h.size) + " " + Quoted(text);
}

void PrintHeader(Handle db) {
  VKdbase::HeaderInfo h;
  VKdbase::GetHeaderInfo(db, h);
  // Six zeroed bytes for a signature of five keep a zero at the end, which the %s below needs.
  uint8_t signature[6] = {};
  VKdbase::ReadRaw(db, 0, signature, 5);
  using namespace VKdbase;
  // The identifier is a packed time stamp, with the time in the upper 16 bits and the date in the
  // lower. 63C5506F splits into 63C5 and 506F and prints as 2020-03-15 12:30:10. Seconds are
  // stored halved, hence the doubling, and years count from 1980.
  uint32_t id = h.words[kModelId];
  uint32_t time = id >> 16, date = id & 0xFFFF;
  std::printf("signature %s\nversion %u\nheader size %u\nend %X\nwritable %s\n",
              reinterpret_cast<char*>(signature), h.version, h.headerSize, h.end,
              h.writable ? "yes" : "no");
  std::printf("model identifier %X (%04u-%02u-%02u %02u:%02u:%02u)\n", id, (date >> 9) + 1980,
              (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  std::printf("reserved %X\nnodes %u\nlinks %u\n", h.reserved, h.words[kNodes], h.words[kLinks]);
  std::printf("nodes first %X last %X free %X\n", h.words[kFirstNode], h.words[kLastNode],
              h.words[kFreeNodes]);
  std::printf("links first %X last %X free %X\n", h.words[kFirstLink], h.words[kLastLink],
              h.words[kFreeLinks]);
  std::printf("free texts %X\nfree base lists %X\n", h.words[kFreeTexts], h.words[kFreeBaseLists]);
  std::printf("B+tree root %X first %X last %X free %X\n", h.words[kBTreeRoot],
              h.words[kFirstBNode], h.words[kLastBNode], h.words[kFreeBNodes]);
  std::printf("SoundAs directory %X\n", h.words[kSoundDirectoryWord]);
}

// The name index and the SoundAs index as the file holds them: the tree
// walked from its root (key order, counts, parents, next links, levels,
// every node reachable), and every SoundAs page.
bool CheckIndexes(Handle db) {
  // Both indexes are opened afresh on the handle, apart from those a script session keeps. Changes
  // still held in a session's indexes are not seen here, which is why CmdCheck writes them back
  // first.
  std::unique_ptr<NameIndex> names = VKbtree::New(db);
  VKbtree::CheckReport t = VKbtree::Check(*names);
  for (const std::string& p : t.problems) std::printf("problem: name index: %s\n", p.c_str());
  std::printf("name index: %u keys (%u aliases), %u nodes, %u leaves, %u levels\n", t.keys, t.aliases,
              t.nodes, t.leaves, t.levels);
  VKbtree::Close(names);
  std::unique_ptr<SoundAsIndex> sounds = VKsound::New(db);
  VKsound::CheckReport a = VKsound::Check(*sounds);
  for (const std::string& p : a.problems) std::printf("problem: SoundAs index: %s\n", p.c_str());
  if (a.present) {
    std::printf("SoundAs index: depth %u, %u pages, %u entries\n", a.depth, a.pages, a.entries);
  } else {
    std::printf("no SoundAs index\n");
  }
  VKsound::Close(sounds);
  // The findings are already printed and go into the answer. An error code left behind would make
  // the script's judging print it as well.
  Basics::ClearError();
  return t.Sound() && a.Sound();
}

int RunCheck(Handle db) {
  ModelCheck::Report r = ModelCheck::Check(db);
  for (const std::string& p : r.problems) std::printf("problem: %s\n", p.c_str());
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  // Called on its own line, not behind an && with r.Sound(), so that the index problems are
  // printed even when the record check has already failed.
  bool indexes = CheckIndexes(db);
  bool sound = r.Sound() && indexes;
  std::printf("%u nodes, %u links, %u texts, %u base lists, %u B+tree nodes, %u free records, "
              "%u SoundAs pages: %s\n",
              r.nodes, r.links, r.texts, r.baseLists, r.bnodes, r.freeRecords, r.soundPages,
              sound ? "sound" : "DAMAGED");
  return sound ? 0 : 1;
}

// The most texts one node can have: as many as fit in the file.
uint32_t TextLimit(Handle db) { return VKdbase::RecordLimit(db, VKdbase::kPrefixSize + 6); }

// Prints a node's text chain from its first text on. It serves Dump, which goes on with the next
// node whatever happens here.
void DumpTexts(Handle db, uint32_t node, uint32_t first) {
  uint32_t position = first;
  // The limit is the number of texts the file could hold at most, so a chain that runs in a circle
  // ends the loop after that many steps.
  for (uint32_t guard = 0, limit = TextLimit(db); position != 0 && guard < limit; ++guard) {
    TextHeader h;
    std::string text;
    if (!VKdbase::GetText(db, position, h, text)) {
      std::printf("  text %X of node %X: unreadable\n", position, node);
      // The damage is reported in the line above. Clearing the error keeps one unreadable text
      // from turning the whole dump into a failure at its end.
      Basics::ClearError();
      return;
    }
    std::printf("  %s\n", TextText(position, h, text).c_str());
    position = h.next;
  }
}

void DumpFree(Handle db, const char* what, VKdbase::Word word) {
  VKdbase::HeaderInfo h;
  VKdbase::GetHeaderInfo(db, h);
  uint32_t position = h.words[word];
  // A free record is read as ten bytes, so no more than end / 10 of them fit side by side. In a
  // file of 1000 bytes the loop stops after 101 records even if the chain is circular.
  for (uint32_t guard = 0; position != 0 && guard < h.end / 10 + 1; ++guard) {
    uint8_t b[10];
    if (!VKdbase::ReadRaw(db, position, b, 10)) break;
    // The size is the 16-bit word at the record's start and the position of the next free record
    // is the 32-bit word at offset 6. A next of 0 ends the chain.
    std::printf("free %s %X: size %u next %X\n", what, position, LittleEndian::Get16(b),
                LittleEndian::Get32(b + 6));
    position = LittleEndian::Get32(b + 6);
  }
}

// The loops end on a 0 position or an unreadable record, and neither tells an end from a failure.
// The error state tested at the bottom decides that, so records printed before a failure still
// appear.
int Dump(Handle db, const std::string& what) {
  bool all = what == "all";
  if (all || what == "nodes" || what == "texts") {
    for (uint32_t n = VKdbase::FirstNode(db); n != 0; n = VKdbase::NextNode(db, n)) {
      NodeRecord r;
      if (!VKdbase::GetNode(db, n, r)) break;
      if (all || what == "nodes") std::printf("%s\n", NodeText(n, r).c_str());
      // When either bit of 0x40000008 is set, the node is an alias or cloak node, whose first-text
      // word is not the start of a text chain. Following it would read some other record as a
      // text.
      if ((all || what == "texts") && !(r.flags & 0x40000008)) DumpTexts(db, n, r.firstText);
    }
  }
  if (all || what == "links") {
    for (uint32_t l = VKdbase::FirstLink(db); l != 0; l = VKdbase::NextLink(db, l)) {
      LinkRecord r;
      if (!VKdbase::GetLink(db, l, r)) break;
      std::printf("%s\n", LinkText(l, r).c_str());
    }
  }
  if (all || what == "free") {
    DumpFree(db, "node", VKdbase::kFreeNodes);
    DumpFree(db, "link", VKdbase::kFreeLinks);
    DumpFree(db, "text", VKdbase::kFreeTexts);
    DumpFree(db, "base list", VKdbase::kFreeBaseLists);
    DumpFree(db, "B+tree node", VKdbase::kFreeBNodes);
  }
  if (Basics::Failed()) {
    PrintError();
    return 1;
  }
  return 0;
}

// ------------------------------------------------------------------ script

struct Session {
  // Kept for the reopen command, which opens the same file under a new handle.
  std::string path;
  // 0 means that no model is open. RunLine then lets only help and reopen through.
  Handle db = 0;
  std::map<std::string, uint32_t> values;  // results kept under a name
  // The last value a command handed to Result. RunLine clears hasResult before each command and
  // stores the value under the line's NAME only when the flag was set again.
  uint32_t result = 0;
  bool hasResult = false;
  // The indexes of the names, made on first use.
  std::unique_ptr<NameIndex> names;
  // Made together with names in Model, so a test of names alone answers for both.
  std::unique_ptr<SoundAsIndex> sounds;
  // Holds plain pointers to the two indexes above and does not own them. It must be filled again
  // or emptied whenever they are replaced or freed.
  TextModel model;
};

// Gives the indexes and the text model that go with the open handle. They are built on first use
// and again when the handle differs from the one they were made for, as it can after a reopen.
// Commands that touch names should come through here and not read the fields directly.
TextModel& Model(Session& s) {
  if (!s.names || s.names->database != s.db) {
    s.names = VKbtree::New(s.db);
    s.sounds = VKsound::New(s.db);
    s.model = TextModel();
    s.model.database = s.db;
    s.model.names = s.names.get();
    s.model.sounds = s.sounds.get();
  }
  return s.model;
}

// Writes back the indexes (before the file is checked or closed); with
// release they are freed too.
bool FlushIndexes(Session& s, bool release) {
  // Without a name index there is no SoundAs index either, so there is nothing to write.
  if (!s.names) return true;
  bool ok = release ? VKbtree::Close(s.names) : VKbtree::FlushNodes(*s.names);
  // The call stands before "&& ok", so the SoundAs index is written or closed even when the name
  // index failed. Either failure makes the answer false.
  ok = (release ? VKsound::Close(s.sounds) : VKsound::Flush(*s.sounds)) && ok;
  // The text model's pointers would otherwise lead to freed indexes.
  if (release) s.model = TextModel();
  return ok;
}

using Args = std::vector<std::string>;

// Joins the words from the given one on with single spaces. Split has dropped the original
// spacing, so a text typed with two spaces between words is stored with one. A start past the last
// word gives an empty text, which is how setname without words gets one.
std::string Words(const Args& a, size_t from) {
  std::string text;
  for (size_t i = from; i < a.size(); ++i) text += (i > from ? " " : "") + a[i];
  return text;
}


// Reads $NAME as a value kept earlier, 0x1F as hexadecimal and other words as decimal. A name that
// was never kept, a sign, or a value beyond 32 bits gives false.
bool Number(Session& s, const std::string& word, uint32_t& value) {
  if (!word.empty() && word[0] == '$') {
    auto it = s.values.find(word.substr(1));
    if (it == s.values.end()) return false;
    value = it->second;
    return true;
  }
  const char* first = word.data();
  const char* last = word.data() + word.size();
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    first += 2;
    base = 16;
  }
  auto [ptr, ec] = std::from_chars(first, last, value, base);
  // The whole word must be used up, so 12x is refused. A bare 0x is too short for the prefix test,
  // is read as decimal, stops at the x and fails here as well.
  return ec == std::errc() && ptr == last && first != last;
}

// Turns the words from the given one on into numbers and stops at the first that is not one.
// Callers use v[0], v[1] and so on without a size check as far as the minArgs of their row in
// kCommands reaches.
bool Numbers(Session& s, const Args& args, size_t from, std::vector<uint32_t>& out) {
  for (size_t i = from; i < args.size(); ++i) {
    uint32_t v;
    if (!Number(s, args[i], v)) {
      std::printf("not a number: %s\n", args[i].c_str());
      return false;
    }
    out.push_back(v);
  }
  return true;
}

// Prints and keeps a command's value. 0 stands for failure in most callers, which pass the answer
// on. The value is kept even then, and CmdFind relies on that for a name that is not found.
bool Result(Session& s, uint32_t value) {
  s.result = value;
  s.hasResult = true;
  std::printf("%s\n", Hex(value).c_str());
  return value != 0;
}

// Puts a new link at the front of its tail's outgoing and head's incoming
// lists.
bool CmdLink(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  LinkRecord r;
  r.linkClass = v[0];
  r.tail = v[1];
  r.head = v[2];
  r.qualifier = v.size() > 3 ? v[3] : 0;
  r.flags = v.size() > 4 ? v[4] : 0;
  NodeRecord tail, head;
  if (!VKdbase::GetNode(s.db, r.tail, tail) || !VKdbase::GetNode(s.db, r.head, head)) return false;
  // The new link takes over the present first links of both lists as its successors, so they must
  // be read before the nodes change. The link record is written before either node points to it.
  r.nextOut = tail.firstOut;
  r.nextIn = r.tail == r.head ? tail.firstIn : head.firstIn;
  LinkId link = VKdbase::AddLink(s.db, r);
  if (link == 0) return false;
  // For a link from a node to itself, tail and head are two copies of one record. Both changes go
  // into one copy and are written once, since writing the second copy would undo the change made
  // through the first.
  if (r.tail == r.head) {
    tail.firstOut = link;
    tail.firstIn = link;
    if (!VKdbase::SetNode(s.db, r.tail, tail)) return false;
  } else {
    tail.firstOut = link;
    head.firstIn = link;
    if (!VKdbase::SetNode(s.db, r.tail, tail) || !VKdbase::SetNode(s.db, r.head, head)) return false;
  }
  return Result(s, link);
}

// Removes a link from a node's list (outgoing or incoming). A list that
// holds more links than fit in the file runs in a circle: -56.
bool Unlist(Session& s, uint32_t node, LinkId link, bool outgoing) {
  NodeRecord n;
  LinkRecord target;
  if (!VKdbase::GetNode(s.db, node, n) || !VKdbase::GetLink(s.db, link, target)) return false;
  uint32_t next = outgoing ? target.nextOut : target.nextIn;
  // A reference to the list's first link in the record, so the same code serves both directions
  // and SetNode writes back the changed field.
  uint32_t& first = outgoing ? n.firstOut : n.firstIn;
  if (first == link) {
    first = next;
    return VKdbase::SetNode(s.db, node, n);
  }
  // The length of a list is bounded by the number of link records the file could hold, which lets
  // a circular list end in error -56 instead of an endless walk.
  const uint32_t limit = VKdbase::RecordLimit(s.db, VKdbase::kPrefixSize + VKdbase::kLinkBody);
  uint32_t steps = 0;
  for (uint32_t l = first; l != 0;) {
    if (++steps > limit) {
      return VKdbase::PositionError(-56, "vkmodel.Unlist", s.db, node,
                                    outgoing ? "its outgoing list runs in a circle"
                                             : "its incoming list runs in a circle");
    }
    LinkRecord r;
    if (!VKdbase::GetLink(s.db, l, r)) return false;
    uint32_t& after = outgoing ? r.nextOut : r.nextIn;
    if (after == link) {
      // The predecessor now skips the link. With a list A, B, C and B to be removed, A is read,
      // its next is found to be B and is set to C.
      after = next;
      return VKdbase::SetLink(s.db, l, r);
    }
    l = after;
  }
  // A link that is not in the list needs no unlisting, so this counts as success and RemoveLink
  // can go on to delete the record.
  return true;
}

// The link leaves its tail's outgoing list and its head's incoming list before the record is
// deleted, because Unlist reads the successor from that record. The chain of && stops at the first
// failure, so a link that could not be unlisted is not deleted.
bool RemoveLink(Session& s, LinkId link) {
  LinkRecord r;
  return VKdbase::GetLink(s.db, link, r) && Unlist(s, r.tail, link, true) &&
         Unlist(s, r.head, link, false) && VKdbase::DeleteLink(s.db, link);
}

bool CmdDelLink(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  return Numbers(s, a, 1, v) && RemoveLink(s, v[0]);
}

// Links a new text (not indexed) into its node's chain after the texts of
// an equal or lower language.
bool CmdText(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  // Only the two words after the command are numbers, and the text starts at word 3. The table's
  // minimum of two arguments guarantees the three words copied here.
  if (!Numbers(s, Args(a.begin(), a.begin() + 3), 1, v)) return false;
  NodeId node = v[0];
  uint32_t language = v[1];
  NodeRecord n;
  if (!VKdbase::GetNode(s.db, node, n)) return false;
  TextHeader h;
  h.kind = language != 0 ? 3 : 1;
  h.node = node;
  h.language = language;
  uint32_t position = VKdbase::AddText(s.db, h, Words(a, 3));
  // AppendText may change first when the new text becomes the head of the chain. The node is
  // written back only in that case, as otherwise its record is unchanged.
  uint32_t first = n.firstText;
  if (position == 0 || !VKtext::AppendText(first, position, language, Model(s))) return false;
  if (first != n.firstText) {
    n.firstText = first;
    if (!VKdbase::SetNode(s.db, node, n)) return false;
  }
  return Result(s, position);
}

bool RemoveText(Session& s, NodeId node, uint32_t position) {
  TextHeader h;
  std::string t;
  if (!VKdbase::GetText(s.db, position, h, t)) return false;
  // A text without a predecessor heads the chain, so the node's first-text word has to move on to
  // the next text. This is done before the deletion, so that the node does not point to a deleted
  // record.
  if (h.prev == 0) {
    NodeRecord n;
    if (!VKdbase::GetNode(s.db, node, n)) return false;
    n.firstText = h.next;
    if (!VKdbase::SetNode(s.db, node, n)) return false;
  }
  return VKdbase::DeleteText(s.db, position);
}

bool CmdDelText(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  return Numbers(s, a, 1, v) && RemoveText(s, v[0], v[1]);
}

bool CmdNode(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  NodeRecord r;
  r.flags = v[0];
  r.classWord = v.size() > 1 ? v[1] : 0;
  // AddNode's 0 for a failure becomes a failed command through Result.
  return Result(s, VKdbase::AddNode(s.db, r));
}

// Deletes a node with its texts and links.
bool CmdDelNode(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  NodeId node = v[0];
  NodeRecord n;
  if (!VKdbase::GetNode(s.db, node, n)) return false;
  if (!(n.flags & 0x40000008)) {
    // RemoveText reads and writes its own copy of the node, so n is read again after each text.
    // With the old copy the loop would ask for the deleted text once more.
    while (n.firstText != 0) {
      if (!RemoveText(s, node, n.firstText) || !VKdbase::GetNode(s.db, node, n)) return false;
    }
  }
  // Outgoing links go first, then incoming ones. RemoveLink takes a link out of both lists, so a
  // link from the node to itself is gone after one round, and the fresh read of the node shows it.
  while (n.firstOut != 0 || n.firstIn != 0) {
    if (!RemoveLink(s, n.firstOut != 0 ? n.firstOut : n.firstIn)) return false;
    if (!VKdbase::GetNode(s.db, node, n)) return false;
  }
  return VKdbase::DeleteNode(s.db, node);
}

bool CmdBases(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  return VKdbase::AddBases(s.db, v[0], std::vector<NodeId>(v.begin() + 1, v.end()));
}

bool CmdGet(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  if (a[0] == "get") {
    NodeRecord r;
    if (!VKdbase::GetNode(s.db, v[0], r)) return false;
    std::printf("%s\n", NodeText(v[0], r).c_str());
    std::vector<NodeId> bases;
    // A node for which GetBases answers false prints no bases line, and that alone does not fail
    // the command.
    if (VKdbase::GetBases(s.db, v[0], bases)) {
      std::printf("bases");
      for (NodeId b : bases) std::printf(" %X", b);
      std::printf("\n");
    }
  } else if (a[0] == "getlink") {
    LinkRecord r;
    if (!VKdbase::GetLink(s.db, v[0], r)) return false;
    std::printf("%s\n", LinkText(v[0], r).c_str());
  } else {
    TextHeader h;
    std::string text;
    if (!VKdbase::GetText(s.db, v[0], h, text)) return false;
    std::printf("%s\n", TextText(v[0], h, text).c_str());
  }
  return true;
}

// setnode NODE field=value...: writes a node record as given (fields:
// text, flags, in, out, class); setlink likewise (flags, class, qualifier,
// tail, head, nextin, nextout).
bool CmdSet(Session& s, const Args& a) {
  uint32_t position;
  if (!Number(s, a[1], position)) return false;
  bool node = a[0] == "setnode";
  NodeRecord n;
  LinkRecord l;
  // The stored record is read first, so fields not named on the line keep their values.
  if (node ? !VKdbase::GetNode(s.db, position, n) : !VKdbase::GetLink(s.db, position, l)) return false;
  for (size_t i = 2; i < a.size(); ++i) {
    auto eq = a[i].find('=');
    uint32_t value;
    if (eq == std::string::npos || !Number(s, a[i].substr(eq + 1), value)) {
      std::printf("not field=number: %s\n", a[i].c_str());
      return false;
    }
    std::string field = a[i].substr(0, eq);
    // Points at the field of the local record that the name selects and stays null for an unknown
    // name. Position, flags and class words are all 32 bits wide, so one pointer type fits them
    // all.
    uint32_t* target = nullptr;
    if (node) {
      const std::pair<const char*, uint32_t*> fields[] = {{"text", &n.firstText}, {"flags", &n.flags},
          {"in", &n.firstIn}, {"out", &n.firstOut}, {"class", &n.classWord}};
      for (auto& f : fields) if (field == f.first) target = f.second;
    } else {
      const std::pair<const char*, uint32_t*> fields[] = {{"flags", &l.flags}, {"class", &l.linkClass},
          {"qualifier", &l.qualifier}, {"tail", &l.tail}, {"head", &l.head}, {"nextin", &l.nextIn},
          {"nextout", &l.nextOut}};
      for (auto& f : fields) if (field == f.first) target = f.second;
    }
    if (target == nullptr) {
      std::printf("no field %s\n", field.c_str());
      return false;
    }
    *target = value;
  }
  // Written once, after every field=value has been accepted. A mistake in a later word therefore
  // leaves the stored record as it was, even if earlier words were good.
  return node ? VKdbase::SetNode(s.db, position, n) : VKdbase::SetLink(s.db, position, l);
}

bool CmdClose(Session& s, const Args& a) {
  // The indexes are written back before the file is closed. closefile keeps them because the
  // handle lives on, while the other commands free them and the next call of Model builds new
  // ones.
  if (!FlushIndexes(s, a[0] != "closefile")) return false;
  if (a[0] == "closefile") return VKdbase::CloseFile(s.db);
  if (a[0] == "reopenfile") return VKdbase::Reopen(s.db);
  bool ok = VKdbase::Close(s.db);
  if (a[0] == "reopen") {
    s.db = VKdbase::Open(s.path);
    // The file is opened again even if the close failed, so later lines have a model to work on,
    // but the failed close still fails the command.
    ok = ok && s.db != 0;
  }
  return ok;
}

bool CmdHeader(Session& s, const Args&) {
  PrintHeader(s.db);
  return true;
}

// The check reads the indexes from the file, so pending changes must be written first or they
// would be reported against an old state.
bool CmdCheck(Session& s, const Args&) { return FlushIndexes(s, false) && RunCheck(s.db) == 0; }

bool CmdDump(Session& s, const Args& a) { return Dump(s.db, a.size() > 1 ? a[1] : "all") == 0; }

bool CmdReadOnly(Session& s, const Args&) {
  VKdbase::SetReadOnly(s.db);
  return true;
}

// ------------------------------------------------------------------ names

void PrintTexts(Handle db, NodeId node, uint32_t first) {
  TextHeader h;
  std::string text;
  uint32_t guard = 0;
  const uint32_t limit = TextLimit(db);
  // h.next is read after the body has filled h for the present text. The guard bounds a circular
  // chain as in DumpTexts.
  for (uint32_t p = first; p != 0 && guard++ < limit; p = h.next) {
    if (!VKdbase::GetText(db, p, h, text)) return;
    std::printf("node %X language %X text %X %s\n", node, h.language, p, Quoted(text).c_str());
  }
}

// The texts of the index in key order, from the first that begins with
// the prefix.
void ListNames(NameIndex& names, const std::string& prefix) {
  std::string upper;
  // The cursor's key text is compared with the prefix in upper case, so "ab" and "AB" list the
  // same names.
  VKbtree::UpperCase(prefix, upper);
  NameCursor cursor;
  for (uint32_t w = VKbtree::FindFirst(names, prefix, cursor); w != 0; w = VKbtree::Next(names, cursor)) {
    // Keys come in order, so the first that does not begin with the prefix ends the list. An empty
    // prefix matches every key and lists the whole index.
    if (cursor.text.compare(0, upper.size(), upper) != 0) break;
    TextHeader h;
    std::string text;
    if (!VKdbase::GetText(names.database, w, h, text)) break;
    std::printf("%s node %X language %X text %X\n", Quoted(text).c_str(), h.node, h.language, w);
  }
}

void ListKeys(NameIndex& names) {
  std::vector<VKbtree::KeyEntry> keys;
  // The checking walk collects the keys on its way, so this list comes with the problems met
  // during the same walk.
  VKbtree::CheckReport r = VKbtree::Check(names, &keys);
  for (const VKbtree::KeyEntry& k : keys) {
    // An index word below kAliasBase is a text position. From there on it is an alias node's
    // number with kAliasBase added, so the subtraction gives the node back.
    if (k.word >= VKdbase::kAliasBase) {
      std::printf("%s alias node %X\n", Quoted(k.key).c_str(), k.word - VKdbase::kAliasBase);
    } else {
      std::printf("%s text %X %s\n", Quoted(k.key).c_str(), k.word, Quoted(k.text).c_str());
    }
  }
  for (const std::string& p : r.problems) std::printf("problem: %s\n", p.c_str());
}

void PrintSoundex(const std::string& word) {
  std::printf("%s %s %u\n", Quoted(word).c_str(), VKsound::CodeText(word).c_str(), VKsound::Code(word));
}

void ListSounds(SoundAsIndex& sounds, const std::string& name) {
  SoundCursor cursor;
  NodeId node;
  while (VKsound::Lookup(sounds, cursor, name, node)) std::printf("node %X\n", node);
  // The cursor carries the search from one Lookup to the next, and what it still holds is released
  // once the loop is over.
  VKsound::FreePage(cursor);
}

void TraceInteger(std::string_view label, int64_t value) {
  // A string_view need not end in a zero, so its length is passed along with the pointer.
  std::printf("%.*s: %lld\n", static_cast<int>(label.size()), label.data(), static_cast<long long>(value));
}

void TraceLine(std::string_view text) {
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
}

void SoundStatistics(SoundAsIndex& sounds) {
  VKsound::Trace trace;
  trace.writeInteger = TraceInteger;
  trace.writeLine = TraceLine;
  // The trace is installed for this one call and taken out again, so later SoundAs work prints
  // nothing.
  VKsound::InstallTrace(trace);
  VKsound::Statistics(sounds);
  VKsound::InstallTrace({});
}

// addname / setname / delname NODE LANGUAGE WORDS...: a node's text with
// the name index and the SoundAs index kept in step; addtext adds one that
// is not indexed.
bool CmdName(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, Args(a.begin(), a.begin() + 3), 1, v)) return false;
  NodeId node = v[0], language = v[1];
  std::string text = Words(a, 3);
  TextModel& m = Model(s);
  NodeRecord n;
  if (!VKdbase::GetNode(s.db, node, n)) return false;
  // The VKtext calls get a copy of the chain's head, which they may change, so that the comparison
  // below can tell whether the node needs writing.
  uint32_t first = n.firstText;
  bool ok;
  if (a[0] == "setname") {
    ok = VKtext::SetText(text, first, language, node, m);
  } else if (a[0] == "delname") {
    ok = VKtext::DeleteText(text, first, language, node, m);
    // False without an error means that the node has no such text. The line still fails, and this
    // message gives the reason that the error state cannot.
    if (!ok && !Basics::Failed()) std::printf("no such text\n");
  } else {
    ok = VKtext::AddText(text, first, a[0] == "addname", language, node, m);
  }
  // A changed head is stored even when ok is false, because the chain may have been altered before
  // the failure.
  if (first != n.firstText) {
    n.firstText = first;
    if (!VKdbase::SetNode(s.db, node, n)) return false;
  }
  // The calls above answer only true or false, so the text's position is looked up again in the
  // chain to become the result. After delname, or setname without words, there is no text to look
  // for.
  if (ok && a[0] != "delname" && !text.empty()) {
    TextHeader h;
    return Result(s, VKtext::FindText(h, text, language, first, m));
  }
  return ok;
}

// alias MODEL NODE: a new alias node for (model identifier, node) with its
// key in the name index; findalias MODEL NODE finds it again.
bool CmdAlias(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  TextModel& m = Model(s);
  // The key is built from the model identifier and the node number, so findalias needs no more
  // than the same two numbers.
  std::string name = VKbtree::AliasName(v[0], v[1]);
  if (a[0] == "findalias") {
    NameCursor cursor;
    NodeId alias = VKbtree::FindAlias(*m.names, name, cursor);
    if (alias == 0) std::printf("no alias %s\n", name.c_str());
    return alias != 0 && Result(s, alias);
  }
  NodeRecord r;
  // The flags 0x9 include the bit 0x8, which makes Dump, texts and delnode leave the first-text
  // word alone. That word holds the target node's number here, and the class word holds the model
  // identifier.
  r.flags = 0x9;
  r.firstText = v[1];
  r.classWord = v[0];
  NodeId alias = VKdbase::AddNode(s.db, r);
  // The node is added first because its key has to carry the new node's number.
  return alias != 0 && VKbtree::InsertAlias(*m.names, name, alias) && Result(s, alias);
}

bool CmdDelAlias(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(s, a, 1, v)) return false;
  NodeRecord r;
  if (!VKdbase::GetNode(s.db, v[0], r)) return false;
  // The key is rebuilt from the two words that CmdAlias stored in the node. It is removed before
  // the node, and the node stays if that fails, so no key is left for a deleted node.
  return VKbtree::DeleteAlias(*Model(s).names, VKbtree::AliasName(r.classWord, r.firstText), v[0]) &&
         VKdbase::DeleteNode(s.db, v[0]);
}

// find [LANGUAGE=N] WORDS...: the node named so (0 when none).
bool CmdFind(Session& s, const Args& a) {
  NodeId language = 0;
  size_t from = 1;
  // The prefix counts only when a word follows it: "find language=3 pump" looks for pump in
  // language 3, while "find language=3" looks for a text of exactly that wording.
  if (a.size() > 2 && a[1].rfind("language=", 0) == 0) {
    if (!Number(s, a[1].substr(9), language)) return false;
    from = 2;
  }
  NodeId node = VKbtree::Find(*Model(s).names, Words(a, from), language);
  // Result's answer is dropped on purpose: a name that is not found prints 0 and passes in a
  // script, so NAME = find can keep the 0. Only an error fails the command.
  Result(s, node);
  return !Basics::Failed();
}

bool CmdList(Session& s, const Args& a) {
  TextModel& m = Model(s);
  if (a[0] == "keys") {
    ListKeys(*m.names);
  } else {
    ListNames(*m.names, Words(a, 1));
  }
  return !Basics::Failed();
}

bool CmdTexts(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  NodeRecord n;
  if (!Numbers(s, a, 1, v) || !VKdbase::GetNode(s.db, v[0], n)) return false;
  if (n.flags & 0x40000008) {
    std::printf("node %X is an alias or cloak node: its first-text word is %X\n", v[0], n.firstText);
    return true;
  }
  PrintTexts(s.db, v[0], n.firstText);
  return !Basics::Failed();
}

bool CmdSound(Session& s, const Args& a) {
  std::string words = Words(a, 1);
  if (a[0] == "soundas") {
    if (words != "on" && words != "off") {
      std::printf("soundas on|off\n");
      return false;
    }
    // The switch is set without an index at hand, so this command does not build the session's
    // indexes.
    VKsound::SetOption(words == "on");
  } else if (a[0] == "soundex") {
    PrintSoundex(words);
  } else if (a[0] == "sounds") {
    ListSounds(*Model(s).sounds, words);
  } else {
    SoundStatistics(*Model(s).sounds);
  }
  return !Basics::Failed();
}

// Declared ahead because the table below names it, while its body walks that table.
bool CmdHelp(Session&, const Args&);

struct Command {
  const char* name;
  // Counts the words after the command's name. RunLine checks it before the call, and the handlers
  // index their arguments on the strength of it, so lowering a number here needs a check in the
  // handler.
  size_t minArgs;
  // Several rows may share one function, which then tells its commands apart by a[0]. A new name
  // in such a row must be known to that function, or it falls into its last branch.
  bool (*run)(Session&, const Args&);
  const char* help;
};

const Command kCommands[] = {
    {"node", 1, CmdNode, "node FLAGS [CLASS]            add a node record"},
    {"link", 3, CmdLink, "link CLASS TAIL HEAD [QUAL [FLAGS]]  add a link at the front of both lists"},
    {"text", 2, CmdText, "text NODE LANGUAGE WORDS...   add a text to a node's chain"},
    {"bases", 1, CmdBases, "bases NODE BASE...            give a node a base-list record"},
    {"get", 1, CmdGet, "get NODE                      print a node record (and its bases)"},
    {"getlink", 1, CmdGet, "getlink LINK                  print a link record"},
    {"gettext", 1, CmdGet, "gettext POSITION              print a text record"},
    {"setnode", 1, CmdSet, "setnode NODE field=value...   write node fields (text flags in out class)"},
    {"setlink", 1, CmdSet, "setlink LINK field=value...   write link fields"},
    {"delnode", 1, CmdDelNode, "delnode NODE                  delete a node with its texts and links"},
    {"dellink", 1, CmdDelLink, "dellink LINK                  unlist and delete a link"},
    {"deltext", 2, CmdDelText, "deltext NODE POSITION         unlink and delete a text"},
    {"close", 0, CmdClose, "close                         close the model"},
    {"reopen", 0, CmdClose, "reopen                        close and open again"},
    {"closefile", 0, CmdClose, "closefile                     write back and close the file, keep the handle"},
    {"reopenfile", 0, CmdClose, "reopenfile                    open the file again under the handle"},
    {"readonly", 0, CmdReadOnly, "readonly                      refuse changes from now on"},
    {"header", 0, CmdHeader, "header                        print the header"},
    {"check", 0, CmdCheck, "check                         check the model"},
    {"dump", 0, CmdDump, "dump [WHAT]                   print records"},
    {"addname", 3, CmdName, "addname NODE LANGUAGE WORDS... add an indexed text after its language"},
    {"addtext", 3, CmdName, "addtext NODE LANGUAGE WORDS... add a text that is not indexed"},
    {"setname", 2, CmdName, "setname NODE LANGUAGE [WORDS...] replace the node's text of the language"},
    {"delname", 3, CmdName, "delname NODE LANGUAGE WORDS... delete that text and its index entries"},
    {"alias", 2, CmdAlias, "alias MODEL NODE              add an alias node for (model identifier, node)"},
    {"findalias", 2, CmdAlias, "findalias MODEL NODE          the alias node of (model identifier, node)"},
    {"delalias", 1, CmdDelAlias, "delalias ALIAS                delete an alias node and its key"},
    {"find", 1, CmdFind, "find [language=N] WORDS...    the node named so"},
    {"names", 0, CmdList, "names [PREFIX]                the indexed texts in key order"},
    {"keys", 0, CmdList, "keys                          every key of the name index"},
    {"texts", 1, CmdTexts, "texts NODE                    the texts of a node"},
    {"soundas", 1, CmdSound, "soundas on|off                enter names into the SoundAs index or not"},
    {"soundex", 1, CmdSound, "soundex WORDS...              the SoundAs code"},
    {"sounds", 1, CmdSound, "sounds WORDS...               the nodes whose names sound alike"},
    {"soundstats", 0, CmdSound, "soundstats                    statistics of the SoundAs index"},
    {"help", 0, CmdHelp, "help                          this list"},
};

bool CmdHelp(Session&, const Args&) {
  std::printf("NAME = COMMAND keeps the result under NAME, used later as $NAME\n"
              "expect CODE COMMAND fails unless the command fails with error CODE\n");
  for (const Command& c : kCommands) std::printf("%s\n", c.help);
  return true;
}

// Splits at white space only. There is no quoting, so a text of several words reaches a command as
// separate words and is joined again by Words.
Args Split(const std::string& line) {
  Args words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Runs one line; false when it failed (unexpectedly).
bool RunLine(Session& s, Args words, int lineNumber) {
  std::string keep;
  int32_t expected = 0;
  // Takes the words by value because this call erases the prefixes from them. "n = expect -56
  // dellink 1A" leaves "dellink 1A". At least one word remains whenever it answers true.
  if (!ToolScript::TakePrefixes(words, lineNumber, keep, expected)) return false;
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (words[0] == c.name) command = &c;
  }
  // The name itself is not counted: "link 1 2" has three words, two arguments against a minimum of
  // three, and is refused.
  if (command == nullptr || words.size() - 1 < command->minArgs) {
    std::printf("line %d: unknown or short command: %s\n", lineNumber, words[0].c_str());
    return false;
  }
  if (s.db == 0 && words[0] != "help" && words[0] != "reopen") {
    std::printf("line %d: the model is closed\n", lineNumber);
    return false;
  }
  // Judge compares the error state with the expected code, so an error left by an earlier line
  // must not be taken for this command's.
  Basics::ClearError();
  s.hasResult = false;
  bool ok = command->run(s, words);
  if (!ToolScript::Judge(ok, expected, lineNumber, words[0])) return false;
  // The command failed as it was meant to, so there is no value to keep, even if the line had a
  // NAME.
  if (expected != 0) return true;
  if (!keep.empty() && s.hasResult) s.values[keep] = s.result;
  return true;
}

int RunScript(const std::string& path, std::istream& in) {
  Session s;
  s.path = path;
  s.db = VKdbase::Open(path);
  if (s.db == 0) {
    PrintError();
    return 1;
  }
  // A failed line is counted and the script goes on, so one run shows all failures and the exit
  // status is 1 if there was at least one.
  int failures =
      ToolScript::RunLines(in, Split, [&s](const Args& words, int number) { return RunLine(s, words, number); });
  // The script may have closed the model itself. Otherwise the indexes are written and freed while
  // the handle is still open, and a failure at this point counts like a failed line.
  if (s.db != 0 && (!FlushIndexes(s, true) || !VKdbase::Close(s.db))) {
    PrintError();
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vkmodel create FILE | header FILE | check FILE | dump FILE [nodes|links|texts|free|all]\n"
               "       | script FILE [SCRIPT] | names FILE [PREFIX] | keys FILE | find FILE NAME\n"
               "       | texts FILE NODE | soundex WORD... | sounds FILE NAME | soundstats FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesBeyondSizeLimit();  // a file-size limit fails a write-back, as a full disk does
  if (argc < 3) return Usage();
  std::string command = argv[1], path = argv[2];
  if (command == "create") {
    Handle db = VKdbase::Create(path);
    if (db == 0) {
      // Create answers 0 without setting an error when the file is already there, which is told
      // apart from a real failure here.
      if (!Basics::Failed()) std::printf("%s exists\n", path.c_str());
      else PrintError();
      return 1;
    }
    std::printf("model identifier %X\n", VKdbase::GetModelId(db));
    return VKdbase::Close(db) ? 0 : 1;
  }
  if (command == "script") {
    return ToolScript::RunScriptArgument(argc, argv, [&path](std::istream& in) { return RunScript(path, in); });
  }
  // Needs no model, so it is handled before the file is opened. The argument stored as path is
  // simply the first word.
  if (command == "soundex") {
    for (int i = 2; i < argc; ++i) PrintSoundex(argv[i]);
    return 0;
  }
  const bool names = command == "names" || command == "keys" || command == "find" ||
                     command == "texts" || command == "sounds" || command == "soundstats";
  if (command != "header" && command != "check" && command != "dump" && !names) return Usage();
  if ((command == "find" || command == "texts" || command == "sounds") && argc < 4) return Usage();
  Handle db = VKdbase::Open(path);
  if (db == 0) {
    PrintError();
    return 1;
  }
  int rc = 0;
  if (command == "header") PrintHeader(db);
  if (command == "check") rc = RunCheck(db);
  if (command == "dump") rc = Dump(db, argc > 3 ? argv[3] : "all");
  if (names) {
    // The single commands borrow the script's functions through a session of their own, made
    // around the handle opened above.
    Session s;
    s.path = path;
    s.db = db;
    Args a(argv + 1, argv + argc);
    // Brings the words into the form of a script line: "find FILE pump" becomes "find pump", so
    // the functions find their arguments from a[1] on.
    a.erase(a.begin() + 1);  // the file
    Basics::ClearError();
    bool ok = command == "find"    ? CmdFind(s, a)
              : command == "texts" ? CmdTexts(s, a)
              : command == "sounds" || command == "soundstats" ? CmdSound(s, a)
                                                               : CmdList(s, a);
    if (!ok) {
      if (Basics::Failed()) PrintError();
      rc = 1;
    }
    // On the command line a name that is not found gives exit status 1, unlike in a script, where
    // it passes.
    if (command == "find" && s.result == 0) rc = 1;
    // The indexes work on db, so they are closed before it.
    FlushIndexes(s, true);
  }
  VKdbase::Close(db);
  return rc;
}
