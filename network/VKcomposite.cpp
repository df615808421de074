/*
 * Places a concept, given as a graph of classes and criteria, in a model's class hierarchy, or
 * finds the class that already has that definition. ClassifyIn makes a provisional node,
 * BuildDefinitions and CollectCriteria fill the State's definition list, and Place compares that
 * list with candidate classes, then links the node between them or answers with an equivalent
 * class. CheckOne re-enters ClassifyIn to merge two heads, so classifications nest. Reclassify
 * runs the same Place for an existing node that gains a criterion. Failures travel through the
 * Basics error state, which the steps test between calls. The last functions keep alias nodes and
 * links in a meta model for nodes of its sub-models.
 */
#include "network/VKcomposite.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "modelstore/VKtext.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "network/VKsearch.h"
#include "network/VKtransit.h"

namespace VKcomposite {
namespace {

// Module state for the process: the classifier chosen (SetExtended, a
// server-wide switch), the trace installed at start (InstallTrace); while
// a classification runs, extendedRunning and nesting (back to their
// start values when it ends).
bool extended = false;
bool extendedRunning = false;
Trace trace;
int nesting = 0;

// Without an installed writeLine this does nothing, though the caller has already built the text,
// names included.
void Say(const std::string& text) {
  if (trace.writeLine != nullptr) trace.writeLine(text);
}

// Kinds of definition entries.
enum Kind : uint32_t {
  kInheritedDefining = 1,  // an inherited "defining" criterion of a base
  kOwn = 2,                // the concept's own criterion
  kLinked = 3,             // its link exists on the class node
  kInherited = 4,          // an inherited criterion of a base, not "defining"
  kRefused = 5,            // its link was refused by the sanction test
};

// One criterion of the node being classified: a link of linkClass from the node (tail) to head,
// marked by qualifier. The kind changes as the work proceeds: MakeLinks turns kInheritedDefining,
// kOwn and kRefused entries into kLinked or kRefused, and RebuildDefinitions derives the kinds
// afresh from the links found.
struct Entry {
  uint32_t kind = 0;
  NodeId qualifier = 0;
  NodeId linkClass = 0;
  NodeId head = 0;
  LinkId link = 0;
};

// Results of comparing one criterion with the definition list.
enum Relation : int { kDuplicate = 0, kImplied = 1, kMoreSpecific = 2, kUnrelated = 3, kConflict = 4 };

struct Categories {
  NodeId criterion = 0, defining = 0, conventional = 0, hasBaseConcept = 0;
};

// Sets a reasoning option for a scope.
class OptionScope {
 public:
  // The whole option set is copied before the one field changes, so the destructor also undoes
  // whatever else was altered in the meantime. Scopes must therefore end in reverse order of their
  // start, which block scoping gives.
  explicit OptionScope(int sanctionMechanism) : saved_(VKbasic::CurrentOptions()) {
    VKbasic::CurrentOptions().sanctionMechanism = sanctionMechanism;
  }
  // Used for searches that should see the links as stored, without what inheritance and
  // transitivity would add.
  OptionScope(bool inheritance, bool transitivity) : saved_(VKbasic::CurrentOptions()) {
    VKbasic::CurrentOptions().inheritance = inheritance;
    VKbasic::CurrentOptions().transitivity = transitivity;
  }
  ~OptionScope() { VKbasic::CurrentOptions() = saved_; }
  OptionScope(const OptionScope&) = delete;
  OptionScope& operator=(const OptionScope&) = delete;

 private:
  VKbasic::Options saved_;
};

// One classification (or re-placement) of one node.
class State {
 public:
  // Only stores its context. The caller has to set node and bases and then run BuildDefinitions
  // before any comparison, since an empty list makes each criterion look unrelated.
  State(Handle model, ClientRecord* client, const Categories& categories)
      : model_(model), client_(client), cat_(categories) {}

  NodeId node = 0;
  std::vector<NodeId> classes;  // the concept's classes
  std::vector<NodeId> bases;    // its most specific bases
  std::vector<Entry> entries;   // the definition list
  int32_t count = 0, defining = 0, own = 0, made = 0;
  bool changed = false;

  Handle Model() const { return model_; }
  ClientRecord* Client() const { return client_; }
  const Categories& Cat() const { return cat_; }

  // -------------------------------------------------------------- helpers

  bool Super(NodeId super, NodeId node) const { return VKnet::IsSubclassOf(super, node, model_); }
  // True when the two are the same or one lies above the other; siblings under a common super do
  // not count.
  bool Related(NodeId a, NodeId b) const { return a == b || Super(a, b) || Super(b, a); }

  std::string Name(NodeId n) const {
    std::string text;
    VKnaming::WriteNameIn(text, n, model_, 0);
    return text;
  }

  // An own criterion counts as defining whatever its qualifier, but only while its kind is kOwn.
  // Once MakeLinks has made it kLinked or kRefused, the qualifier alone decides.
  bool IsDefining(const Entry& e) const {
    return e.kind == kInheritedDefining || e.kind == kOwn || e.qualifier == cat_.defining;
  }

  // Prefers the installed hook, which also receives the client and the checks flag. The fallback
  // AddLink gets neither, so there checks has no effect. The link id is cleared first and thus
  // starts at 0 on either path.
  bool MakeLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, bool checks) const {
    link = 0;
    const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
    if (hooks.createLink != nullptr) {
      return hooks.createLink(link, head, tail, qualifier, linkClass, model_, client_, checks);
    }
    return VKbasic::AddLink(link, head, tail, qualifier, linkClass, model_);
  }

  // The subclass link runs from sub (tail) to super (head), the same direction as criterion links,
  // hence the swapped order of the arguments.
  bool MakeSuper(NodeId sub, NodeId super) const {
    LinkId link;
    return MakeLink(link, super, sub, VKmodel::SystemNode(model_, VKbasic::kSystemDefinition),
                    VKmodel::SystemNode(model_, VKbasic::kIsSubclassOf), true);
  }

  bool DeleteNode(NodeId n) const {
    const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
    if (hooks.deleteNode != nullptr) return hooks.deleteNode(model_, n, client_);
    return VKbasic::DeleteNodeLinks(n, model_);
  }

  // The criterion links of a node: its own and inherited ones, and what
  // they give transitively.
  std::vector<RelationRecord> CriterionLinks(NodeId n) const {
    RelationList relations;
    VKbasic::SearchWithOption(relations, true, cat_.criterion, 0, n, model_);
    return std::move(relations.items);
  }

  // A node without a base list yields a vector with its first base as the single element, so
  // callers can loop over either case alike.
  std::vector<NodeId> BasesOf(NodeId n) const {
    NodeListPtr list = VKnode::GetBases(model_, n);
    if (list) return list->items;
    return {VKnode::FirstBase(model_, n)};
  }

  // ----------------------------------------------------------- comparison

  // A criterion (link class, head) against the definition list; index: the
  // entry that decided. matched: entries already matched in this
  // comparison (nullptr: none).
  int CompareCriterion(NodeId linkClass, NodeId head, const std::vector<bool>* matched, size_t& index) const {
    index = entries.size();
    if (entries.empty()) return kUnrelated;
    auto free = [&](size_t i) { return matched == nullptr || !(*matched)[i]; };
    // Exact matches are sought over the whole list first. Otherwise an earlier entry that merely
    // implies the criterion would decide before a later one that equals it.
    for (size_t i = 0; i < entries.size(); ++i) {
      if (free(i) && entries[i].linkClass == linkClass && entries[i].head == head) {
        index = i;
        return kDuplicate;
      }
    }
    bool conflict = false;
    // Example with link class P above Q, and Animal above Dog above Poodle, against the entry (Q,
    // Dog): (P, Animal) is implied, (Q, Poodle) is more specific, and (P, Poodle) is more general
    // in one part and more specific in the other, a conflict. A conflict does not end the loop,
    // because a later entry may still decide; it is returned only if none does, and index then
    // stays at entries.size().
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!free(i)) continue;
      const Entry& e = entries[i];
      if (!Related(linkClass, e.linkClass) || !Related(head, e.head)) continue;
      const bool headGeneral = head == e.head || Super(head, e.head);
      const bool headSpecific = head == e.head || Super(e.head, head);
      if (linkClass == e.linkClass) {
        index = i;
        if (Super(head, e.head)) return kImplied;
        if (Super(e.head, head)) return kMoreSpecific;
        return kUnrelated;
      }
      if (Super(linkClass, e.linkClass)) {  // a more general link class
        if (headGeneral) {
          index = i;
          return kImplied;
        }
        conflict = true;
      } else {  // a more specific link class
        if (headSpecific) {
          index = i;
          return kMoreSpecific;
        }
        conflict = true;
      }
    }
    return conflict ? kConflict : kUnrelated;
  }

  // The first "defining" entry (the list head), else the first entry.
  const Entry* HeadEntry() const {
    for (const Entry& e : entries) {
      if (e.kind == kInheritedDefining || e.kind == kOwn) return &e;
    }
    return entries.empty() ? nullptr : &entries.front();
  }

  // Together with Append this keeps count and defining in step with the list, so entries should
  // not be inserted or erased directly. An index past the end, as CompareCriterion gives when no
  // entry decided, is ignored.
  void Remove(size_t index) {
    if (index >= entries.size()) return;
    if (IsDefining(entries[index])) --defining;
    --count;
    entries.erase(entries.begin() + static_cast<ptrdiff_t>(index));
  }

  void Append(const Entry& e) {
    entries.push_back(e);
    ++count;
    if (IsDefining(e)) ++defining;
  }

  // The definitions the bases (or, without bases, the node) pass on: their
  // criteria that are not "defining" first, then the "defining" ones.
  void BuildDefinitions(const std::vector<NodeId>& sources) {
    entries.clear();
    count = defining = 0;
    bool first = true;
    for (NodeId source : sources) {
      std::vector<RelationRecord> links = CriterionLinks(source);
      for (int pass = 0; pass < 2; ++pass) {
        for (const RelationRecord& r : links) {
          const bool isDefining = r.qualifier == cat_.defining;
          if (isDefining != (pass == 1)) continue;
          Entry e{isDefining ? kInheritedDefining : kInherited, r.qualifier, r.linkClass, r.head, 0};
          // The first source is taken over without comparison, as its criteria come from a single
          // class. Criteria of later sources are merged: duplicate or implied ones are dropped, a
          // more specific one replaces the entry that decided, and unrelated or conflicting ones
          // are added.
          if (first) {
            Append(e);
            continue;
          }
          size_t index;
          switch (CompareCriterion(r.linkClass, r.head, nullptr, index)) {
            case kDuplicate:
            case kImplied:
              break;
            case kMoreSpecific:
              Remove(index);
              Append(e);
              break;
            default:
              Append(e);
          }
        }
      }
      first = false;
    }
  }

  // The definition list from the node's criterion links: its own links
  // (kind 3) and what it inherits. A criterion whose link a sanction
  // refused has no link to be found again: it stays in the list, so that
  // the next round tries it again and, still refused, it is reported
  // rather than dropped from the class without a word.
  void RebuildDefinitions() {
    // The refused entries must be saved before the list is cleared, because the search below works
    // from existing links and cannot bring them back.
    std::vector<Entry> refused;
    for (const Entry& e : entries) {
      if (e.kind == kRefused) refused.push_back(e);
    }
    entries.clear();
    count = defining = 0;
    for (const RelationRecord& r : CriterionLinks(node)) {
      size_t index;
      // Relation values are ordered, so "<= kImplied" covers duplicate and implied. A more
      // specific criterion is appended beside the general entry, not in its place.
      if (!entries.empty() && CompareCriterion(r.linkClass, r.head, nullptr, index) <= kImplied) continue;
      // Only a link that starts at this node, found directly and not through an inverse, is its
      // own. Other results are inherited or derived and carry link 0.
      const bool ownLink = r.depth == 0 && !r.inverted && VKrelation::LinkTail(model_, r.link) == node;
      uint32_t kind = ownLink ? kLinked : r.qualifier == cat_.defining ? kInheritedDefining : kInherited;
      Append(Entry{kind, r.qualifier, r.linkClass, r.head, ownLink ? r.link : 0});
    }
    for (const Entry& e : refused) {
      size_t index;
      if (!entries.empty() && CompareCriterion(e.linkClass, e.head, nullptr, index) <= kImplied) continue;
      Append(e);
    }
    changed = true;
  }

  // The more specific of two heads.
  bool MoreSpecific(NodeId a, NodeId b) const {
    // A result of 1 from CompareBases means that the bases of the first are the more specific.
    // Generalisation counts only if it holds one way; when it holds both ways or not at all, the
    // answer is false and CheckOne keeps the second head.
    return VKnode::CompareBases(model_, a, b) == 1 || (VKtransit::IsGeneralisation(b, a, model_) &&
                                                       !VKtransit::IsGeneralisation(a, b, model_));
  }

  // Cardinality ONE: two heads of one link class that relate are merged by
  // classifying the more specific one with the "defining" links of both.
  void CheckOne(NodeId linkClass, NodeId& head);

  // The comparison of a candidate's definition with the state (0 equal, 1
  // the candidate is more general, 2 more specific, 4 neither).
  int CompareDefinition(int mode, NodeId candidate) const {
    // Each entry can be matched by one criterion of the candidate only, so two criteria that would
    // both meet the same entry cannot make the candidate look complete.
    std::vector<bool> matched(entries.size(), false);
    int second = 0;
    int seenDefining = 0, seenOther = 0, matchedDefining = 0, matchedOther = 0;
    int definingEntries = 0, definingEntriesMatched = 0, entriesMatched = 0;
    bool otherMetDefining = false;
    for (const Entry& e : entries) {
      if (IsDefining(e)) ++definingEntries;
    }
    // Folds one criterion's result into the verdict so far. Relation values 1 and 2 serve directly
    // as "more general" and "more specific". An unrelated criterion is an extra condition of the
    // candidate and so counts as more specific. Opposite directions cancel out: an implied
    // criterion followed by an unrelated one goes 0, 1, 4.
    auto combine = [](int current, int result) {
      if (result == kImplied || result == kMoreSpecific) {
        return current == 0 || current == result ? result : 4;
      }
      if (result == kUnrelated) return current == 0 || current == 2 ? 2 : 4;
      return 4;
    };
    for (const RelationRecord& r : CriterionLinks(candidate)) {
      size_t index;
      const int result = CompareCriterion(r.linkClass, r.head, &matched, index);
      const bool isDefining = r.qualifier == cat_.defining;
      if (isDefining) {
        ++seenDefining;
      } else {
        ++seenOther;
      }
      // Defining criteria decide the verdict in mode; the others are gathered apart in second,
      // which counts only in the final decision. A duplicate changes neither.
      if (result != kDuplicate) {
        if (isDefining) {
          mode = combine(mode, result);
        } else {
          second = combine(second, result);
        }
      }
      if (result > kMoreSpecific || index >= entries.size()) continue;
      matched[index] = true;
      ++entriesMatched;
      if (isDefining) {
        ++matchedDefining;
      } else {
        ++matchedOther;
      }
      if (IsDefining(entries[index])) {
        ++definingEntriesMatched;
        if (!isDefining) otherMetDefining = true;
      }
    }
    // Example: the list holds two defining entries, A and B. A candidate with A alone leaves mode
    // at 0 and has all its own defining criteria matched, but only one of the two entries, so the
    // result is 1, more general. A candidate with A, B and an unrelated defining C gets mode 2
    // with both entries matched, so the result is 2. Without a single match, as with an empty
    // list, the answer is 4.
    const bool anything = entriesMatched > 0;
    const bool allCandidateDefining = matchedDefining == seenDefining;
    const bool allStateDefining = definingEntriesMatched == definingEntries;
    const bool everything = matchedDefining + matchedOther == seenDefining + seenOther &&
                            entriesMatched == static_cast<int>(entries.size());
    const bool secondFits = !otherMetDefining || second == 2 || second == 0;
    if (mode == 4 || !anything) return 4;
    if (mode == 1) return allCandidateDefining ? 1 : 4;
    if (mode == 2) return allStateDefining && secondFits ? 2 : 4;
    if (allCandidateDefining && allStateDefining && !otherMetDefining) return 0;
    if (everything && second != 4) return second;
    if (allCandidateDefining) return 1;
    if (allStateDefining && secondFits) return 2;
    return 4;
  }

  // Every criterion of the candidate equals an entry.
  bool AllCriteriaMatch(NodeId candidate) const {
    std::vector<bool> matched(entries.size(), false);
    std::vector<RelationRecord> links = CriterionLinks(candidate);
    // A candidate without criteria would pass the loop untested and be taken for a match, so it is
    // turned down here.
    if (links.empty()) return false;
    for (const RelationRecord& r : links) {
      size_t index;
      if (CompareCriterion(r.linkClass, r.head, &matched, index) != kDuplicate) return false;
      matched[index] = true;
    }
    return true;
  }

  // "(" + base part + " which <" + " class head" per criterion + " >)".
  std::string MakeName() const {
    std::string name, list;
    const bool several = bases.size() > 1;
    for (const Entry& e : entries) {
      // With several bases the inherited defining criteria are written out too, since the base
      // list does not show them; with one base its name already carries them. Both tests look at
      // kinds that MakeLinks later changes, so the name has to be made before any links are.
      if (several ? (e.kind != kInheritedDefining && e.kind != kOwn) : e.kind != kOwn) continue;
      if (e.linkClass == cat_.hasBaseConcept || (e.qualifier != 0 && e.qualifier == cat_.hasBaseConcept)) continue;
      list += " " + Name(e.linkClass) + " " + Name(e.head);
    }
    if (several) {
      name = "(" + VKnode::BaseListName(model_, node) + " which <";
    } else {
      std::string base = bases.empty() ? std::string() : Name(bases.front());
      // Example: base "Car" with the criterion "colour red" gives "(Car which < colour red >)". A
      // class built on that one with "size big" drops the closing " >)" and continues, giving
      // "(Car which < colour red size big >)" instead of nested brackets.
      if (base.size() >= 2 && base.compare(base.size() - 2, 2, ">)") == 0) {
        // The base is composite itself: its criteria go on.
        base.resize(base.size() - 2);
        while (!base.empty() && base.back() == ' ') base.pop_back();
        name = base;
      } else {
        name = "(" + base + " which <";
      }
    }
    return name + list + " >)";
  }

  bool CollectCriteria(const GraphVertex* conceptVertex);
  NodeId Place(bool newNode);

 private:
  void MakeLinks();
  void DeriveSpecific(const std::vector<NodeId>& generalByBases, const std::vector<NodeId>& specificByBases,
                      std::unordered_set<NodeId>& general, std::vector<NodeId>& specific,
                      std::unordered_set<NodeId>& specificSet);

  Handle model_;
  ClientRecord* client_;
  Categories cat_;
};

bool FindCategories(Handle model, Categories& c) {
  ModelRecord* m = VKmodel::Use(model, "VKcomposite.Classify");
  if (m == nullptr) return false;
  if (!VKtext::FindCategories(m->texts)) return false;
  c.criterion = VKtext::CategoryNode(m->texts, VKtext::kCriterion);
  c.defining = VKtext::CategoryNode(m->texts, VKtext::kDefining);
  c.conventional = VKtext::CategoryNode(m->texts, VKtext::kConventional);
  c.hasBaseConcept = m->texts.categories.hasBaseConcept;
  // The conventional and base-concept categories may be 0 here. The callers deal with that:
  // ClassifyIn refuses a concept without exactly one base when the latter is 0, and Reclassify
  // compares the former only with a qualifier that is not 0.
  return c.criterion != 0 && c.defining != 0;
}

// The classification proper (Classify and the merging of CheckOne).
bool ClassifyIn(NodeId& classNode, const Graph* conceptGraph, Handle model, ClientRecord* client);

// Called for a criterion that is about to be added. On success head becomes the merged class and
// the old entry is removed, so the caller must append the new head to complete the exchange. If no
// merge comes about, both head and list stay as they were.
void State::CheckOne(NodeId linkClass, NodeId& head) {
  if (!(VKnode::Flags(model_, linkClass) & VKnode::kCardinalityOne)) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry e = entries[i];
    if (e.linkClass != linkClass || e.qualifier == cat_.criterion || !VKnode::HasClass(model_, e.head)) continue;
    const int bases = VKnode::CompareBases(model_, e.head, head);
    // Two heads with unrelated bases, neither generalising the other, cannot be merged; the search
    // goes on with the next entry. The first entry that passes is the only one tried.
    if (bases > 2 && !VKtransit::IsGeneralisation(e.head, head, model_) &&
        !VKtransit::IsGeneralisation(head, e.head, model_)) {
      continue;
    }
    const NodeId chosen = MoreSpecific(e.head, head) ? e.head : head;
    VKgraph::GraphHolder holder(VKgraph::New());
    Graph* graph = holder.get();
    GraphVertex* last = nullptr;
    // The bases become the leading vertices and the edges hang on the last of them, because
    // ClassifyIn reads the vertices up to the first one with edges as the classes of the concept.
    for (NodeId b : BasesOf(chosen)) last = VKgraph::GetVertex(graph, GraphPair{model_, b});
    for (NodeId h : {e.head, head}) {
      RelationRecord r;
      LinkCursor cursor = VKnet::NewCursor(r, h, model_, VKnet::kSkipOption);
      while (VKnet::NextOut(r, cursor)) {
        if (r.qualifier != cat_.defining || last == nullptr) continue;
        // Both heads may carry the same defining link, which must enter the graph once only.
        if (VKgraph::FindEdge(graph, last->pair, GraphPair{model_, r.head}, GraphPair{model_, r.linkClass},
                              GraphPair{model_, r.qualifier}) == nullptr) {
          VKgraph::AddEdge(graph, last->pair, GraphPair{model_, r.head}, GraphPair{model_, r.linkClass},
                           GraphPair{model_, r.qualifier});
        }
      }
    }
    NodeId merged = 0;
    bool ok;
    {
      // The nested classification runs with the sanction mechanism set to 0. The block restores
      // the options before the result is used.
      OptionScope none(0);
      ok = ClassifyIn(merged, graph, model_, client_);
    }
    holder.reset();
    if (ok && merged != 0) {
      Say("merged ONE criterion " + Name(linkClass) + " into " + Name(merged));
      head = merged;
      Remove(i);
    }
    return;
  }
}

bool State::CollectCriteria(const GraphVertex* conceptVertex) {
  // Handles one criterion: it is dropped if the list already says as much, otherwise it replaces
  // what it specialises or goes through the merge for cardinality ONE. It does nothing once an
  // error is set, so the callers below need not test after each call.
  bool added = false;
  std::vector<LinkId> temporary;
  auto consider = [&](NodeId linkClass, NodeId qualifier, NodeId head) {
    if (Basics::Failed() || linkClass == 0 || head == 0) return;
    size_t index;
    const int result = CompareCriterion(linkClass, head, nullptr, index);
    if (result == kDuplicate || result == kImplied) return;
    if (result == kMoreSpecific) {
      // CompareCriterion names only one entry, yet the new criterion may specialise several, so
      // all of them are removed. The loop runs backwards because each removal shifts the entries
      // behind it.
      for (size_t i = entries.size(); i-- > 0;) {
        const Entry& e = entries[i];
        const bool classBelow = linkClass == e.linkClass || Super(e.linkClass, linkClass);
        const bool headBelow = head == e.head || Super(e.head, head);
        if (classBelow && headBelow) Remove(i);
      }
    } else {
      CheckOne(linkClass, head);
    }
    Append(Entry{kOwn, qualifier, linkClass, head, 0});
    ++own;
    added = true;
    LinkId link;
    // The link exists only so that the search further down can see what the criterion brings
    // along, such as transitive results. It is made without checks and deleted before the function
    // returns; MakeLinks creates the lasting one.
    if (MakeLink(link, head, node, qualifier, linkClass, false)) temporary.push_back(link);
  };
  if (classes.size() >= 2 && cat_.hasBaseConcept != 0) {
    // With two or more classes, each class becomes a defining criterion itself, so that the
    // combination of classes takes part in comparisons. MakeName leaves these criteria out, as the
    // base list in the name shows them already.
    for (NodeId c : classes) consider(cat_.hasBaseConcept, cat_.defining, c);
  }
  for (const GraphEdge* e = VKgraph::FirstOutEdge(conceptVertex); e != nullptr; e = VKgraph::NextOutEdge(e)) {
    if (e->removed || e->to == nullptr) continue;
    consider(e->label.node, e->secondLabel.node, e->to->pair.node);
  }
  // What the criteria give the node beyond themselves.
  for (const RelationRecord& r : CriterionLinks(node)) {
    size_t index;
    const int result = CompareCriterion(r.linkClass, r.head, nullptr, index);
    if (result == kDuplicate || result == kImplied) continue;
    Append(Entry{r.qualifier == cat_.defining ? kInheritedDefining : kInherited, r.qualifier, r.linkClass, r.head, 0});
  }
  for (LinkId link : temporary) VKbasic::DeleteLink(link, model_);
  // False without an error means that the concept adds nothing to its bases; ClassifyIn then
  // answers with the base itself.
  return added && !Basics::Failed();
}

void State::MakeLinks() {
  for (Entry& e : entries) {
    if (e.kind != kInheritedDefining && e.kind != kOwn && e.kind != kRefused) continue;
    LinkId link = 0;
    bool ok;
    // Inherited defining criteria are linked without checks and with the sanction mechanism set to
    // 0. The node's own criteria, and those refused in an earlier round, go through the checks.
    if (e.kind == kInheritedDefining) {
      OptionScope none(0);
      ok = MakeLink(link, e.head, node, e.qualifier, e.linkClass, false);
    } else {
      ok = MakeLink(link, e.head, node, e.qualifier, e.linkClass, true);
    }
    if (ok) {
      e.kind = kLinked;
      e.link = link;
      // On -200 the entry counts as linked although no new link was recorded, and on -201 it is
      // kept as refused for the next round; both errors are cleared so that the loop can go on.
      // Any other failure ends the loop with the error still set, which Place tests right after.
      ++made;
    } else if (Basics::ErrorCode() == -200) {
      e.kind = kLinked;
      Basics::ClearError();
    } else if (Basics::ErrorCode() == -201) {
      e.kind = kRefused;
      Basics::ClearError();
    } else {
      return;
    }
  }
}

void State::DeriveSpecific(const std::vector<NodeId>& generalByBases, const std::vector<NodeId>& specificByBases,
                           std::unordered_set<NodeId>& general, std::vector<NodeId>& specific,
                           std::unordered_set<NodeId>& specificSet) {
  // Two sets with different tasks: seen keeps the walk from visiting a class twice, as the
  // hierarchy may reach it by several paths, and compared keeps a class from being compared twice.
  // The node itself starts as seen.
  std::unordered_set<NodeId> seen{node}, compared;
  std::vector<NodeId> collected(specificByBases);
  // A sub whose bases are neither the node's nor more, and that the node
  // does not generalise, is passed over for its subs.
  std::vector<NodeId> stack;
  auto examine = [&](NodeId start) {
    stack.assign(1, start);
    while (!stack.empty()) {
      NodeId s = stack.back();
      stack.pop_back();
      if (!seen.insert(s).second) continue;
      const int bases = VKnode::CompareBases(model_, s, node);
      if (bases != 0 && bases != 1 && !VKtransit::IsGeneralisation(node, s, model_)) {
        VKrelation::GetSubs(stack, s, model_);
      } else {
        collected.push_back(s);
      }
    }
  };
  std::vector<NodeId> subs;
  for (NodeId g : generalByBases) {
    subs.clear();
    VKrelation::GetSubs(subs, g, model_);
    for (NodeId s : subs) examine(s);
  }
  // The list grows while it is walked, since examine appends to it; hence the index and the size
  // read anew on each turn.
  for (size_t i = 0; i < collected.size() && !Basics::Failed(); ++i) {
    const NodeId c = collected[i];
    if (c == node || specificSet.count(c) || general.count(c) || !compared.insert(c).second) continue;
    // Starting from mode 2, the result can only be 2 or 4, so a class with an equal definition
    // also counts as specific. Its subs are not followed, as they already lie below it. For a
    // class that does not qualify, the search moves on to its subs.
    if (CompareDefinition(2, c) == 2) {
      specificSet.insert(c);
      specific.push_back(c);
      continue;
    }
    subs.clear();
    VKrelation::GetSubs(subs, c, model_);
    // This list may grow during the loop as well, so the element is copied before more subs are
    // fetched.
    for (size_t j = 0; j < subs.size(); ++j) {
      const NodeId s = subs[j];
      if (VKtransit::HasOneSuper(s, model_)) {
        // Nothing above it but c: its own subs are the next to look at.
        if (seen.insert(s).second) VKrelation::GetSubs(subs, s, model_);
      } else {
        examine(s);
      }
    }
  }
}

// Gives back the class that stands for the definition: the node itself, or an equivalent one, in
// which case a new node has been deleted and must not be used again. With newNode false the node
// is kept, and the name and the classes below it are left alone.
NodeId State::Place(bool newNode) {
  NodeId result = node;
  const std::string name = MakeName();
  if (newNode) {
    const NodeId existing = VKmodel::FindInNameSpace(model_, name, 0);
    // An equal name alone is not enough; bases and definition must agree too before the existing
    // class is taken as the answer.
    if (existing != 0 && existing != node && VKnode::CompareBases(model_, existing, node) == 0 &&
        CompareDefinition(0, existing) == 0) {
      Say("equivalent to " + Name(existing));
      DeleteNode(node);
      return existing;
    }
    if (Basics::Failed()) return node;
  }
  // Candidates: classes defined by links into the heads or their supers,
  // and classes with criterion links to the first entry's head.
  VKgraph::GraphHolder headsHolder(VKgraph::New());
  Graph* heads = headsHolder.get();
  for (const Entry& e : entries) {
    VKgraph::GetVertex(heads, GraphPair{model_, e.head});
    // The supers are needed to find more general classes: if the node has a criterion with head
    // Dog, a class defined by Animal is met only because Animal is in this set.
    std::vector<NodeId> supers;
    VKnet::GetAllSupers(supers, e.head, model_);
    for (NodeId s : supers) VKgraph::GetVertex(heads, GraphPair{model_, s});
  }
  std::vector<NodeId> full, check, specificByBases, generalByBases;
  auto addOnce = [](std::vector<NodeId>& list, NodeId n) {
    if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
  };
  {
    // Both searches see direct links only. The scope ends before the rounds, whose comparisons run
    // under the caller's options again.
    OptionScope direct(false, false);
    std::vector<NodeId> tails;
    VKbasic::FindTails(tails, Condition(), NodeSet::None(), cat_.defining, 0, NodeSet::Of(heads), model_);
    for (NodeId t : tails) {
      if (t == node) continue;
      if (VKnode::CompareBases(model_, t, node) == 0) {
        // On a re-placement, a class already above the node needs no second placing.
        if (!newNode && Super(t, node)) continue;
        addOnce(full, t);
      } else if (VKnode::CompareBases(model_, node, t) == 1 || VKtransit::IsGeneralisation(t, node, model_)) {
        addOnce(check, t);
      }
    }
    const Entry* first = HeadEntry();
    if (newNode && first != nullptr) {
      tails.clear();
      VKbasic::FindTails(tails, Condition(), NodeSet::None(), cat_.criterion, first->linkClass,
                         NodeSet::One(first->head), model_);
      for (NodeId t : tails) {
        if (t == node) continue;
        if (VKnode::CompareBases(model_, t, node) == 0) {
          addOnce(full, t);
        } else if (VKnode::CompareBases(model_, t, node) == 1 || VKtransit::IsGeneralisation(node, t, model_)) {
          addOnce(specificByBases, t);
        } else if (VKtransit::IsGeneralisation(t, node, model_)) {
          addOnce(generalByBases, t);
        }
      }
    }
  }
  headsHolder.reset();

  std::unordered_set<NodeId> placed, general, specificSet;
  std::vector<NodeId> generalOrder, specific;
  auto addGeneral = [&](NodeId g, bool withSupers) {
    if (general.insert(g).second) generalOrder.push_back(g);
    if (!withSupers) return;
    std::vector<NodeId> supers;
    VKnet::GetAllSupers(supers, g, model_);
    for (NodeId s : supers) {
      if (general.insert(s).second) generalOrder.push_back(s);
    }
  };
  bool equivalent = false;
  // Each round can put the node below further classes, from which it inherits more criteria, so a
  // class that did not match before may match now. The bound allows one round per candidate and
  // one more; normally the loop ends as soon as a round finds nothing.
  for (size_t round = 0; round <= full.size() + check.size() && !Basics::Failed(); ++round) {
    // A direct super with the same bases and definition makes the node redundant.
    std::vector<NodeId> supers;
    VKrelation::GetSupers(supers, node, model_);
    for (NodeId s : supers) {
      if (VKnode::CompareBases(model_, s, node) == 0 && CompareDefinition(0, s) == 0) {
        result = s;
        equivalent = true;
        break;
      }
    }
    if (equivalent) break;
    bool found = false;
    for (NodeId c : full) {
      // Classes with the same bases are compared once, whatever the outcome. Those in check are
      // marked as placed only when they match, so later rounds try them again against the grown
      // definition.
      if (!placed.insert(c).second) continue;
      const int r = CompareDefinition(0, c);
      if (r == 0) {
        result = c;
        equivalent = true;
        break;
      }
      if (r == 1) {
        // What is above a more general class is above the node too, so recording its supers keeps
        // them from being linked below the node later. In the same way, all subs of a more
        // specific class count as specific.
        addGeneral(c, true);
        found = true;
      } else if (r == 2) {
        if (specificSet.insert(c).second) specific.push_back(c);
        std::vector<NodeId> subs;
        VKnet::GetAllSubs(subs, c, model_);
        for (NodeId s : subs) {
          if (specificSet.insert(s).second) specific.push_back(s);
        }
      }
    }
    if (equivalent) break;
    for (NodeId c : check) {
      if (placed.count(c) || !AllCriteriaMatch(c)) continue;
      placed.insert(c);
      addGeneral(c, false);
      found = true;
    }
    for (NodeId g : generalOrder) {
      // Classes already above need no link, and linking to one below the node would close a cycle.
      if (g == node || Super(g, node) || Super(node, g)) continue;
      Say("below " + Name(g));
      if (!MakeSuper(node, g)) break;
    }
    if (Basics::Failed()) break;
    MakeLinks();
    if (Basics::Failed()) break;
    // Has to follow the new super links and MakeLinks, since it reads the definition back from the
    // links that now exist.
    RebuildDefinitions();
    if (!found || entries.empty()) break;
  }
  if (equivalent) {
    Say("equivalent to " + Name(result));
    if (newNode) DeleteNode(node);
    return result;
  }
  for (const Entry& e : entries) {
    if (e.kind != kRefused || Basics::Failed()) continue;
    // A criterion still refused after the last round becomes the error of the whole placement. The
    // Failed test in the loop keeps the first one reported.
    Basics::SetErrorNodes(-201, 0, model_, node, e.linkClass, 0, e.head);
  }
  if (newNode && !Basics::Failed()) {
    for (size_t i = entries.size(); i-- > 0;) {
      // From here on only defining entries matter: DeriveSpecific compares possible subclasses
      // with this shortened list.
      if (!IsDefining(entries[i])) Remove(i);
    }
    VKnode::SetName(model_, node, name);
    DeriveSpecific(generalByBases, specificByBases, general, specific, specificSet);
    for (NodeId s : specific) {
      // A class found both general and specific stays above, and one already below the node needs
      // no further link.
      if (general.count(s) || s == node || Super(node, s)) continue;
      Say("above " + Name(s));
      if (!MakeSuper(s, node)) break;
    }
  }
  // In extended mode a changed definition is carried on to the defined classes below. The flag
  // keeps the inner Place calls from starting the same pass again, as the list of all subs already
  // covers the lower levels.
  if (extended && changed && !extendedRunning && !Basics::Failed()) {
    extendedRunning = true;
    std::vector<NodeId> subs;
    VKnet::GetAllSubs(subs, node, model_);
    for (NodeId s : subs) {
      if (Basics::Failed()) break;
      if (!VKbasic::HasDefinition(s, model_)) continue;
      State again(model_, client_, cat_);
      again.node = s;
      again.bases = BasesOf(s);
      again.BuildDefinitions({s});
      again.Place(false);
    }
    extendedRunning = false;
  }
  return result;
}

bool ClassifyIn(NodeId& classNode, const Graph* conceptGraph, Handle model, ClientRecord* client) {
  classNode = 0;
  // Tested before the depth is counted, so at most kMaxNesting classifications are active at once.
  // The Depth object lowers the counter on each way out.
  if (nesting >= kMaxNesting) {
    Basics::SetError(-305, "VKcomposite.Classify");
    return false;
  }
  struct Depth {
    Depth() { ++nesting; }
    ~Depth() { --nesting; }
  } depth;
  if (nesting == 1) extendedRunning = false;
  Categories categories;
  if (!FindCategories(model, categories)) {
    if (!Basics::Failed()) Basics::SetError(-152, "VKcomposite.Classify");
    return false;
  }
  State state(model, client, categories);
  // The vertices up to the first with edges are the concept's classes.
  std::vector<const GraphVertex*> vertices;
  const GraphVertex* conceptVertex = nullptr;
  for (const GraphVertex* v = VKgraph::FirstVertex(conceptGraph); v != nullptr; v = VKgraph::NextVertex(v)) {
    if (v->pair.model != model) continue;
    // The vertex with the edges is itself one of the classes, so it is stored before the loop
    // stops. Vertices of other models are skipped.
    vertices.push_back(v);
    if (VKgraph::FirstOutEdge(v) != nullptr) {
      conceptVertex = v;
      break;
    }
  }
  if (conceptVertex == nullptr) {
    // No criteria: one base is the answer itself.
    for (const GraphVertex* v : vertices) {
      for (NodeId b : state.BasesOf(v->pair.node)) VKbasic::AddMostSpecific(state.bases, b, model);
    }
    // A single class is returned as it is. Several classes are answered only if their most
    // specific bases come down to one: for a class and its own base, just one may remain.
    if (vertices.size() == 1) {
      classNode = vertices.front()->pair.node;
      return true;
    }
    if (state.bases.size() == 1) {
      classNode = state.bases.front();
      return true;
    }
    Basics::SetError(-300, "VKcomposite.Classify");
    return false;
  }
  const NodeId node = VKnode::New(model, 0);
  if (node == 0) {
    Basics::SetError(-300, "VKcomposite.Classify");
    return false;
  }
  state.node = node;
  bool ok = true;
  if (vertices.size() == 1) {
    const NodeId super = conceptVertex->pair.node;
    ok = state.MakeSuper(node, super) && VKnode::SetClass(model, node, VKnode::FirstBase(model, super));
    state.classes.push_back(super);
    // With one class that class itself serves as base, not its bases, so its criteria are passed
    // on and its name starts the new name. With several, only their most specific bases are kept.
    state.bases.push_back(super);
  } else {
    for (const GraphVertex* v : vertices) {
      const NodeId c = v->pair.node;
      if (!VKnet::IsSubclassOf(c, node, model)) ok = ok && state.MakeSuper(node, c);
      state.classes.push_back(c);
      for (NodeId b : state.BasesOf(c)) VKbasic::AddMostSpecific(state.bases, b, model);
    }
    ok = ok && VKnode::SetBases(model, node, state.bases);
  }
  if (!ok || Basics::Failed()) {
    state.DeleteNode(node);
    Basics::SetError(-300, "VKcomposite.Classify");
    return false;
  }
  if (state.bases.size() != 1 && categories.hasBaseConcept == 0) {
    state.DeleteNode(node);
    Basics::SetError(-305, "VKcomposite.Classify");
    return false;
  }
  state.BuildDefinitions(state.bases.empty() ? std::vector<NodeId>{node} : state.bases);
  if (!state.CollectCriteria(conceptVertex)) {
    // Read before the deletion, so that nothing the deletion does to the error state can change
    // which way is taken.
    const bool failed = Basics::Failed();
    state.DeleteNode(node);
    if (failed) return false;
    classNode = state.bases.front();
    return true;
  }
  state.changed = false;
  const NodeId placed = state.Place(true);
  if (Basics::Failed()) {
    // A failed classification leaves no class behind.
    if (placed == node) {
      // The deletion needs a clean error state, and the caller needs the original error, so it is
      // saved and put back around the call. If placed is not the node, Place has already deleted
      // it.
      const ErrorState error = Basics::State();
      Basics::ClearError();
      state.DeleteNode(node);
      Basics::State() = error;
    }
    return false;
  }
  classNode = placed;
  Say("classified as " + state.Name(placed));
  return true;
}

std::string Hex(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

}  // namespace

bool Classify(NodeId& classNode, const Graph* conceptGraph, Handle model, ClientRecord* client) {
  return ClassifyIn(classNode, conceptGraph, model, client);
}

// Adds one criterion to an existing class and places the class anew. Only the conventional
// qualifier leads to any work; with another one, or 0, the call returns true and makes no link.
bool Reclassify(NodeId node, NodeId head, NodeId qualifier, NodeId linkClass, Handle model, ClientRecord* client) {
  Categories categories;
  if (!FindCategories(model, categories)) {
    if (!Basics::Failed()) Basics::SetError(-152, "VKcomposite.Reclassify");
    return false;
  }
  if (qualifier == 0 || qualifier != categories.conventional) return true;
  State state(model, client, categories);
  state.node = node;
  state.bases = state.BasesOf(node);
  // The node itself is the source here, so its own criteria take part in the comparison along with
  // the inherited ones. A criterion they already cover is reported as an error, unless one is set
  // already.
  state.BuildDefinitions({node});
  size_t index;
  const int result = state.CompareCriterion(linkClass, head, nullptr, index);
  if (result == kDuplicate || result == kImplied) {
    if (!Basics::Failed()) Basics::SetErrorNodes(-301, 0, model, node, linkClass, 0, head);
    return false;
  }
  if (result == kMoreSpecific) {
    state.Remove(index);
  } else {
    state.CheckOne(linkClass, head);
  }
  LinkId link = 0;
  // Unlike in Classify, the link is made with checks before the placement, so the entry can enter
  // the list as kLinked and MakeLinks passes over it.
  if (!state.MakeLink(link, head, node, qualifier, linkClass, true)) return false;
  state.Append(Entry{kLinked, qualifier, linkClass, head, link});
  state.changed = true;
  state.Place(false);
  return !Basics::Failed();
}

void SetExtended(bool on) { extended = on; }
bool Extended() { return extended; }
void InstallTrace(const Trace& installed) { trace = installed; }

// ------------------------------------------------------------ meta models

NodeId SubModelNode(Handle sub, Handle parent) {
  // Stays 0 if the lookup writes no node.
  NodeId node = 0;
  VKmodel::FindParent(parent, sub, node);
  return node;
}

// False has two meanings that callers tell apart through Basics::Failed: with an error the model
// is not a sub-model of meta, without one the node simply has no alias yet.
bool FindMetaNode(NodeId& node, GraphPair pair, Handle meta) {
  node = 0;
  NodeId holder = 0;
  if (!VKmodel::FindParent(meta, pair.model, holder)) {
    Basics::SetError(-71, "\"" + Hex(pair.model) + "\" in meta \"" + Hex(meta) + "\"");
    return false;
  }
  // Aliases are keyed by the model's identifier and not by its handle; ResolveAlias turns the
  // identifier back into the handle of an open model.
  node = VKnode::FindAlias(VKmodel::GetId(pair.model), pair.node, meta);
  return node != 0;
}

// Finds the alias or makes it on first use. It returns 0 on failure, including the case that the
// model does not belong to meta, where no alias is attempted.
NodeId MetaNode(GraphPair pair, Handle meta) {
  NodeId node = 0;
  if (FindMetaNode(node, pair, meta)) return node;
  if (Basics::Failed()) return 0;
  if (!VKnode::MakeAlias(node, pair.node, VKmodel::GetId(pair.model), meta)) return 0;
  return node;
}

bool AddMetaLink(GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta, ClientRecord* client) {
  // The head is looked up only once the tail is there, so no alias for b is made when a has
  // failed.
  const NodeId tail = MetaNode(a, meta), head = tail != 0 ? MetaNode(b, meta) : 0;
  if (tail == 0 || head == 0) return false;
  VKbasic::Options& options = VKbasic::CurrentOptions();
  const bool fast = options.fastLinking;
  // Fast linking holds for this one link; the old value is put back whether or not the link was
  // made.
  options.fastLinking = true;
  LinkId link = 0;
  const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
  bool ok = hooks.createLink != nullptr ? hooks.createLink(link, head, tail, qualifier, linkClass, meta, client, true)
                                        : VKbasic::AddLink(link, head, tail, qualifier, linkClass, meta);
  options.fastLinking = fast;
  return ok;
}

bool FindMetaLink(LinkId& link, GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta) {
  link = 0;
  NodeId tail = 0, head = 0;
  if (!FindMetaNode(tail, a, meta) || !FindMetaNode(head, b, meta)) return false;
  return VKrelation::FindLink(link, head, linkClass, qualifier, tail, meta);
}

bool DeleteMetaLink(GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta) {
  LinkId link = 0;
  // A link or alias that does not exist counts as deleted; only a real error gives false.
  if (!FindMetaLink(link, a, b, linkClass, qualifier, meta)) return !Basics::Failed();
  LinkRecord r;
  // The record is read first, because its two ends are still needed for the hook after the link is
  // gone.
  VKrelation::GetLink(meta, link, r);
  if (!VKbasic::DeleteLink(link, meta)) return false;
  const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
  if (hooks.rememberNode != nullptr) {
    hooks.rememberNode(meta, r.tail);
    hooks.rememberNode(meta, r.head);
  }
  return true;
}

bool DeleteMetaLinkChecked(GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta,
                           ClientRecord* client) {
  if (!VKbasic::MayWrite(client, meta)) {
    Basics::SetError(-50, "VKcomposite.DeleteMetaLink");
    return false;
  }
  return DeleteMetaLink(a, b, linkClass, qualifier, meta);
}

bool DeleteMetaNode(GraphPair pair, Handle meta, ClientRecord* client) {
  NodeId node = 0;
  // A node without an alias returns true before the write permission is looked at, since there is
  // nothing to change.
  if (!FindMetaNode(node, pair, meta)) return !Basics::Failed();
  if (!VKbasic::MayWrite(client, meta)) {
    Basics::SetError(-50, "VKcomposite.DeleteMetaNode");
    return false;
  }
  return VKbasic::DeleteNodeLinks(node, meta);
}

bool ResolveAlias(GraphPair& node, NodeId alias, Handle model) {
  // Reset first, so a false result leaves an empty pair and not the caller's old value.
  node = GraphPair();
  uint32_t id = 0;
  NodeId target = 0;
  if (!VKnode::AliasTarget(alias, model, id, target)) return false;
  // A sub-model of the alias's model first: copies of one file share an
  // identifier.
  for (Handle sub : VKmodel::SubModels(model)) {
    if (VKmodel::GetId(sub) == id) {
      node = GraphPair{sub, target};
      return true;
    }
  }
  // Reached only if no sub-model carries the identifier; the first open model that does is taken.
  for (Handle open : VKmodel::OpenModels()) {
    if (VKmodel::GetId(open) == id) {
      node = GraphPair{open, target};
      return true;
    }
  }
  return false;
}

}  // namespace VKcomposite
