// A new link class in the current model, as the "NEWLINKCLASS" dialog
// makes it: its name and inverse name, the class it is based on, the
// cardinalities of both directions and its properties, which become
// further parents of the class (transitiveLinkClass and the like).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Basics.h"

namespace V3linkclass {

// Property flags (shared with the qualifier dialog, V3qualifier.h).
inline constexpr int32_t kReflexive = 1;
inline constexpr int32_t kIrreflexive = 2;
inline constexpr int32_t kTransitive = 4;
inline constexpr int32_t kStrictTransitive = 8;
inline constexpr int32_t kSymmetrical = 0x10;
inline constexpr int32_t kAsymmetrical = 0x20;
inline constexpr int32_t kAntiSymmetrical = 0x40;

inline constexpr size_t kNameSize = 40;  // the name width the server answers with

struct NewLinkClass {
  Ident model = Basics::kNilId;
  std::string name;
  std::string inverse;
  // The base class: by name until one is chosen (identifier 0:0).
  std::string baseName{"topLinkClass"};
  Ident baseId = Basics::kZeroId;
  bool one = false;         // cardinality of the class: One, else Many
  bool inverseOne = false;  // of the inverse
  int32_t properties = 0;
};

// The inverse name proposed for a name: "has..." gives "is...Of"
// (hasPart: isPartOf); "is..." gives "has..." without a final "Of"
// (isPartOf: hasPart); a name beginning with a lower-case letter gives
// "is" and the name with its first letter in upper case, a final "s"
// becoming "d" followed by "By" (likes: isLikedBy), any other ending
// followed by "Of"; any other name "inverse" and the name; "" for "".
std::string InverseProposal(std::string_view name);
// "ONE " or "MANY " for the class, then "ONE" or "MANY" for the inverse.
std::string Cardinalities(bool one, bool inverseOne);
// The property classes the class gets as parents, in this order:
// strictTransitive else transitive, reflexive else irreflexive,
// symmetrical, aSymmetrical else antiSymmetrical.
std::vector<std::string> PropertyClasses(int32_t properties);

// System.newLinkClass; when it succeeds and a property is set,
// System.changeLinkClassParents with the property classes. True when every
// request sent succeeded (failures have been reported).
bool Add(const NewLinkClass& linkClass);

}  // namespace V3linkclass
