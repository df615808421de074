// The records of a model file as the server works with them: positions
// (NodeId, LinkId) are byte offsets in the file, or above 0x40000000 for
// records of the short-term store; they are 32-bit words compared unsigned.
#pragma once

#include <cstdint>

using NodeId = uint32_t;
using LinkId = uint32_t;

// The 20-byte body of a node record.
struct NodeRecord {
  uint32_t firstText = 0;  // first text record; a cloak node: the link it stands for
  uint32_t flags = 0;      // NodeFlags
  uint32_t firstIn = 0;    // first link whose head is this node
  uint32_t firstOut = 0;   // first link whose tail is this node
  uint32_t classWord = 0;  // class node, or the position of the base-list record
  friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

// The 28-byte body of a link record.
struct LinkRecord {
  uint32_t flags = 0;      // 0x20 short-term, 0x40000000 cloaked
  uint32_t linkClass = 0;  // a cloaked link: the node that stands for it
  uint32_t qualifier = 0;  // 0 = none
  uint32_t tail = 0;       // the node whose outgoing list holds the link
  uint32_t head = 0;       // the node whose incoming list holds the link
  uint32_t nextIn = 0;     // next link of the head's incoming list
  uint32_t nextOut = 0;    // next link of the tail's outgoing list
  friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
};

// The fields of a text record apart from its characters.
struct TextHeader {
  uint8_t kind = 1;        // 3: the text has a language; writers use 1 otherwise
  uint32_t prev = 0;       // neighbours in the node's chain of texts
  uint32_t next = 0;
  uint32_t node = 0;       // the node the text belongs to
  uint32_t language = 0;   // language or namespace node; 0 = none
  uint16_t size = 0;       // body size (set by reading; a reused record keeps its larger size)
};
