// The basic operations of the semantic network: the system nodes every
// model carries, link flags, making, moving and deleting links (each node
// keeps an outgoing and an incoming list ordered by link class with the
// isSubclassOf links in front), link classes with their inverses and
// parents, and transits.
//
// Order of a link list: by the position of the link's class node, except
// that isSubclassOf links sort before every other link (the property link
// classes are created before isSubclassOf, so position alone would not put
// them first). Within one class a new link goes after the existing ones,
// except with fast linking and for short-term links, which go before them.
// A short-term link is entered only into the lists of its short-term ends.
//
// The network reads a few reasoning options that the virtual machine sets
// for each task (Options), and makes nodes and links through the virtual
// machine's creation routines where those check a client's rights and the
// network's rules (Hooks). Until the virtual machine installs its own, the
// network's basic routines are used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKrelation.h"
#include "network/VKsearch.h"

struct ClientRecord;

namespace VKbasic {

using VKmodel::Handle;

// System node indexes (VKmodel::SystemNode).
enum SystemIndex : int {
  kTopNode = 1, kTopNodeClass, kTopExternal, kTopValueClass, kTopTime, kTopReal, kTopInteger,
  kTopText, kTopEnumerator, kTopNameSpace, kTopLinkClass, kTransitiveLinkClass,
  kReflexiveLinkClass, kIrreflexiveLinkClass, kAntiSymmetricalLinkClass, kSymmetricalLinkClass,
  kStrictTransitiveLinkClass, kASymmetricalLinkClass, kIsSubclassOf, kTransits, kTopQualifier,
  kSystemSanction, kSystemDefinition, kScheme, kFact, kInitial, kAddition, kSubtraction,
  kMultiplier, kDivisor, kFuzzify
};
// The name of each system node (index 0: empty).
extern const char* const kSystemNames[VKmodel::kSystemNodeCount + 1];

// Link-class properties a class passes on to its subclasses.
constexpr uint32_t kInheritedProperties = 0x40000 | 0x80000 | 0x400 | 0x800;

// The reasoning options the network reads (the virtual machine resets
// them for each task and sets them by its PRAGMA instructions; the SoundAs
// switch is VKsound::SetOption).
struct Options {
  bool inheritance = true;
  bool transitivity = true;
  bool fastLinking = false;  // new links go before the links of their class
  bool checking = true;      // the link tests of the virtual machine's ADD LINK
  int sanctionMechanism = 1; // its sanction test: 0 none, 1 the qualifier's class, 2 that class's class
};
Options& CurrentOptions();

// Creation routines of the virtual machine.
struct Hooks {
  // A named node below the base (VKnode::NewNamed when not installed).
  NodeId (*createNode)(Handle model, NodeId base, std::string_view name, ClientRecord* client) = nullptr;
  // A link with or without the virtual machine's link tests (AddLink when
  // not installed).
  bool (*createLink)(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass,
                     Handle model, ClientRecord* client, bool checks) = nullptr;
  // A node that lost a link, remembered for the clean-up after the task
  // (alias and value nodes left without links are deleted then).
  void (*rememberNode)(Handle model, NodeId node) = nullptr;
  // The server's: the client's namespace text (the request's NameSpace;
  // empty when not installed), and whether the client may change the model
  // (yes when not installed: tools and tests act as the owner).
  std::string (*clientNameSpace)(const ClientRecord* client) = nullptr;
  bool (*mayWrite)(const ClientRecord* client, Handle model) = nullptr;
  // The virtual machine's: a node deleted with its links and the checks of
  // its node deletion (VKbasic::DeleteNodeLinks when not installed).
  bool (*deleteNode)(Handle model, NodeId node, ClientRecord* client) = nullptr;
};
void InstallHooks(const Hooks& hooks);
const Hooks& CurrentHooks();
// Through the hooks: may the client change the model?
bool MayWrite(const ClientRecord* client, Handle model);

// Installs the network's hooks into the model store and its node namer
// into the error state (once).
void Init();

// The flags of a new link from its qualifier's and class's flags (0x20 for
// short-term ends is added by AddLink).
uint32_t CombineLinkFlags(uint32_t qualifierFlags, uint32_t classFlags);
// The flags with the parent's inherited properties added.
uint32_t InheritFlags(uint32_t flags, uint32_t parentFlags);
// The property words of a flags word ("sanctioning inverse ...").
std::string PropertyWords(uint32_t flags);
// A qualifier's inheritance: "default", "normal" or "no".
std::string InheritanceWord(uint32_t flags);

// System nodes of a new model (false with -2), and of an opened one (false
// with -58; readOnly when it still uses the old name of the transits class).
bool NewSystemNodes(Handle model, ClientRecord* client);
bool OpenSystemNodes(Handle model, bool& readOnly);
// The namespace nodes: direct subs of topExternal whose names contain ".",
// and the direct subs of the others.
bool CollectNameSpaces(Handle model, std::vector<NodeId>& list);

// Links.
// Makes a link from tail to head and enters it into the lists; with
// derived flags set on its ends. False (nothing entered) on failure.
bool AddLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model);
// The same, entered in front of the position link in both lists (or in
// front of the first link of a greater class when that comes first).
bool InsertLink(LinkId position, LinkId& link, NodeId head, NodeId tail, NodeId qualifier,
                NodeId linkClass, Handle model);
// Takes the link out of both lists, uncloaks it and deletes it.
bool DeleteLink(LinkId link, Handle model);
// Takes the link out of both lists and enters it again in class order.
bool ResortLink(LinkId link, Handle model);
// Takes the link out and enters it again in front of the position link.
bool MoveLink(LinkId position, LinkId link, Handle model);
// Deletes a node with all its links, and first its subs that have no other
// super (recursively). System nodes are refused with -11.
bool DeleteNodeLinks(NodeId node, Handle model);

// Link classes. Cardinality 1 is ONE, anything else MANY. An empty inverse
// name: no inverse; equal to the name: its own inverse.
bool NewLinkClass(NodeId& linkClass, std::string_view inverseName, std::string_view name,
                  int inverseCardinality, int cardinality, NodeId parent, Handle model,
                  ClientRecord* client);
bool SetLinkClassParent(NodeId parent, NodeId linkClass, Handle model, ClientRecord* client);
bool CheckParent(NodeId parent, NodeId linkClass, Handle model, ClientRecord* client);

// Transits: the tail class transits into the head class.
bool AddTransit(NodeId head, NodeId tail, Handle model, ClientRecord* client);
bool MakeTransitive(NodeId linkClass, Handle model, ClientRecord* client);

// Link search (run by VKsearch; see there for what it takes into account).
// Qualifier 0 asks for any qualifier, VKsearch::kAnySanction for any
// sanctioning one; link class 0 for any class.
//
// FindHeads: the heads reached from the start set, appended to the result
// without duplicates. FindHeadLinks: the same, appending a copy of every
// relation found (and the heads when a node list is given). FindHeadPaths:
// as FindHeadLinks, but when the search inherits or is transitive the
// relations are one for each link on the paths found (each link once, read
// in the direction in which it was met). The tails forms search the other
// way: the start set holds heads, the results are the tails of links into
// them. True when the result list (the relations list in the link forms)
// is not empty.
bool FindHeads(std::vector<NodeId>& result, const Condition& condition, const NodeSet& target, NodeId qualifier,
               NodeId linkClass, const NodeSet& start, Handle model);
bool FindHeadLinks(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model);
bool FindHeadPaths(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model);
bool FindTails(std::vector<NodeId>& result, const Condition& condition, const NodeSet& target, NodeId qualifier,
               NodeId linkClass, const NodeSet& start, Handle model);
bool FindTailLinks(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model);
bool FindTailPaths(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model);
// FindHeadLinks from one node without condition and target, with the
// transitivity option set to the switch for the call.
bool SearchWithOption(RelationList& relations, bool transitivity, NodeId qualifier, NodeId linkClass, NodeId start,
                      Handle model);
// Does the tail reach the head (or a sub of it) by a link of the class (or
// a sub) and qualifier (or a sub)? SearchLinksIn: is the link among the
// links that answer it?
bool SearchLinks(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, Handle model);
bool SearchLinksIn(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, LinkId link, Handle model);

// Keeps a list of classes most specific: nothing when the node is in it;
// the node replaces the first member that is a super of it; nothing when
// it is a super of a member; else it is appended.
void AddMostSpecific(std::vector<NodeId>& list, NodeId node, Handle model);
// The node has more than one super, or an outgoing link (with the inverse
// view when the category "defining" is inverse) qualified "defining".
bool HasDefinition(NodeId node, Handle model);
// The node and then its supers, breadth first and each once: the first
// outgoing link with exactly that qualifier, whose class is the link class
// or a sub of it and whose head has the super class among its supers; its
// head is the result.
bool FindInheritedLink(NodeId& head, NodeId superClass, NodeId qualifier, NodeId linkClass, NodeId node,
                       Handle model);

}  // namespace VKbasic
