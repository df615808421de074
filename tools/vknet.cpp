// vknet: the semantic network tool, for tests and diagnosis.
//
//   vknet create FILE              make a new model with its system nodes
//   vknet script FILE [SCRIPT]     run commands from SCRIPT (or standard
//                                  input) on the model; "help" lists them
//   vknet COMMAND FILE ARGS...     run one command on the model
//
// Commands (a node is a name, a 0x-prefixed position, or $NAME for the
// result of an earlier line "NAME = command ..."; names with blanks go in
// double quotes):
//   system                         the system nodes: index name position flags
//   class NAME [PARENT...]         a class below its parents (topNodeClass)
//   node [NAME] [CLASS]            a node with the class as class word
//   qualifier NAME [BASE] [WORD...]  a qualifier below BASE (topQualifier);
//                                  words: sanctioning transitive symmetrical
//                                  asymmetrical antisymmetrical reflexive
//                                  irreflexive inverse normal default
//   linkclass NAME [inverse=NAME] [parent=CLASS] [one] [inverseone] [PROPERTY...]
//                                  a link class (below topLinkClass); each
//                                  property places it below that property
//                                  class: transitive strict reflexive
//                                  irreflexive antisymmetrical symmetrical
//                                  asymmetrical
//   parent CLASS PARENT            give a link class a new parent
//   transit TAIL HEAD              the tail class transits into the head class
//   link TAIL CLASS HEAD [QUALIFIER]  a link; prints its position
//   dellink LINK | delnode NODE | cloak LINK | uncloak LINK
//   links NODE [in] [inverse] [skip] [class=CLASS] [qualifier=Q]
//                                  the node's links through a link cursor;
//                                  with a class, those of the class or below
//   supers NODE | allsupers NODE | subs NODE | allsubs NODE
//   flags NODE                     flags word and property words
//   name NODE [ns=TEXT]            display name
//   findtransit SOURCE TARGET      the class through which SOURCE transits
//                                  into TARGET
//   transits                       the transit cache, one answer a line
//   heads NODE [WORD...] | tails NODE [WORD...]
//                                  the link search from the node (a graph
//                                  of several nodes: NODE,NODE,...); words:
//                                  class=C qualifier=Q (Q "sanction": any
//                                  sanctioning qualifier) target=N
//                                  mask=HEX value=N (the relation filter)
//                                  inherit noinherit transitive notransitive
//                                  inverse noinverse (override the switches)
//                                  links (one relation a line) paths (one
//                                  link of the paths a line)
//   searchlinks TAIL HEAD [class=C] [qualifier=Q] [link=L]
//                                  does the tail reach the head: yes or no
//   inheritedlink NODE SUPER QUALIFIER CLASS  the head FindInheritedLink finds
//   hasdefinition NODE             yes or no
//   find NAME [ns=TEXT]            the node of that name (the client's
//                                  namespace TEXT, then plain names)
//   names NODE [ns=TEXT]           all names of the node, one a line
//   setname NODE TEXT [ns=TEXT]    the node's name in the namespace
//   alias MODELID NODE | findalias MODELID NODE | aliastarget ALIAS
//                                  alias nodes (hexadecimal identifier and
//                                  position of the node stood for)
//   soundas on|off                 enter names into the SoundAs index
//   match PATTERN [ns=TEXT]        sound-alike names: distance and name
//   distance NAME PATTERN          the distance between name and pattern
//   value CLASS TEXT [ns=TEXT]     the value node of the class and value
//   valueof NODE                   the value of a value node
//   setvalue NODE TEXT             name the value node after a new value
//   temporary CLASS                a short-term value node of the class
//   delvalue NODE                  delete a (value) node
//   recompute NODE                 evaluate a computed value node
//   classify BASE... [which CLASS=HEAD[/QUALIFIER]...]
//                                  classify the concept (qualifier
//                                  "defining" when none is given)
//   reclassify NODE CLASS HEAD QUALIFIER   add a conventional link and place
//                                  the node again
//   special on|off                 the extended classification pass
//   trace on|off                   the classification's trace lines
//   check                          the model checker on the open model
//
// Positions are printed in upper-case hexadecimal. Errors are printed as
// "error CODE: TEXT (MESSAGE)". Exit status: 0 success, 1 a failed command,
// 2 a usage error.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "modelstore/ModelCheck.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKmodel.h"
#include "modelstore/VKsound.h"
#include "network/VKbasic.h"
#include "network/VKcomposite.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "foundation/Text.h"
#include "network/VKgraph.h"
#include "network/VKmatcher.h"
#include "network/VKrelation.h"
#include "network/VKsearch.h"
#include "network/VKtransit.h"
#include "network/VKvalue.h"
#include "platform/File.h"
#include "tools/ToolScript.h"

namespace {

using Args = std::vector<std::string>;
using VKmodel::Handle;

std::string Hex(uint32_t v) {
  char t[12];
  std::snprintf(t, sizeof t, "%X", v);
  return t;
}

using ToolScript::PrintError;

// The tool acts as one client whose namespace text a command may give.
std::string clientNameSpace;
// Lives for the tool's run.
int clientTag = 0;
ClientRecord* Client() { return reinterpret_cast<ClientRecord*>(&clientTag); }
std::string ClientNameSpace(const ClientRecord*) { return clientNameSpace; }

struct Session {
  Handle model = 0;
  std::map<std::string, uint32_t> values;
  uint32_t result = 0;
  bool hasResult = false;
};

bool Fail(const std::string& message) {
  std::printf("%s\n", message.c_str());
  return false;
}

// A node: $NAME, a 0x position, or a plain name.
bool Node(Session& s, const std::string& word, NodeId& node) {
  node = 0;
  if (!word.empty() && word[0] == '$') {
    auto it = s.values.find(word.substr(1));
    if (it == s.values.end()) return Fail("no value " + word);
    node = it->second;
    return true;
  }
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    auto [end, ec] = std::from_chars(word.data() + 2, word.data() + word.size(), node, 16);
    if (ec != std::errc() || end != word.data() + word.size()) return Fail("not a position: " + word);
    return true;
  }
  node = VKmodel::FindInNameSpace(s.model, word, 0);
  if (node == 0 && !Basics::Failed()) Basics::SetError(-150, word);
  return node != 0;
}

std::string Name(Session& s, NodeId node) {
  if (node == 0) return "-";
  std::string text;
  VKnaming::WriteNameIn(text, node, s.model, 0);
  return text.empty() ? Hex(node) : text;
}

bool Result(Session& s, uint32_t value) {
  s.result = value;
  s.hasResult = true;
  std::printf("%s\n", Hex(value).c_str());
  return value != 0;
}

// "key=value" words are options; the rest are plain words.
std::string Option(const Args& a, const std::string& key, Args* plain = nullptr) {
  std::string value;
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i].rfind(key + "=", 0) == 0) {
      value = a[i].substr(key.size() + 1);
    } else if (plain != nullptr && a[i].find('=') == std::string::npos) {
      plain->push_back(a[i]);
    }
  }
  return value;
}

// ------------------------------------------------------------- commands

bool CmdSystem(Session& s, const Args&) {
  for (int i = 1; i <= VKmodel::kSystemNodeCount; ++i) {
    NodeId n = VKmodel::SystemNode(s.model, i);
    std::printf("%d %s %s %s\n", i, VKbasic::kSystemNames[i], Hex(n).c_str(), Hex(VKnode::Flags(s.model, n)).c_str());
  }
  return true;
}

bool CmdClass(Session& s, const Args& a) {
  std::vector<NodeId> parents;
  for (size_t i = 2; i < a.size(); ++i) {
    NodeId p;
    if (!Node(s, a[i], p)) return false;
    parents.push_back(p);
  }
  if (parents.empty()) parents.push_back(VKmodel::SystemNode(s.model, VKbasic::kTopNodeClass));
  NodeId n = VKnode::NewNamed(s.model, parents[0], a[1]);
  if (n == 0) return false;
  NodeId isa = VKmodel::SystemNode(s.model, VKbasic::kIsSubclassOf);
  NodeId definition = VKmodel::SystemNode(s.model, VKbasic::kSystemDefinition);
  for (size_t i = 1; i < parents.size(); ++i) {
    LinkId l;
    if (!VKbasic::AddLink(l, parents[i], n, definition, isa, s.model)) return false;
  }
  return Result(s, n);
}

bool CmdNode(Session& s, const Args& a) {
  NodeId c = 0;
  if (a.size() > 2 && !Node(s, a[2], c)) return false;
  NodeId n = VKnode::New(s.model, VKnode::kNode);
  if (n == 0) return false;
  if (a.size() > 1 && !a[1].empty() && a[1] != "-" && !VKnode::SetName(s.model, n, a[1])) return false;
  if (c != 0 && !VKnode::SetClass(s.model, n, c)) return false;
  return Result(s, n);
}

bool CmdQualifier(Session& s, const Args& a) {
  static const std::map<std::string, uint32_t> kWords = {
      {"sanctioning", 0x80}, {"transitive", 0x100}, {"symmetrical", 0x2000},
      {"asymmetrical", 0xC00}, {"antisymmetrical", 0x400}, {"reflexive", 0x4000},
      {"irreflexive", 0x800}, {"inverse", 0x1000}, {"normal", 0x10000}, {"default", 0x30000}};
  NodeId base = VKmodel::SystemNode(s.model, VKbasic::kTopQualifier);
  size_t i = 2;
  if (a.size() > 2 && kWords.count(a[2]) == 0) {
    if (!Node(s, a[2], base)) return false;
    i = 3;
  }
  uint32_t flags = 0;
  for (; i < a.size(); ++i) {
    auto w = kWords.find(a[i]);
    if (w == kWords.end()) {
      Basics::SetError(-156, a[i]);
      return false;
    }
    flags |= w->second;
  }
  return Result(s, VKnode::Declare(s.model, base, a[1], flags, nullptr));
}

bool CmdLinkClass(Session& s, const Args& a) {
  static const std::map<std::string, int> kProperties = {
      {"transitive", VKbasic::kTransitiveLinkClass}, {"strict", VKbasic::kStrictTransitiveLinkClass},
      {"reflexive", VKbasic::kReflexiveLinkClass}, {"irreflexive", VKbasic::kIrreflexiveLinkClass},
      {"antisymmetrical", VKbasic::kAntiSymmetricalLinkClass},
      {"symmetrical", VKbasic::kSymmetricalLinkClass}, {"asymmetrical", VKbasic::kASymmetricalLinkClass}};
  Args words;
  std::string inverse = Option(a, "inverse", &words);
  std::string parentName = Option(a, "parent");
  NodeId parent = VKmodel::SystemNode(s.model, VKbasic::kTopLinkClass);
  if (!parentName.empty() && !Node(s, parentName, parent)) return false;
  int cardinality = 0, inverseCardinality = 0;
  std::vector<NodeId> properties;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "one") {
      cardinality = 1;
    } else if (words[i] == "inverseone") {
      inverseCardinality = 1;
    } else if (auto p = kProperties.find(words[i]); p != kProperties.end()) {
      properties.push_back(VKmodel::SystemNode(s.model, p->second));
    } else {
      Basics::SetError(-156, words[i]);
      return false;
    }
  }
  NodeId c = 0;
  if (!VKbasic::NewLinkClass(c, inverse, a[1], inverseCardinality, cardinality, parent, s.model, nullptr)) {
    return false;
  }
  for (NodeId p : properties) {
    if (!VKbasic::SetLinkClassParent(p, c, s.model, nullptr)) return false;
  }
  return Result(s, c);
}

bool CmdParent(Session& s, const Args& a) {
  NodeId c, p;
  return Node(s, a[1], c) && Node(s, a[2], p) && VKbasic::SetLinkClassParent(p, c, s.model, nullptr);
}

bool CmdTransit(Session& s, const Args& a) {
  NodeId tail, head;
  return Node(s, a[1], tail) && Node(s, a[2], head) && VKbasic::AddTransit(head, tail, s.model, nullptr);
}

bool CmdLink(Session& s, const Args& a) {
  NodeId tail, c, head, q = 0;
  if (!Node(s, a[1], tail) || !Node(s, a[2], c) || !Node(s, a[3], head)) return false;
  if (a.size() > 4 && !Node(s, a[4], q)) return false;
  LinkId l = 0;
  if (!VKbasic::AddLink(l, head, tail, q, c, s.model)) return false;
  return Result(s, l);
}

bool CmdDelLink(Session& s, const Args& a) {
  NodeId l;
  return Node(s, a[1], l) && VKbasic::DeleteLink(l, s.model);
}

bool CmdDelNode(Session& s, const Args& a) {
  NodeId n;
  return Node(s, a[1], n) && VKbasic::DeleteNodeLinks(n, s.model);
}

bool CmdCloak(Session& s, const Args& a) {
  NodeId l;
  return Node(s, a[1], l) && Result(s, VKrelation::Cloak(l, s.model));
}

bool CmdUncloak(Session& s, const Args& a) {
  NodeId l;
  return Node(s, a[1], l) && VKrelation::Uncloak(l, s.model);
}

bool CmdLinks(Session& s, const Args& a) {
  Args words;
  std::string className = Option(a, "class", &words), qualifierName = Option(a, "qualifier");
  NodeId node, c = 0, q = 0;
  if (!Node(s, a[1], node)) return false;
  if (!className.empty() && !Node(s, className, c)) return false;
  if (!qualifierName.empty() && !Node(s, qualifierName, q)) return false;
  bool in = false;
  int options = 0;
  for (size_t i = 1; i < words.size(); ++i) {  // words[0] is the node
    if (words[i] == "in") {
      in = true;
    } else if (words[i] == "inverse") {
      options |= VKnet::kInverseOption;
    } else if (words[i] == "skip") {
      options |= VKnet::kSkipOption;
    } else {
      return Fail("unknown word: " + words[i]);
    }
  }
  RelationRecord r;
  LinkCursor cursor = c != 0 || q != 0 ? VKnet::NewClassCursor(r, q, c, node, s.model)
                                       : VKnet::NewCursor(r, node, s.model, options);
  while (in ? VKnet::NextIn(r, cursor) : VKnet::NextOut(r, cursor)) {
    if (c != 0 && r.linkClass != c && !VKnet::IsSubclassOf(c, r.linkClass, s.model)) continue;
    if (q != 0 && r.qualifier != q && !VKnet::IsSubclassOf(q, r.qualifier, s.model)) continue;
    std::printf("%s %s %s %s %s flags %s%s\n", Hex(r.link).c_str(), Name(s, r.tail).c_str(),
                Name(s, r.linkClass).c_str(), Name(s, r.qualifier).c_str(), Name(s, r.head).c_str(),
                Hex(r.flags).c_str(), r.inverted ? " inverted" : "");
  }
  return !Basics::Failed();
}

bool CmdHierarchy(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  std::vector<NodeId> list;
  bool ok = a[0] == "supers"      ? VKrelation::GetSupers(list, node, s.model)
            : a[0] == "subs"      ? VKrelation::GetSubs(list, node, s.model)
            : a[0] == "allsupers" ? VKnet::GetAllSupers(list, node, s.model)
                                  : VKnet::GetAllSubs(list, node, s.model);
  for (NodeId n : list) std::printf("%s %s\n", Hex(n).c_str(), Name(s, n).c_str());
  return ok;
}

bool CmdFlags(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  uint32_t flags = VKnode::Flags(s.model, node);
  if (Basics::Failed()) return false;
  std::string words = VKbasic::PropertyWords(flags);
  if (!words.empty()) words.pop_back();
  std::printf("%s%s%s\n", Hex(flags).c_str(), words.empty() ? "" : " ", words.c_str());
  return true;
}

// The client's namespace for a command: ns=TEXT, else none.
void UseNameSpace(const Args& a) {
  clientNameSpace = Option(a, "ns");
  VKnaming::Reset();
}

bool CmdName(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  UseNameSpace(a);
  std::string text;
  VKnaming::WriteName(text, node, s.model, Client());
  std::printf("%s\n", text.empty() ? Hex(node).c_str() : text.c_str());
  return !Basics::Failed();
}

bool CmdFind(Session& s, const Args& a) {
  UseNameSpace(a);
  NodeId node = 0;
  if (!VKnaming::FindNode(node, a[1], s.model, Client())) {
    Basics::SetError(-150, a[1]);
    return false;
  }
  return Result(s, node);
}

bool CmdNames(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  UseNameSpace(a);
  std::vector<std::string> names;
  VKnaming::NodeName(names, node, s.model, Client());
  for (const std::string& n : names) std::printf("%s\n", n.c_str());
  return !Basics::Failed();
}

bool CmdSetName(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  UseNameSpace(a);
  return VKnaming::SetName(a[2], node, s.model, Client());
}

bool Numbers(const Args& a, size_t from, std::vector<uint32_t>& v) {
  for (size_t i = from; i < a.size(); ++i) {
    uint32_t n = 0;
    auto [end, ec] = std::from_chars(a[i].data(), a[i].data() + a[i].size(), n, 16);
    if (ec != std::errc() || end != a[i].data() + a[i].size()) return Fail("not a hexadecimal number: " + a[i]);
    v.push_back(n);
  }
  return true;
}

bool CmdAlias(Session& s, const Args& a) {
  std::vector<uint32_t> v;
  if (!Numbers(a, 1, v)) return false;
  if (a[0] == "findalias") {
    NodeId alias = VKnode::FindAlias(v[0], v[1], s.model);
    if (alias == 0) std::printf("none\n");
    return alias == 0 ? !Basics::Failed() : Result(s, alias);
  }
  NodeId alias = 0;
  return VKnode::MakeAlias(alias, v[1], v[0], s.model) && Result(s, alias);
}

bool CmdAliasTarget(Session& s, const Args& a) {
  NodeId alias, node = 0;
  uint32_t id = 0;
  if (!Node(s, a[1], alias)) return false;
  if (!VKnode::AliasTarget(alias, s.model, id, node)) return Fail("not an alias");
  std::printf("%s %s\n", Hex(id).c_str(), Hex(node).c_str());
  return true;
}

bool CmdSoundAs(Session&, const Args& a) {
  if (a[1] != "on" && a[1] != "off") return Fail("soundas on|off");
  VKsound::SetOption(a[1] == "on");
  return true;
}

bool CmdMatch(Session& s, const Args& a) {
  UseNameSpace(a);
  NodeId nameSpace = 0;
  VKnaming::NameSpace(nameSpace, s.model, Client());
  std::vector<VKmatcher::MatchResult> found;
  VKmatcher::MatchWithDistances(found, a[1], nameSpace, s.model);
  for (const VKmatcher::MatchResult& m : found) {
    std::string text;
    VKnaming::WriteName(text, m.node, s.model, Client());
    std::printf("%d %s\n", m.distance, text.c_str());
  }
  return !Basics::Failed();
}

bool CmdDistance(Session&, const Args& a) {
  std::printf("%d\n", Text::MatchPatternChars(a[1], a[2]));
  return true;
}

bool CmdFindTransit(Session& s, const Args& a) {
  NodeId source, target, result = 0;
  if (!Node(s, a[1], source) || !Node(s, a[2], target)) return false;
  VKtransit::FindTransit(result, target, source, *VKmodel::Transit(s.model));
  std::printf("%s\n", result != 0 ? Name(s, result).c_str() : "none");
  return !Basics::Failed();
}

bool CmdTransits(Session& s, const Args&) {
  const TransitCache& cache = *VKmodel::Transit(s.model);
  std::vector<std::pair<uint64_t, NodeId>> answers(cache.transits.begin(), cache.transits.end());
  std::sort(answers.begin(), answers.end());
  for (const auto& [key, result] : answers) {
    std::printf("%s %s %s\n", Name(s, static_cast<NodeId>(key >> 32)).c_str(),
                Name(s, static_cast<NodeId>(key)).c_str(), result != 0 ? Name(s, result).c_str() : "none");
  }
  return true;
}

// A relation: link tail class qualifier head, then its depth and marks.
void PrintRelation(Session& s, const RelationRecord& r) {
  std::printf("%s %s %s %s %s depth %d%s\n", Hex(r.link).c_str(), Name(s, r.tail).c_str(), Name(s, r.linkClass).c_str(),
              Name(s, r.qualifier).c_str(), Name(s, r.head).c_str(), r.depth, r.inverted ? " inverted" : "");
}

bool CmdSearch(Session& s, const Args& a) {
  const bool heads = a[0] == "heads";
  Args words;
  std::string className = Option(a, "class", &words), qualifierName = Option(a, "qualifier");
  std::string targetName = Option(a, "target"), mask = Option(a, "mask"), value = Option(a, "value");
  NodeId c = 0, q = 0, target = 0;
  Condition condition;
  if (!className.empty() && !Node(s, className, c)) return false;
  if (qualifierName == "sanction") {
    q = VKsearch::kAnySanction;
  } else if (!qualifierName.empty() && !Node(s, qualifierName, q)) {
    return false;
  }
  if (!targetName.empty() && !Node(s, targetName, target)) return false;
  if (!mask.empty()) {
    unsigned bits = 0;
    auto [end, ec] = std::from_chars(mask.data(), mask.data() + mask.size(), bits, 16);
    if (ec != std::errc() || end != mask.data() + mask.size() || bits > 0xFFFF) return Fail("not a mask: " + mask);
    condition.mask = static_cast<uint16_t>(bits);
  }
  if (!value.empty() && !Node(s, value, condition.value)) return false;
  // The start: one node, or a graph of several.
  std::vector<NodeId> starts;
  for (size_t from = 0; from <= words[0].size();) {
    size_t comma = words[0].find(',', from);
    if (comma == std::string::npos) comma = words[0].size();
    NodeId n;
    if (!Node(s, words[0].substr(from, comma - from), n)) return false;
    starts.push_back(n);
    from = comma + 1;
  }
  VKbasic::Options& options = VKbasic::CurrentOptions();
  const VKbasic::Options saved = options;
  int inverse = -1;
  bool links = false, paths = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "inherit" || w == "noinherit") {
      options.inheritance = w == "inherit";
    } else if (w == "transitive" || w == "notransitive") {
      options.transitivity = w == "transitive";
    } else if (w == "inverse" || w == "noinverse") {
      inverse = w == "inverse";
    } else if (w == "links") {
      links = true;
    } else if (w == "paths") {
      paths = true;
    } else {
      options = saved;
      return Fail("unknown word: " + w);
    }
  }
  VKgraph::GraphHolder graph;
  NodeSet start = NodeSet::One(starts[0]);
  if (starts.size() > 1) {
    graph.reset(VKgraph::New());
    for (NodeId n : starts) VKgraph::GetVertex(graph.get(), GraphPair{s.model, n});
    start = NodeSet::Of(graph.get());
  }
  const auto direction = heads ? VKsearch::kHeads : VKsearch::kTails;
  LinkQuery query = VKsearch::MakeQuery(direction, condition, target != 0 ? NodeSet::One(target) : NodeSet::None(),
                                        q, c, start, s.model);
  options = saved;
  if (inverse >= 0) query.inverse = inverse == 1;
  query.collectPaths = paths && (query.inherit || query.transitive);
  std::vector<NodeId> nodes;
  RelationList relations;
  VKsearch::Run(query, direction, &nodes, links || paths ? &relations : nullptr, paths);
  if (links || paths) {
    for (const RelationRecord& r : relations.items) PrintRelation(s, r);
  } else {
    for (NodeId n : nodes) std::printf("%s\n", Name(s, n).c_str());
  }
  return !Basics::Failed();
}

bool CmdSearchLinks(Session& s, const Args& a) {
  std::string className = Option(a, "class"), qualifierName = Option(a, "qualifier"), linkName = Option(a, "link");
  NodeId tail, head, c = 0, q = 0, link = 0;
  if (!Node(s, a[1], tail) || !Node(s, a[2], head)) return false;
  if (!className.empty() && !Node(s, className, c)) return false;
  if (qualifierName == "sanction") {
    q = VKsearch::kAnySanction;
  } else if (!qualifierName.empty() && !Node(s, qualifierName, q)) {
    return false;
  }
  if (!linkName.empty() && !Node(s, linkName, link)) return false;
  bool found = link != 0 ? VKbasic::SearchLinksIn(head, q, c, tail, link, s.model)
                         : VKbasic::SearchLinks(head, q, c, tail, s.model);
  std::printf("%s\n", found ? "yes" : "no");
  return true;
}

bool CmdInheritedLink(Session& s, const Args& a) {
  NodeId node, super, q, c, head = 0;
  if (!Node(s, a[1], node) || !Node(s, a[2], super) || !Node(s, a[3], q) || !Node(s, a[4], c)) return false;
  bool found = VKbasic::FindInheritedLink(head, super, q, c, node, s.model);
  std::printf("%s\n", found ? Name(s, head).c_str() : "none");
  return !Basics::Failed();
}

bool CmdHasDefinition(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  std::printf("%s\n", VKbasic::HasDefinition(node, s.model) ? "yes" : "no");
  return !Basics::Failed();
}

bool CmdValue(Session& s, const Args& a) {
  UseNameSpace(a);
  NodeId node = 0;
  return VKvalue::NewValue(node, a[2], a[1], s.model, Client()) && Result(s, node);
}

bool CmdValueOf(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  std::printf("%s\n", VKvalue::ValueOf(node, s.model).c_str());
  return !Basics::Failed();
}

bool CmdSetValue(Session& s, const Args& a) {
  NodeId node;
  return Node(s, a[1], node) && VKvalue::SetValueName(s.model, a[2], 0, node);
}

bool CmdTemporary(Session& s, const Args& a) {
  NodeId c, node = 0;
  return Node(s, a[1], c) && VKvalue::NewTemporary(node, c, s.model) && Result(s, node);
}

bool CmdDelValue(Session& s, const Args& a) {
  NodeId node;
  return Node(s, a[1], node) && VKvalue::Delete(node, s.model, Client());
}

bool CmdRecompute(Session& s, const Args& a) {
  NodeId node;
  if (!Node(s, a[1], node)) return false;
  bool known = VKvalue::Recompute(node, s.model);
  std::printf("%s\n", known ? "known" : "unknown");
  return !Basics::Failed();
}

bool CmdClassify(Session& s, const Args& a) {
  VKgraph::GraphHolder holder(VKgraph::New());
  Graph* graph = holder.get();
  GraphVertex* last = nullptr;
  size_t i = 1;
  bool ok = true;
  for (; i < a.size() && a[i] != "which" && ok; ++i) {
    NodeId base;
    ok = Node(s, a[i], base);
    if (ok) last = VKgraph::GetVertex(graph, GraphPair{s.model, base});
  }
  if (last == nullptr) ok = ok && Fail("classify: no base");
  for (++i; i < a.size() && ok; ++i) {
    size_t equals = a[i].find('='), slash = a[i].find('/');
    if (equals == std::string::npos) {
      ok = Fail("not CLASS=HEAD[/QUALIFIER]: " + a[i]);
      break;
    }
    std::string qualifierName = slash != std::string::npos ? a[i].substr(slash + 1) : "defining";
    NodeId c, head, q;
    ok = Node(s, a[i].substr(0, equals), c) && Node(s, a[i].substr(equals + 1, slash - equals - 1), head) &&
         Node(s, qualifierName, q);
    if (ok) VKgraph::AddEdge(graph, last->pair, GraphPair{s.model, head}, GraphPair{s.model, c}, GraphPair{s.model, q});
  }
  NodeId result = 0;
  ok = ok && VKcomposite::Classify(result, graph, s.model, Client());
  holder.reset();
  return ok && Result(s, result);
}

bool CmdReclassify(Session& s, const Args& a) {
  NodeId node, c, head, q;
  return Node(s, a[1], node) && Node(s, a[2], c) && Node(s, a[3], head) && Node(s, a[4], q) &&
         VKcomposite::Reclassify(node, head, q, c, s.model, Client());
}

bool CmdSpecial(Session&, const Args& a) {
  if (a[1] != "on" && a[1] != "off") return Fail("special on|off");
  VKcomposite::SetExtended(a[1] == "on");
  return true;
}

void TraceLine(std::string_view text) { std::printf("trace: %.*s\n", static_cast<int>(text.size()), text.data()); }

bool CmdTrace(Session&, const Args& a) {
  VKcomposite::Trace t;
  if (a[1] == "on") t.writeLine = TraceLine;
  VKcomposite::InstallTrace(t);
  return true;
}

bool CmdCheck(Session& s, const Args&) {
  ModelRecord* m = VKmodel::Get(s.model);
  if (!VKbtree::FlushNodes(*m->names) || !VKsound::Flush(*m->sounds)) return false;
  ModelCheck::Report r = ModelCheck::Check(m->database);
  VKbtree::CheckReport t = VKbtree::Check(*m->names);
  for (const std::string& p : r.problems) std::printf("problem: %s\n", p.c_str());
  for (const std::string& p : t.problems) std::printf("problem: name index: %s\n", p.c_str());
  bool sound = r.Sound() && t.Sound();
  std::printf("%u nodes, %u links, %u texts: %s\n", r.nodes, r.links, r.texts, sound ? "sound" : "DAMAGED");
  return sound;
}

bool CmdHelp(Session&, const Args&);

struct Command {
  const char* name;
  size_t minArgs;
  bool (*run)(Session&, const Args&);
};

constexpr Command kCommands[] = {
    {"system", 0, CmdSystem},       {"class", 1, CmdClass},         {"node", 0, CmdNode},
    {"qualifier", 1, CmdQualifier}, {"linkclass", 1, CmdLinkClass}, {"parent", 2, CmdParent},
    {"transit", 2, CmdTransit},     {"link", 3, CmdLink},           {"dellink", 1, CmdDelLink},
    {"delnode", 1, CmdDelNode},     {"cloak", 1, CmdCloak},         {"uncloak", 1, CmdUncloak},
    {"links", 1, CmdLinks},         {"supers", 1, CmdHierarchy},    {"allsupers", 1, CmdHierarchy},
    {"subs", 1, CmdHierarchy},      {"allsubs", 1, CmdHierarchy},   {"flags", 1, CmdFlags},
    {"name", 1, CmdName},           {"findtransit", 2, CmdFindTransit}, {"transits", 0, CmdTransits},
    {"heads", 1, CmdSearch},        {"tails", 1, CmdSearch},        {"searchlinks", 2, CmdSearchLinks},
    {"inheritedlink", 4, CmdInheritedLink}, {"hasdefinition", 1, CmdHasDefinition},
    {"find", 1, CmdFind},           {"names", 1, CmdNames},         {"setname", 2, CmdSetName},
    {"alias", 2, CmdAlias},         {"findalias", 2, CmdAlias},     {"aliastarget", 1, CmdAliasTarget},
    {"soundas", 1, CmdSoundAs},     {"match", 1, CmdMatch},         {"distance", 2, CmdDistance},
    {"value", 2, CmdValue},         {"valueof", 1, CmdValueOf},     {"setvalue", 2, CmdSetValue},
    {"temporary", 1, CmdTemporary}, {"delvalue", 1, CmdDelValue},   {"recompute", 1, CmdRecompute},
    {"classify", 1, CmdClassify},   {"reclassify", 4, CmdReclassify}, {"special", 1, CmdSpecial},
    {"trace", 1, CmdTrace},
    {"check", 0, CmdCheck},         {"help", 0, CmdHelp},
};

bool CmdHelp(Session&, const Args&) {
  for (const Command& c : kCommands) std::printf("%s\n", c.name);
  return true;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Words separated by blanks; "..." keeps blanks inside a word.
Args Split(const std::string& line) {
  Args words;
  std::string w;
  bool quoted = false, any = false;
  for (char ch : line) {
    if (ch == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (ch == ' ' || ch == '\t' || ch == '\r')) {
      if (any) words.push_back(w);
      w.clear();
      any = false;
    } else {
      w += ch;
      any = true;
    }
  }
  if (any) words.push_back(w);
  return words;
}

// Runs one command line; false when it failed unexpectedly.
bool RunLine(Session& s, Args words, int lineNumber) {
  std::string keep;
  int32_t expected = 0;
  if (!ToolScript::TakePrefixes(words, lineNumber, keep, expected)) return false;
  const Command* command = FindCommand(words[0]);
  if (command == nullptr || words.size() - 1 < command->minArgs) {
    std::printf("line %d: unknown or short command: %s\n", lineNumber, words[0].c_str());
    return false;
  }
  Basics::ClearError();
  s.hasResult = false;
  bool ok = command->run(s, words) && !Basics::Failed();
  if (!ToolScript::Judge(ok, expected, lineNumber, words[0])) return false;
  if (expected != 0) return true;
  if (!keep.empty() && s.hasResult) s.values[keep] = s.result;
  return true;
}

// Closes the model; false when writing it back failed.
bool Close(Session& s) {
  VKmodel::Release(s.model);
  s.model = 0;
  if (Basics::Failed()) {
    PrintError();
    return false;
  }
  return true;
}

int Run(const std::string& path, std::istream& in) {
  Session s;
  s.model = VKmodel::Open(path);
  if (s.model == 0) {
    PrintError();
    return 1;
  }
  int failures =
      ToolScript::RunLines(in, Split, [&s](const Args& words, int number) { return RunLine(s, words, number); });
  Basics::ClearError();
  if (!Close(s)) ++failures;
  return failures == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr, "usage: vknet create FILE | script FILE [SCRIPT] | COMMAND FILE ARGS... (vknet help x)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::FailWritesBeyondSizeLimit();  // a file-size limit fails a write-back, as a full disk does
  VKbasic::Init();
  VKbasic::Hooks hooks;
  hooks.clientNameSpace = ClientNameSpace;
  VKbasic::InstallHooks(hooks);
  if (argc < 3) return Usage();
  std::string command = argv[1], path = argv[2];
  if (command == "help") {
    Session s;
    return CmdHelp(s, {}) ? 0 : 1;
  }
  if (command == "create") {
    Handle model = VKmodel::Create(path, nullptr);
    if (model == 0) {
      if (Basics::Failed()) {
        PrintError();
      } else {
        std::printf("%s exists\n", path.c_str());
      }
      return 1;
    }
    std::printf("model identifier %X\n", VKmodel::GetId(model));
    Session s;
    s.model = model;
    return Close(s) ? 0 : 1;
  }
  if (command == "script") {
    return ToolScript::RunScriptArgument(argc, argv, [&path](std::istream& in) { return Run(path, in); });
  }
  const Command* c = FindCommand(command);
  if (c == nullptr || static_cast<size_t>(argc - 3) < c->minArgs) return Usage();
  Session s;
  s.model = VKmodel::Open(path);
  if (s.model == 0) {
    PrintError();
    return 1;
  }
  Args words{command};
  for (int i = 3; i < argc; ++i) words.emplace_back(argv[i]);
  bool ok = RunLine(s, words, 0);
  Basics::ClearError();
  ok = Close(s) && ok;
  return ok ? 0 : 1;
}
