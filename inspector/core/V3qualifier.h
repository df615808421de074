// A new qualifier in the current model, as the "NEWQUALIFIER" dialog makes
// it: its name, the qualifier that sanctions it, its inheritance and its
// properties.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Basics.h"
#include "inspector/core/V3linkclass.h"

namespace V3qualifier {

// Property flags: those of link classes (V3linkclass.h) and these.
inline constexpr int32_t kInverse = 0x80;
inline constexpr int32_t kSanctioning = 0x100;

// The inheritance choices, by their dialog items.
enum Inheritance : int32_t { kNormal = 220, kDefault = 221, kNotInherited = 222 };

inline constexpr size_t kNameSize = 40;  // the name width the server answers with

struct NewQualifier {
  Ident model = Basics::kNilId;
  std::string name;
  // The sanctioning qualifier: by name until one is chosen (0:0).
  std::string sanctionedByName{"systemSanction"};
  Ident sanctionedById = Basics::kZeroId;
  int32_t inheritance = kNormal;
  int32_t properties = 0;
};

// "sanctioning" for a sanctioning qualifier; else, in this order, each of
// " reflexive", " irreflexive", " transitive", " symmetrical",
// " asymmetrical", " antisymmetrical", " inverse" that is set ("" for
// none). The server takes the words with the blanks around them.
std::string PropertiesText(int32_t properties);
// "normal", "default" or "no".
std::string InheritanceText(int32_t inheritance);
// "Sanctioning" checked: inheritance normal, the properties inverse only;
// cleared: the qualifier is no longer sanctioning, the rest stays.
void SetSanctioning(NewQualifier& qualifier, bool sanctioning);

// System.newQualifier; true when it succeeded (a failure has been
// reported).
bool Add(const NewQualifier& qualifier);

}  // namespace V3qualifier
