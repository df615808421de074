// Message boxes with the program's title, and message texts: a table of
// texts by language in front of the string resources, "||" line breaks and
// "%s" arguments.
//
// Boxes go through the platform's message-box handler: a display shows
// them; headless, the default handler writes the text to standard error and
// answers the safe choice (No, or Cancel) at once; tests install scripted
// answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Alert {

inline constexpr std::string_view kNotFound = "Alert not found in resource file!";

void Init();
void Terminate();

void Warning(std::string_view text);
bool Ask(std::string_view text);        // true for Yes
bool AskServer(std::string_view text);  // the same box, for the server's window
int AskCancel(std::string_view text);   // ui::IDYES, ui::IDNO or ui::IDCANCEL

// Every "||" and every backslash followed by 'n' becomes CR LF.
void ExpandLineBreaks(std::string& text);
// The text of a message number: the text table, then the current resource
// library, then the program's own strings, then kNotFound.
void MessageText(std::string& text, uint32_t id);
// The message text of id with each "%s", left to right, replaced by the
// next of the '|'-separated arguments (nothing when they run out).
void Format(std::string& text, uint32_t id, std::string_view arguments);
// Table texts: key language * 1,000,000 + id + 100,000, else def.
void GetTextDefault(std::string& text, uint32_t id, std::string_view def);
// Command texts: key language * 1,000,000 + id + 1, else empty.
void GetText(std::string& text, uint32_t id);
void ClearTexts();

}  // namespace Alert
