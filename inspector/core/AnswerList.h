// The answer dialog's list: a task's answer as a tree of items.
//
// The answer is read in order with one current item, the first at the
// start. A current item followed by a link class (item flag 0x20), a
// qualifier (type 5) and a node or instance (type 1 or 15) is the tail of
// a link: the tail is listed as a top item unless it is listed already,
// and below it goes one item "linkclass qualifier head" whose node is the
// head, after the tail's other links (in answer order). Further triples
// that follow at once continue from that head, each one level deeper. The
// item after the last triple becomes the current one. Any other current
// item is a top item, except an end of line (type 16), which is skipped;
// a link class not followed by a qualifier and a node is a plain item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/core/V3list.h"

struct NListRec;

namespace AnswerList {

// Item types and the flag of the answers read here.
inline constexpr int32_t kQualifierType = 5;
inline constexpr int32_t kInstanceType = 15;
inline constexpr int32_t kEndOfLine = 16;
inline constexpr int32_t kLinkClassFlag = 0x20;

// The items (no boxes; connector lines and last-of-level marks set).
std::vector<V3list::Item> Build(const NListRec& answer);
// Every item as its level in tabs, its name and CR LF.
std::string CopyText(const std::vector<V3list::Item>& items);
// The first item whose node has the name; else the first item; -1 for
// an empty list.
int32_t Preselect(const std::vector<V3list::Item>& items, std::string_view name);

}  // namespace AnswerList
