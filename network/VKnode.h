// Nodes: everything in a model is a node (plain nodes, node classes, link
// classes, qualifiers, value nodes, alias nodes and the cloak nodes that
// stand for links). This module creates nodes, reads and changes their
// flags, class word, bases and texts, and deletes them. Every procedure
// takes the model's handle and reads and writes through its node cache.
//
// The class word of a node: a plain node's class (or 0); a link class's
// inverse class (itself when self-inverse, 0 when it has none); a
// qualifier's paired qualifier; a value node's value class; a cloak node's
// link class. A node with several bases (flags 0x400000 and 0x800000 on a
// node that is not a value node, and a class word that names a base-list
// record) has no single class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKcache.h"
#include "modelstore/VKmodel.h"

struct ClientRecord;

namespace VKnode {

// NodeFlags: the kind of a node, the properties of link classes and
// qualifiers, and derived marks.
constexpr uint32_t kNode = 0x1;
constexpr uint32_t kLinkClass = 0x2;
constexpr uint32_t kQualifier = 0x4;
constexpr uint32_t kAlias = 0x8;
constexpr uint32_t kSanctioned = 0x10;        // tail (or inverse head) of a sanctioning link
constexpr uint32_t kShortTerm = 0x20;
constexpr uint32_t kCardinalityOne = 0x40;
constexpr uint32_t kSanctioning = 0x80;
constexpr uint32_t kTransitive = 0x100;
constexpr uint32_t kTransitiveStrict = 0x200;  // always with 0x100
constexpr uint32_t kAntisymmetrical = 0x400;
constexpr uint32_t kIrreflexive = 0x800;
constexpr uint32_t kInverse = 0x1000;
constexpr uint32_t kSymmetrical = 0x2000;
constexpr uint32_t kReflexive = 0x4000;
constexpr uint32_t kAbstract = 0x8000;
constexpr uint32_t kInheritedNormal = 0x10000;
constexpr uint32_t kInheritedDefault = 0x20000;
constexpr uint32_t kTransitsFrom = 0x40000;    // tail class of a transits link, and its subs
constexpr uint32_t kTransitsInto = 0x80000;    // head class of a transits link, and its subs
constexpr uint32_t kValue = 0x100000;
constexpr uint32_t kActor = 0x200000;
constexpr uint32_t kInteger = 0x400000;
constexpr uint32_t kReal = 0x800000;
constexpr uint32_t kTime = 0x1000000;
constexpr uint32_t kUnknownValue = 0x2000000;
constexpr uint32_t kComputed = 0x4000000;
constexpr uint32_t kActorSource = 0x8000000;
constexpr uint32_t kFact = 0x10000000;
constexpr uint32_t kEnumerator = 0x20000000;
constexpr uint32_t kCloak = 0x40000000;
constexpr uint32_t kSystem = 0x80000000;

using VKmodel::Handle;

// Creation: appends a node record with the flags (0x1 added unless 0x2 or
// 0x4 is given); with 0x20 it goes to the short-term store. 0 on failure.
NodeId New(Handle model, uint32_t flags);

// Flags (0 when the node cannot be read); bit numbers 0 to 31.
uint32_t Flags(Handle model, NodeId node);
bool SetFlags(Handle model, NodeId node, uint32_t flags);
bool SetFlag(Handle model, NodeId node, int bit);
bool ClearFlag(Handle model, NodeId node, int bit);

// The class word, or 0 when the node has a base list or cannot be read.
NodeId Class(Handle model, NodeId node);
bool HasClass(Handle model, NodeId node);
// Writes the class word unless the node has a base list.
bool SetClass(Handle model, NodeId node, NodeId classNode);

// Bases. SetBases: one base is written as the class word, several make a
// base-list record. GetBases: the base list (nullptr: none).
bool SetBases(Handle model, NodeId node, const std::vector<NodeId>& bases);
NodeListPtr GetBases(Handle model, NodeId node);
// The first base, else the class, else the node itself.
NodeId FirstBase(Handle model, NodeId node);
// The base is in the node's base list or is its class.
bool HasBase(Handle model, NodeId node, NodeId base);
// 0 same bases; 1 b's bases all among a's and a has more; 2 the other way
// round; 3 otherwise. A node without base list counts as the set of its
// class.
int CompareBases(Handle model, NodeId a, NodeId b);

LinkId FirstIn(Handle model, NodeId node);
LinkId FirstOut(Handle model, NodeId node);

// Texts (not for cloak nodes). SetName sets the plain name, SetNameIn the
// name in a namespace; AddText adds a text of a language, entered into the
// name index unless it is only written (an output-only name, which no name
// lookup finds); DeleteText deletes one equal to the text.
bool SetName(Handle model, NodeId node, std::string_view text);
bool SetNameIn(Handle model, NodeId node, std::string_view text, NodeId nameSpace);
bool AddText(Handle model, NodeId node, std::string_view text, NodeId language, bool indexed = true);
bool DeleteText(Handle model, NodeId node, std::string_view text, NodeId language);

// "CLOAK" for a cloak node, "ALIAS" for an alias node, else the node's first
// text in the namespace (or, for namespace 0 or none there, its plain
// name). False when the node has no such text.
bool WriteKindOrName(std::string& text, NodeId nameSpace, NodeId node, Handle model);
// The same from the node's record, read before (GetRecord).
bool WriteKindOrName(std::string& text, NodeId nameSpace, const NodeRecord& record, Handle model);
// The node's record as it is stored; false when it cannot be read (and the
// error is set).
bool GetRecord(Handle model, NodeId node, NodeRecord& record);
// The same into characters: at most size - 1 of them and a terminating 0.
bool KindOrName(char* text, size_t size, NodeId nameSpace, NodeId node, Handle model);
// All texts of the namespace (or "CLOAK"/"ALIAS"), appended.
bool CollectNames(std::vector<std::string>& names, NodeId nameSpace, NodeId node, Handle model);
// A node with a base list: "[" + its bases' names joined by " & " + "]";
// else its class's name.
std::string BaseListName(Handle model, NodeId node);

// A named node below the class, made by the node creation the network's
// hooks name (VKbasic::InstallHooks), given the class as class word and the
// flags with 0x4 added (and 0x100 when 0x200 is given). 0 on failure.
NodeId Declare(Handle model, NodeId classNode, std::string_view name, uint32_t flags,
               ClientRecord* client);

// The basic named node creation: refused with -153 when the name is used,
// -160 below a value node; the new node (with 0x10000000 when the base has
// it) is named and made isSubclassOf the base (qualifier systemDefinition).
// The virtual machine's node creation adds its checks in front of this.
NodeId NewNamed(Handle model, NodeId base, std::string_view name);

// Deletes the record: an alias node loses its name key, any node but a
// cloak node its texts; the node's cache entry is forgotten. The node's
// links must be gone (VKbasic::DeleteNodeLinks).
bool Delete(Handle model, NodeId node);

// Aliases: a node standing for a node of another model. Its first-text
// word holds that node, its class word that model's identifier, and its
// name key (model identifier and node in hexadecimal joined by ".") is in
// the name index. MakeAlias fails with -2 "VKnode.MakeAlias".
bool MakeAlias(NodeId& alias, NodeId node, uint32_t modelId, Handle model);
// The (model identifier, node) the alias stands for; false for other nodes.
bool AliasTarget(NodeId alias, Handle model, uint32_t& modelId, NodeId& node);
// The alias of (model identifier, node) in the model (0: none).
NodeId FindAlias(uint32_t modelId, NodeId node, Handle model);

// Name matching: for every node the SoundAs index gives for the pattern's
// sound code, its name in the namespace (else its plain name; "CLOAK" or
// "ALIAS" for those nodes) is measured against the pattern
// (Text::MatchPatternChars); below (pattern length / 4) + 3 the procedure
// gets (distance, node) and answers whether to go on.
using SoundAlike = bool (*)(void* context, int32_t distance, NodeId node);
void ForSoundAlikes(SoundAlike procedure, void* context, NodeId nameSpace, std::string_view pattern, Handle model);

// Error state with a node's name as message (the network's namer).
void SetErrorNode(int32_t code, Handle model, NodeId node);
// With two names joined by "." (the first and second node).
void SetErrorNodes(int32_t code, Handle model, NodeId first, NodeId second);

}  // namespace VKnode
