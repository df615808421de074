/*
 * Turns the choices for a new link class into server requests. InverseProposal and Cardinalities
 * produce plain texts, PropertyClasses translates flag bits into class names, and Add sends these
 * in one or two NodeQuery requests, the second depending on the first.
 */
#include "inspector/core/V3linkclass.h"

#include "foundation/Cp1252.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/Task.h"

namespace V3linkclass {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A letter counts as lower-case only when Cp1252::Upper changes it, so a letter without a distinct
// capital does not.
bool IsLowerCase(char c) { return Cp1252::IsLetter(c) && Cp1252::Upper(c) != c; }

}  // namespace

std::string InverseProposal(std::string_view name) {
  if (name.empty()) return "";
  // The "has" and "is" tests must stand before the lower-case rule, which would turn hasPart into
  // isHasPartOf.
  if (StartsWith(name, "has")) return "is" + std::string(name.substr(3)) + "Of";
  if (StartsWith(name, "is")) {
    std::string_view rest = name.substr(2);
    // The size test keeps size() - 2 from wrapping round on a rest shorter than two characters; a
    // bare "is" gives "has".
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "Of") rest.remove_suffix(2);
    return "has" + std::string(rest);
  }
  if (IsLowerCase(name.front())) {
    std::string proposal = "is" + std::string(name);
    proposal[2] = Cp1252::Upper(proposal[2]);
    if (proposal.back() == 's') {
      proposal.back() = 'd';
      return proposal + "By";
    }
    return proposal + "Of";
  }
  return "inverse" + std::string(name);
}

std::string Cardinalities(bool one, bool inverseOne) {
  return std::string(one ? "ONE " : "MANY ") + (inverseOne ? "ONE" : "MANY");
}

std::vector<std::string> PropertyClasses(int32_t properties) {
  std::vector<std::string> classes;
  // The stronger flag of a pair wins: 13 (1 + 4 + 8) gives strictTransitiveLinkClass and
  // reflexiveLinkClass, without transitiveLinkClass.
  if ((properties & kStrictTransitive) != 0) {
    classes.push_back("strictTransitiveLinkClass");
  } else if ((properties & kTransitive) != 0) {
    classes.push_back("transitiveLinkClass");
  }
  if ((properties & kReflexive) != 0) {
    classes.push_back("reflexiveLinkClass");
  } else if ((properties & kIrreflexive) != 0) {
    classes.push_back("irreflexiveLinkClass");
  }
  if ((properties & kSymmetrical) != 0) classes.push_back("symmetricalLinkClass");
  if ((properties & kAsymmetrical) != 0) {
    classes.push_back("aSymmetricalLinkClass");
  } else if ((properties & kAntiSymmetrical) != 0) {
    classes.push_back("antiSymmetricalLinkClass");
  }
  return classes;
}

bool Add(const NewLinkClass& linkClass) {
  const NodeQuery::ModelRef model{linkClass.model, ""};
  const NodeQuery::Param base{Task::kLinkClass, linkClass.baseId, linkClass.baseName};
  if (!NodeQuery::Run("System", "newLinkClass",
                      {NodeQuery::ModelParam(model), base, NodeQuery::TextParam(linkClass.name),
                       NodeQuery::TextParam(linkClass.inverse),
                       NodeQuery::TextParam(Cardinalities(linkClass.one, linkClass.inverseOne))},
                      nullptr)) {
    return false;
  }
  std::vector<std::string> classes = PropertyClasses(linkClass.properties);
  if (classes.empty()) return true;
  // The class goes first, then its added parents. It is addressed by name, so newLinkClass must
  // have succeeded before.
  std::vector<NodeQuery::Param> params{NodeQuery::ModelParam(model), NodeQuery::NodeByName(linkClass.name)};
  for (const std::string& name : classes) params.push_back(NodeQuery::NodeByName(name));
  return NodeQuery::Run("System", "changeLinkClassParents", params, nullptr);
}

}  // namespace V3linkclass
