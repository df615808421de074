// One link (tail, link class, qualifier, head) added, changed or deleted,
// as the "ADDLINK" and "CHANGELINK" dialogs do it.
//
// The link of the last dialog is kept: the next Add link dialog proposes
// its link class, qualifier and head again, with the focus node as tail.
// A change is one request (System.changeLink): the former link goes and
// the new one comes in one task, and when the new link is refused the
// former one is put back, so a change never loses a link. The former link
// is named by the nodes it was listed with (identifiers and names), never
// by a text taken apart again.
#pragma once

#include <string>

#include "foundation/Basics.h"
#include "inspector/core/Delver.h"
#include "inspector/core/LinksWindow.h"

namespace LinkDialogs {

using Delver::NodeItem;

inline constexpr size_t kEndNameSize = 400;   // tail and head names
inline constexpr size_t kClassNameSize = 40;  // link class and qualifier names

struct Link {
  Ident model = Basics::kNilId;
  NodeItem tail, linkClass, qualifier, head;
};

// The link kept from one dialog to the next (empty at program start).
Link& Current();

// tail " . " link class " . " qualifier " . " head.
std::string Text(const Link& link);
// "Ok" is enabled only when all four names are non-empty.
bool OkEnabled(const Link& link);
// A part set to a chosen node (names cut to their sizes).
void SetTail(Link& link, const NodeItem& node);
void SetLinkClass(Link& link, const NodeItem& node);
void SetQualifier(Link& link, const NodeItem& node);
void SetHead(Link& link, const NodeItem& node);

// The Add link dialog opens: the model and the tail become the current
// model and the focus node; link class, qualifier and head stay. Kept
// parts of another model keep their names but lose their identifiers, so
// that they are looked up by name in this model.
void StartAdd(Link& link, const Ident& model, const NodeItem& focus);
// The change dialog opens on a listed link of the current model.
void StartChange(Link& link, const Ident& model, const LinksWindow::Link& listed);

// System.addLink: Model, link class, qualifier, tail, head.
bool Add(const Link& link);
// System.deleteLink of the link (link class, qualifier, tail, head).
bool Delete(const Link& link);

enum class Change { Unchanged, Changed, Failed };
// "Ok" of the change dialog: nothing is sent when link class, qualifier
// and head are the former ones; else System.changeLink of the former link
// into the new one. Failed: the request failed (it has been reported) and
// the former link stays.
Change ChangeLink(const Link& former, const Link& changed);

}  // namespace LinkDialogs
