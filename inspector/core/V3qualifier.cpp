/*
 * Turns the choices for a new qualifier into the texts of one server request. SetSanctioning
 * adjusts a NewQualifier beforehand; Add then converts its flags and inheritance with the two text
 * functions and sends them.
 */
#include "inspector/core/V3qualifier.h"

#include "inspector/core/NodeQuery.h"
#include "inspector/core/Task.h"

namespace V3qualifier {

std::string PropertiesText(int32_t properties) {
  // Sanctioning replaces all other words, so the kInverse set beside it by SetSanctioning does not
  // appear in the text.
  if ((properties & kSanctioning) != 0) return "sanctioning";
  static constexpr struct {
    int32_t flag;
    std::string_view word;
  } kWords[] = {{V3linkclass::kReflexive, " reflexive"},         {V3linkclass::kIrreflexive, " irreflexive"},
                {V3linkclass::kTransitive, " transitive"},       {V3linkclass::kSymmetrical, " symmetrical"},
                {V3linkclass::kAsymmetrical, " asymmetrical"},   {V3linkclass::kAntiSymmetrical, " antisymmetrical"},
                {kInverse, " inverse"}};
  std::string text;
  for (const auto& word : kWords) {
    // Each word brings its own leading blank: 5 (1 + 4) gives " reflexive transitive", and no
    // matching flag gives "".
    if ((properties & word.flag) != 0) text += word.word;
  }
  return text;
}

std::string InheritanceText(int32_t inheritance) {
  switch (inheritance) {
    case kDefault: return "default";
    case kNotInherited: return "no";
    default: return "normal";
  }
}

void SetSanctioning(NewQualifier& qualifier, bool sanctioning) {
  if (sanctioning) {
    // Switching on overwrites the inheritance and all flags. Switching off clears only
    // kSanctioning: kInverse and kNormal stay, and earlier choices do not return.
    qualifier.inheritance = kNormal;
    qualifier.properties = kSanctioning | kInverse;
  } else {
    qualifier.properties &= ~kSanctioning;
  }
}

bool Add(const NewQualifier& qualifier) {
  const NodeQuery::ModelRef model{qualifier.model, ""};
  return NodeQuery::Run("System", "newQualifier",
                        {NodeQuery::ModelParam(model),
                         NodeQuery::Param{Task::kQualifier, qualifier.sanctionedById, qualifier.sanctionedByName},
                         NodeQuery::TextParam(qualifier.name), NodeQuery::TextParam(PropertiesText(qualifier.properties)),
                         NodeQuery::TextParam(InheritanceText(qualifier.inheritance))},
                        nullptr);
}

}  // namespace V3qualifier
