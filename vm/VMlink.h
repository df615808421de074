// Links, link classes, cloaks and sanctions: the instructions that make,
// move and delete links, declare link classes, reify links as cloak nodes,
// and test for links, derived relations, cloaks, sanctions and
// cardinalities.
//
// A link group is four operands in record order: link class, source (the
// TAIL record: the link's tail), target (the HEAD record: the link's head)
// and qualifier, all in one model (the current model, or the model of the
// test's database variable). A link runs from its source to its target.
// When the source and the target are not both nodes of that model, the
// link is the meta link between their meta nodes (classification).
//
// Sanctions: a link between classes whose qualifier is a sanction node
// allows links of its link class (or a sub) from instances of its source
// class (or a sub) to instances of its target class (or a sub). The
// sanction node a link needs is, by the sanction mechanism option: 0 none
// (no test); 1 the class of the link's qualifier; 2 the class of that
// class. The sanction node systemSanction always passes.
//
// Every change goes through the write check (VMbuiltins::MayChange): a
// client that may not write gets -50, a model opened read-only -55, and
// the model is left as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKrelation.h"
#include "vm/VKcode.h"

struct ClientRecord;

namespace VMlink {

using VKmodel::Handle;

// Makes a link from source to target (in front of the link before when it
// is not 0, else in class order). True when no error is pending.
//
// 1. The write check.
// 2. With check and the checking option on, the link tests, in this order,
//    each failure naming source, link class, qualifier and target:
//    -201 no sanction covers the link (sanction mechanism 1 or 2, the
//         sanction node not systemSanction);
//    -160 an isSubclassOf link to a value node;
//    -206 an irreflexive link from a node to itself;
//    -200 the link is redundant: isSubclassOf from a node to itself or to
//         one of its supers; a sanctioning link with the qualifier
//         systemSanction or that a sanction covers already; another link
//         that exists, or (strictly transitive) can be derived;
//    -204 asymmetry: isSubclassOf from a node to one of its subs; an
//         asymmetrical link whose reverse can be derived.
// 3. The value nodes at both ends are updated and the link is stored (a
//    failed insertion in front of another link: -2).
// 4. With check and the checking option on, the cardinality test: a link
//    of a class with cardinality ONE (not isSubclassOf, not sanctioning,
//    from a node that is no value node) leaves no other link of the class
//    from the source, inherited ones included, that cannot be derived
//    through it; an isSubclassOf link leaves no two links of one
//    cardinality-ONE class among the source's links (inherited ones
//    included) of which neither refines the other (same head, or one head
//    below the other); a class with an inverse is tested the same way from
//    the target with the inverse class. A failure sets -202 and the new
//    link is deleted again.
// 5. Unless the cardinality test failed, a strictly transitive link
//    (0x200) removes the links it makes redundant: for isSubclassOf, the
//    other isSubclassOf links with its qualifier from the source or one of
//    its subs to the target or one of its supers; for other classes, the
//    other links of its class and qualifier from the source to a node the
//    target reaches, and to the target from a node that reaches the source.
bool AddLink(LinkId& link, NodeId source, NodeId target, NodeId qualifier, NodeId linkClass, bool check,
             Handle model, ClientRecord* client, LinkId before = 0);

// The network's link creation hook (VKbasic::Hooks::createLink).
bool CreateLinkHook(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model,
                    ClientRecord* client, bool checks);

// The sanctions for a link: among the source class and all its supers (in
// models of version 131 and later only those marked 0x10), the outgoing
// links whose qualifier is the sanction node (0: any sanctioning
// qualifier), whose class is the link class or a super of it (any when 0),
// and whose head is the target class or a super of it (any when 0); in the
// order met (the source class first, then its supers breadth first).
void FindSanctions(std::vector<RelationRecord>& found, NodeId sourceClass, NodeId linkClass, NodeId targetClass,
                   NodeId sanctionNode, Handle model);
// The most specific of them: a later one replaces the one held when its
// link class and its head are equal to or below the held one's. False when
// there is none.
bool MostSpecificSanction(RelationRecord& sanction, NodeId sourceClass, NodeId linkClass, NodeId targetClass,
                          NodeId sanctionNode, Handle model);

// ---- Instructions ----

// Call kind 2: ADD LINK, DELETE LINK, ADD LINKCLASS, MODIFY LINKCLASS.
void AddLinkInstruction(VKcode::CodePointer& pointer, ClientRecord& client);
void DeleteLink(VKcode::CodePointer& pointer, ClientRecord& client);
void AddLinkclass(VKcode::CodePointer& pointer, ClientRecord& client);
void ModifyLinkclass(VKcode::CodePointer& pointer, ClientRecord& client);
// Call kind 1 (the client is the task's): MODIFY LINK, ADD CLOAK, DELETE
// CLOAK, DELETE LINKCLASS (not carried out: a trace line "not
// implemented", its records passed over), and the tests, each serving its
// negation too: IF EXISTS LINK, RELATION, CLOAK, SANCTION, IF CARDINALITY.
void ModifyLink(VKcode::CodePointer& pointer);
void AddCloak(VKcode::CodePointer& pointer);
void DeleteCloak(VKcode::CodePointer& pointer);
void DeleteLinkclass(VKcode::CodePointer& pointer);
void IfExistsLink(VKcode::CodePointer& pointer);
void IfExistsRelation(VKcode::CodePointer& pointer);
void IfExistsCloak(VKcode::CodePointer& pointer);
void IfExistsSanction(VKcode::CodePointer& pointer);
void IfCardinality(VKcode::CodePointer& pointer);

}  // namespace VMlink
