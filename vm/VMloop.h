// Loops: FOREACH opens an iterator frame over the members of a node set,
// the nodes or links of a model, the words or characters of a text, or the
// parents, children, ancestors or descendants of a node; the matching NEXT
// advances it; EXIT leaves the innermost loop. Frames nest as loops nest.
//
// Compiled shape: FOREACH and its operand records; a JUMP to just after the
// loop; the body; NEXT, whose kind word jumps back to the body's first
// record. EXIT's kind word jumps to just after the NEXT.
//
//   FOREACH NODE x; IN `m or @db           the set's vertices in order, or
//                                          the model's nodes in file order
//   FOREACH LINK c; TAIL s; HEAD t; QUALIFIER q; IN `m or @db
//                                          the set's edges (vertex by vertex,
//                                          its incoming edges), or the
//                                          model's links in file order
//   FOREACH WORD $w; IN text               the words of the text
//   FOREACH CHAR $c; IN text               its characters, one by one
//   FOREACH CHILD | PARENT x; OF node      direct subs | supers in link order
//   FOREACH ANCESTOR | DESCENDANT DEPTHFIRST | BREADTHFIRST x; OF node
//                                          every super | sub once
//
// The first element found enters the body (past the JUMP); none leaves the
// loop variables NIL (FOREACH WORD leaves its variable as it was), closes
// the frame and lets the JUMP leave the loop. A walked variable of NODE or
// LINK that is neither a node set nor a database variable holding a model
// sets -58 with its name.
//
// What the body changes while a loop runs:
//   - a model walk takes the nodes or links the model has when the loop
//     starts, and passes over those the body deletes before they are
//     reached: it never stands on a deleted record, and what the body adds
//     never keeps it going;
//   - a set walk holds a reference to the graph for the whole loop (so the
//     set cannot be emptied or assigned meanwhile, -17); it takes the
//     vertices and edges that are there when it starts and that are still
//     there when it reaches them;
//   - a child or parent walk takes the links of the node when it starts and
//     passes over a node that is no longer a direct sub or super when
//     reached;
//   - hierarchy walks keep a hashed set of the nodes reported.
// EXIT outside every loop (distance 0) closes nothing and goes on with the
// next record.
//
// Frames belong to the task that opened them: a return closes the frames
// its task left open (VMcall), and every frame is closed after the task.
#pragma once

#include <cstddef>

#include "vm/VKcode.h"

namespace VMloop {

// Call kind 1.
void Foreach(VKcode::CodePointer& pointer);  // 9085-9094
void Next(VKcode::CodePointer& pointer);     // 9095-9104
void Exit(VKcode::CodePointer& pointer);     // 9105

// Open frames.
size_t Depth();
// Closes the frames opened after the depth was reached.
void CloseAbove(size_t depth);
// Closes every frame (after every task).
void CloseAll();

}  // namespace VMloop
