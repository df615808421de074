// Inside view of Alert for its tests: the text table that no program fills.
#pragma once

#include <cstdint>
#include <string_view>

namespace Alert {

void PutText(uint32_t key, std::string_view text);
void SetLanguage(int32_t language);  // 3 at start

}  // namespace Alert
