// Find and replace over the lines of a text, without windows: the search
// that the "Find..." / "Replace..." dialog runs on the last focused source
// window, the caret and view that follow a match, single replacements and
// Replace All, and the dialog's state for the program run.
//
// A search starts at the caret. Down: the rest of the caret's line from the
// caret column, then each following line from its start, for the first
// occurrence. Up: the part of the caret's line before the caret column,
// then each preceding line whole, for the last occurrence. A match never
// spans two lines. Without kMatchCase the text and the lines are compared
// upper-cased (Windows-1252).
//
// Termination: an empty find text never matches (the dialog's buttons are
// disabled while it is empty), and after a replacement the caret stands
// past the replacement going down and at its start going up, so a search
// never meets a replacement again, even one that contains the find text;
// Replace All therefore ends after at most one replacement per match of the
// text as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TextFind {

// Options: bit 0 match case, bit 1 search down.
constexpr uint32_t kMatchCase = 0x1;
constexpr uint32_t kDown = 0x2;
// The dialog's text fields hold this many characters.
constexpr size_t kMaxText = 80;

struct Position {
  int32_t line = 0;
  int32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A match: columns [start, end) of one line.
struct Match {
  int32_t line = -1;
  int32_t start = 0;
  int32_t end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// The text searched, line by line (lines without their line ends).
class Lines {
 public:
  virtual ~Lines() = default;
  virtual int32_t LineCount() const = 0;
  // The line's characters, valid until the next call.
  virtual std::string_view Line(int32_t index) const = 0;
};

// A text whose lines can be changed (a source window's text).
class EditableLines : public Lines {
 public:
  // Replaces columns [start, end) of the line by text, which holds no line
  // break.
  virtual void Replace(int32_t line, int32_t start, int32_t end, std::string_view text) = 0;
};

// The next match from the caret in the direction of the options; false
// when there is none (and always for an empty text). Costs one pass over
// the lines searched, each copied once upper-cased without kMatchCase.
bool Find(const Lines& lines, std::string_view text, uint32_t options, Position caret, Match& match);

// Where the caret stands after a match: at its end going down, at its start
// going up, so that a repeated search moves on.
Position CaretAfter(const Match& match, uint32_t options);
// The first visible line that shows a match's line as the third one (the
// first one for lines 0 to 2).
int32_t TopLineFor(int32_t matchLine);

// Replaces the match by the replacement (line breaks in it are dropped:
// the dialog's field holds one line); the caret afterwards: past the
// replacement going down, at its start going up.
Position Replace(EditableLines& lines, const Match& match, std::string_view replacement,
                 uint32_t options);

// Replace All from the caret: the selected match of a previous Find (when
// there is one) is replaced first, or else the first match is found and
// replaced; then every further match in the direction of the options.
// caret ends where the last search started. The count of replacements; 0
// when nothing was found (the dialog then reports the text not found).
int32_t ReplaceAll(EditableLines& lines, std::string_view text, std::string_view replacement,
                   uint32_t options, Position& caret, const Match* selected);

// ---- The dialog's state for the program run ----

struct FindState {
  std::string findText;     // at most kMaxText characters
  std::string replaceText;  // at most kMaxText characters
  uint32_t options = kDown;
  int32_t x = 0;  // the dialog's last screen position
  int32_t y = 0;
  bool found = false;     // a match is selected and may be replaced
  bool findOnly = true;   // opened by "Find..."
};
FindState& State();
// Back to the state at program start.
void Init();
// Sets the find text (cut to kMaxText; the file search hands its string
// over through here).
void SetFindText(std::string_view text);
void SetReplaceText(std::string_view text);
// "&Find next", "&Replace" and "Replace &All" are enabled only while the
// find text is not empty.
bool CanSearch();
// "Search string '" + text + "' not found!"
std::string NotFoundMessage(std::string_view text);

}  // namespace TextFind
