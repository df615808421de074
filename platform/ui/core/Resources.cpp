// The resource file reader and the program's compiled-in files.
#include "platform/ui/core/Resources.h"

#include <fstream>
#include <map>
#include <sstream>

#include "platform/Folders.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/LineTokens.h"
#include "platform/ui/core/Menu.h"

namespace ui {
namespace core {
namespace {

// What the resource reader remembers between calls. The embedded array is only pointed at, not
// copied; the binaries map holds file names, not contents, so a file is opened when its resource
// is loaded.
struct Files {
  const EmbeddedFile* embedded = nullptr;
  size_t count = 0;
  // (instance, kind, folded name) -> file name
  std::map<std::tuple<HINSTANCE, std::string, std::string>, std::string> binaries;
};

Files& F() {
  // Lives for the process: the embedded files as the program set them (kept by Reset);
  // ForgetResourceFiles (Reset) drops the files named for binary resources.
  static Files files;
  return files;
}

// Reads a decimal or 0x number with an optional minus sign: "-0x10" gives base 16, digits 1 and 0,
// hence -16. A quoted token is never a number, so "12" in quotes stays text. value is written only
// on success.
bool Number(const Token& t, int64_t& value) {
  if (t.quoted || t.text.empty()) return false;
  std::string_view s = t.text;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // The size test keeps a bare "0x" in base 10, where the x is then refused as a digit.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // At most ten digits after sign and prefix, so v cannot overflow: 9999999999 and 0xFFFFFFFFFF
  // both fit in 64 bits. They need not fit in 32, and callers narrow the value with a cast. A lone
  // "-" is empty by now and fails here.
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    v = v * base + digit;
  }
  value = negative ? -v : v;
  return true;
}

// Tests for a keyword in any letter case. A quoted token never matches, so a text that reads "end"
// cannot close a block.
bool Is(const Token& t, std::string_view word) { return !t.quoted && Fold(t.text) == Fold(word); }

// Recursive-descent reader over the lines of one file: Run takes the top-level statements and
// hands each block to the method for its kind, which reads on through the shared position up to
// its own "end". The lines are views into the caller's text, which must outlive the parser.
// ParseResources fills the fields by position, so their order matters.
struct Parser {
  std::string_view fileName;
  HINSTANCE instance;
  std::vector<std::string_view> lines;
  size_t at = 0;  // next line
  std::string error;

  // Records the message and returns false, so that callers can write "return Fail(...)". Next has
  // already moved past the line it read, which makes the zero-based index of the next line equal
  // to the one-based number of the current one: after the first line at is 1, and the message says
  // (1).
  bool Fail(std::string_view what, size_t line = 0) {
    std::ostringstream out;
    out << fileName << "(" << (line != 0 ? line : at) << "): " << what;
    error = out.str();
    return false;
  }

  // The next line with words; false at the end.
  bool Next(std::vector<Token>& tokens) {
    // Lines without tokens are skipped. False has two meanings, end of text or a text left
    // unterminated, and only error tells them apart; callers must look at it once their loop ends.
    while (at < lines.size()) {
      std::string_view line = lines[at++];
      if (!Tokenize(line, tokens, true)) return Fail("unterminated text") && false;
      if (!tokens.empty()) return true;
    }
    tokens.clear();
    return false;
  }

  // Reads items up to the matching "end". Each popup calls this method again for its own items, so
  // every popup needs an "end" of its own.
  bool MenuItems(std::vector<MenuTemplate>& items) {
    size_t start = at;
    std::vector<Token> t;
    while (Next(t)) {
      if (Is(t[0], "end")) return true;
      MenuTemplate item;
      if (Is(t[0], "separator")) {
        item.flags = MF_SEPARATOR;
      } else if (Is(t[0], "popup")) {
        if (t.size() < 2 || !t[1].quoted) return Fail("popup needs a quoted text");
        item.text = t[1].text;
        item.flags = MF_POPUP;
        if (!MenuItems(item.items)) return false;
      } else if (Is(t[0], "item")) {
        int64_t id;
        if (t.size() < 3 || !Number(t[1], id) || !t[2].quoted) return Fail("item needs an id and a quoted text");
        item.id = static_cast<UINT>(id);
        item.text = t[2].text;
        for (size_t i = 3; i < t.size(); ++i) {
          if (Is(t[i], "grayed")) item.flags |= MF_GRAYED;
          else if (Is(t[i], "checked")) item.flags |= MF_CHECKED;
          else return Fail("unknown item flag " + t[i].text);
        }
      } else {
        return Fail("unknown menu statement " + t[0].text);
      }
      items.push_back(std::move(item));
    }
    // An error already set by Next is kept; only a plain end of text becomes the missing "end".
    return error.empty() ? Fail("menu without end", start) : false;
  }

  bool Accelerators(std::vector<Accelerator>& table) {
    size_t start = at;
    std::vector<Token> t;
    while (Next(t)) {
      if (Is(t[0], "end")) return true;
      Accelerator a;
      int64_t id;
      // This check covers all statement kinds, so t[1] and t[2] exist in the branches below.
      if (t.size() < 3 || !Number(t[2], id)) return Fail("accelerator needs a key and an id");
      a.command = static_cast<uint16_t>(id);
      if (Is(t[0], "char")) {
        // The size counts bytes, so a character encoded in several bytes is refused.
        if (!t[1].quoted || t[1].text.size() != 1) return Fail("char needs one quoted character");
        // Going through uint8_t keeps a byte such as 0xE9 at 233; where char is signed it would
        // otherwise widen to a negative value.
        a.key = static_cast<uint8_t>(t[1].text[0]);
      } else if (Is(t[0], "key")) {
        // Must be set before the flag loop, which takes ctrl and shift only when flags is already
        // nonzero.
        a.flags = FVIRTKEY;
        if (t[1].quoted) {
          if (t[1].text.size() != 1) return Fail("key needs one letter or digit");
          char c = t[1].text[0];
          // Virtual-key codes of letters are their upper-case ASCII codes, so 'a' (97) becomes 'A'
          // (65). Digits are their own codes.
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return Fail("key needs a letter or digit");
          a.key = static_cast<uint8_t>(c);
        } else {
          // An unquoted key is a name such as F5 or PAGEUP. A single letter or digit has to be
          // quoted, as the name lookup does not know it.
          int vk = VirtualKeyByName(t[1].text);
          if (vk == 0) return Fail("unknown key " + t[1].text);
          a.key = static_cast<uint16_t>(vk);
        }
      } else {
        return Fail("unknown accelerator statement " + t[0].text);
      }
      for (size_t i = 3; i < t.size(); ++i) {
        if (Is(t[i], "ctrl") && a.flags != 0) a.flags |= FCONTROL;
        else if (Is(t[i], "shift") && a.flags != 0) a.flags |= FSHIFT;
        else if (Is(t[i], "alt")) a.flags |= FALT;
        else return Fail("unknown accelerator flag " + t[i].text);
      }
      table.push_back(a);
    }
    return error.empty() ? Fail("accelerators without end", start) : false;
  }

  // Turns one statement of a dialog block into an item: the first word gives class, base style and
  // the default for the tab stop, then come id, text and position, then any number of flags. The
  // kinds are compared in upper case because that is the form Fold yields.
  bool Control(const std::vector<Token>& t, DialogItemTemplate& item) {
    // Index of the id token. The general "control" statement has its class name in between, so
    // there the id is one further on.
    size_t i = 1;
    std::string kind = Fold(t[0].text);
    uint32_t style = 0;
    bool tab = true;
    if (kind == "CONTROL") {
      if (t.size() < 2 || !t[1].quoted) return Fail("control needs a quoted class");
      item.className = t[1].text;
      tab = false;
      i = 2;
    } else if (kind == "PUSHBUTTON" || kind == "DEFBUTTON" || kind == "CHECKBOX" || kind == "AUTOCHECKBOX" ||
               kind == "RADIOBUTTON" || kind == "AUTORADIOBUTTON" || kind == "GROUPBOX") {
      item.className = kButtonClass;
      style = kind == "DEFBUTTON"         ? BS_DEFPUSHBUTTON
              : kind == "CHECKBOX"        ? BS_CHECKBOX
              : kind == "AUTOCHECKBOX"    ? BS_AUTOCHECKBOX
              : kind == "RADIOBUTTON"     ? BS_RADIOBUTTON
              : kind == "AUTORADIOBUTTON" ? BS_AUTORADIOBUTTON
              : kind == "GROUPBOX"        ? BS_GROUPBOX
                                          : BS_PUSHBUTTON;
      // Radio buttons and group boxes are no tab stops unless the line says "tabstop".
      tab = kind != "RADIOBUTTON" && kind != "AUTORADIOBUTTON" && kind != "GROUPBOX";
    } else if (kind == "LABEL" || kind == "CTEXT" || kind == "RTEXT" || kind == "OWNERDRAW") {
      item.className = kStaticClass;
      style = kind == "CTEXT" ? SS_CENTER : kind == "RTEXT" ? SS_RIGHT : kind == "OWNERDRAW" ? SS_OWNERDRAW : SS_LEFT;
      tab = false;
    } else if (kind == "EDIT") {
      item.className = kEditClass;
      style = WS_BORDER | ES_AUTOHSCROLL;
    } else if (kind == "LISTBOX") {
      item.className = kListBoxClass;
      style = WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
    } else if (kind == "COMBOBOX") {
      item.className = kComboBoxClass;
      style = CBS_DROPDOWNLIST;
    } else if (kind == "PROGRESS") {
      item.className = kProgressClass;
      style = WS_BORDER;
      tab = false;
    } else {
      return Fail("unknown dialog statement " + t[0].text);
    }
    int64_t id, x, y, cx, cy;
    // Six tokens from i on are required: pushbutton 1 "OK" 10 20 50 14 has seven tokens with i =
    // 1, just enough. The size is tested first, so the indexing after it stays in range.
    if (t.size() < i + 6 || !Number(t[i], id) || !t[i + 1].quoted || !Number(t[i + 2], x) ||
        !Number(t[i + 3], y) || !Number(t[i + 4], cx) || !Number(t[i + 5], cy)) {
      return Fail(t[0].text + " needs an id, a quoted text and four numbers");
    }
    item.id = static_cast<int>(id);
    item.text = t[i + 1].text;
    item.x = static_cast<int32_t>(x);
    item.y = static_cast<int32_t>(y);
    item.cx = static_cast<int32_t>(cx);
    item.cy = static_cast<int32_t>(cy);
    // Words that simply add style bits. They are not checked against the control's class, and the
    // same bit can mean different things in different classes; words that need more than adding
    // bits are handled before this table is searched.
    struct Flag {
      const char* name;
      uint32_t bits;
    } static const flags[] = {
        {"group", WS_GROUP},          {"disabled", WS_DISABLED},       {"border", WS_BORDER},
        {"vscroll", WS_VSCROLL},      {"hscroll", WS_HSCROLL},         {"notify", LBS_NOTIFY},
        {"sort", LBS_SORT},           {"multiple", LBS_MULTIPLESEL},   {"extended", LBS_EXTENDEDSEL},
        {"ownerfixed", LBS_OWNERDRAWFIXED}, {"ownervariable", LBS_OWNERDRAWVARIABLE},
        {"hasstrings", LBS_HASSTRINGS}, {"readonly", ES_READONLY},     {"multiline", ES_MULTILINE},
        {"password", ES_PASSWORD},    {"autohscroll", ES_AUTOHSCROLL}, {"wantreturn", ES_WANTRETURN},
        {"dropdown", CBS_DROPDOWN},   {"dropdownlist", CBS_DROPDOWNLIST},
        {"ownerdrawbutton", BS_OWNERDRAW},
    };
    bool hidden = false;
    for (size_t k = i + 6; k < t.size(); ++k) {
      if (Is(t[k], "tabstop")) {
        tab = true;
        continue;
      }
      if (Is(t[k], "notabstop")) {
        tab = false;
        continue;
      }
      if (Is(t[k], "hidden")) {
        hidden = true;
        continue;
      }
      // These two take the following token as their value, and the extra ++k steps over it. A
      // "style" number is added to the bits collected so far and cannot clear any.
      if (Is(t[k], "help") || Is(t[k], "style")) {
        int64_t v;
        if (k + 1 >= t.size() || !Number(t[k + 1], v)) return Fail(t[k].text + " needs a number");
        if (Is(t[k], "help")) item.helpId = static_cast<uint32_t>(v);
        else style |= static_cast<uint32_t>(v);
        ++k;
        continue;
      }
      // A combo box's kind lives in its two low bits, which a list box's
      // flags of the same names use for other things: "dropdown" and
      // "dropdownlist" set the kind, "sort" is the combo box's own bit.
      if (item.className == kComboBoxClass && (Is(t[k], "dropdown") || Is(t[k], "dropdownlist"))) {
        // The kind bits are cleared first because a combobox statement starts with
        // CBS_DROPDOWNLIST, and an OR alone could not take that kind back.
        style = (style & ~0x3u) | (Is(t[k], "dropdown") ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
        continue;
      }
      if (item.className == kComboBoxClass && Is(t[k], "sort")) {
        style |= CBS_SORT;
        continue;
      }
      bool known = false;
      for (const Flag& f : flags) {
        if (Is(t[k], f.name)) {
          style |= f.bits;
          known = true;
          break;
        }
      }
      if (!known) return Fail("unknown control flag " + t[k].text);
    }
    // Tab stop and visibility are kept apart until here so that the last of "tabstop" and
    // "notabstop" wins over the default of the kind. A control is visible unless marked "hidden".
    item.style = style | (tab ? WS_TABSTOP : 0) | (hidden ? 0 : WS_VISIBLE);
    return true;
  }

  // Reads the position from the opening line, then the block up to "end". Any first word other
  // than caption, font or style is taken as a control, so a misspelt word is reported by Control
  // as an unknown dialog statement.
  bool Dialog(const std::vector<Token>& head, DialogTemplate& d) {
    int64_t x, y, cx, cy;
    if (head.size() != 6 || !Number(head[2], x) || !Number(head[3], y) || !Number(head[4], cx) ||
        !Number(head[5], cy)) {
      return Fail("dialog needs a name and four numbers");
    }
    d.x = static_cast<int32_t>(x);
    d.y = static_cast<int32_t>(y);
    d.cx = static_cast<int32_t>(cx);
    d.cy = static_cast<int32_t>(cy);
    size_t start = at;
    std::vector<Token> t;
    while (Next(t)) {
      if (Is(t[0], "end")) return true;
      if (Is(t[0], "caption")) {
        if (t.size() != 2 || !t[1].quoted) return Fail("caption needs a quoted text");
        d.caption = t[1].text;
      } else if (Is(t[0], "font")) {
        int64_t size;
        if (t.size() != 3 || !Number(t[1], size) || !t[2].quoted || size <= 0 || size > 72) {
          return Fail("font needs a size and a quoted face");
        }
        d.fontSize = static_cast<int32_t>(size);
        d.fontFace = t[2].text;
      } else if (Is(t[0], "style")) {
        for (size_t i = 1; i < t.size(); ++i) {
          if (Is(t[i], "visible")) d.style |= WS_VISIBLE;
          else if (Is(t[i], "noclose")) d.style &= ~WS_SYSMENU;
          else return Fail("unknown dialog style " + t[i].text);
        }
      } else {
        // A fresh item for each statement, so nothing such as a help id carries over from the
        // control before.
        DialogItemTemplate item;
        if (!Control(t, item)) return false;
        d.items.push_back(std::move(item));
      }
    }
    return error.empty() ? Fail("dialog without end", start) : false;
  }

  // Reads the top-level statements. Each resource is registered as soon as its statement or block
  // is complete, so an error further down leaves the earlier ones registered, while the block
  // containing the error is dropped whole.
  bool Run() {
    std::vector<Token> t;
    while (Next(t)) {
      if (Is(t[0], "string")) {
        int64_t id;
        // A negative id is refused because the cast below would turn -1 into 4294967295.
        if (t.size() != 3 || !Number(t[1], id) || !t[2].quoted || id < 0) {
          return Fail("string needs an id and a quoted text");
        }
        AddString(instance, static_cast<uint32_t>(id), t[2].text);
      } else if (Is(t[0], "menu")) {
        if (t.size() != 2) return Fail("menu needs a name");
        std::vector<MenuTemplate> items;
        if (!MenuItems(items)) return false;
        AddMenuResource(instance, t[1].text, std::move(items));
      } else if (Is(t[0], "accelerators")) {
        if (t.size() != 2) return Fail("accelerators need a name");
        std::vector<Accelerator> table;
        if (!Accelerators(table)) return false;
        AddAcceleratorResource(instance, t[1].text, std::move(table));
      } else if (Is(t[0], "dialog")) {
        if (t.size() < 2) return Fail("dialog needs a name");
        DialogTemplate d;
        // Dialogs start with a close button; "noclose" in the block takes this bit away again.
        d.style = WS_SYSMENU;
        if (!Dialog(t, d)) return false;
        AddDialogResource(instance, t[1].text, std::move(d));
      } else if (Is(t[0], "bitmap") || Is(t[0], "icon") || Is(t[0], "cursor")) {
        if (t.size() != 3 || !t[2].quoted) return Fail(t[0].text + " needs a name and a quoted file name");
        // Only the file name is recorded. A missing file goes unnoticed here and shows when the
        // resource is loaded.
        AddBinaryResource(instance, Fold(t[0].text), t[1].text, t[2].text);
      } else {
        return Fail("unknown statement " + t[0].text);
      }
    }
    // The loop also ends when Next fails on an unterminated text, so reaching this line is not yet
    // success.
    return error.empty();
  }
};

}  // namespace

void ForgetResourceFiles() { F().binaries.clear(); }

}  // namespace core

using namespace core;

// Keeps the pointer without copying: the array and the data it refers to must stay valid as long
// as files may be read. A second call replaces the first set.
void UseEmbeddedFiles(const EmbeddedFile* files, size_t count) {
  F().embedded = files;
  F().count = count;
}

bool ReadProgramFile(std::string_view name, std::string& bytes) {
  bytes.clear();
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return false;  // names of the program's own files only
  }
  // A file in the program folder takes precedence over an embedded one of the same name. Binary
  // mode keeps the bytes unchanged, and an existing empty file counts as found.
  std::ifstream in(platform::ProgramFolder() + std::string(name), std::ios::binary);
  if (in) {
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return true;
  }
  std::string folded = Fold(name);
  for (size_t i = 0; i < F().count; ++i) {
    const EmbeddedFile& f = F().embedded[i];
    // Embedded names match in any letter case, whereas the lookup on disk passes the name on as
    // written. With duplicates the first entry wins.
    if (Fold(f.name) == folded) {
      bytes.assign(reinterpret_cast<const char*>(f.data), f.size);
      return true;
    }
  }
  return false;
}

bool ParseResources(std::string_view text, std::string_view fileName, HINSTANCE instance,
                    std::string& error) {
  // The positional values are file name, instance, no lines yet, position 0 and no error.
  Parser p{fileName, instance, {}, 0, {}};
  size_t start = 0;
  // Runs one step past the last character so that a last line without a newline is stored too:
  // "a\nb" gives "a" at i = 1 and "b" at i = 3. Empty text gives one empty line, which Next skips,
  // and so parses successfully.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      p.lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  bool ok = p.Run();
  // Assigned on success as well, which clears whatever the caller's string held.
  error = p.error;
  return ok;
}

bool LoadResourceFile(std::string_view name, HINSTANCE instance, std::string& error) {
  std::string text;
  if (!ReadProgramFile(name, text)) {
    error = std::string(name) + ": no such resource file";
    return false;
  }
  return ParseResources(text, name, instance, error);
}

void AddBinaryResource(HINSTANCE instance, std::string_view kind, std::string_view name,
                       std::string_view fileName) {
  // Kind and name are folded here exactly as in LoadBinaryResource; the two must agree or the
  // lookup misses. A repeated kind and name for the same instance replaces the earlier file name.
  F().binaries[{instance, Fold(kind), Fold(name)}] = std::string(fileName);
}

bool LoadBinaryResource(HINSTANCE instance, std::string_view kind, std::string_view name,
                        std::string& bytes) {
  bytes.clear();
  auto found = F().binaries.find({instance, Fold(kind), Fold(name)});
  if (found == F().binaries.end()) return false;
  // The file is read anew on each call, nothing is cached. False can thus mean an unregistered
  // resource or a file that was not found.
  return ReadProgramFile(found->second, bytes);
}

// Gives the virtual-key code for a key name in any letter case, or 0 for an unknown name, which
// Accelerators reports as an error.
int VirtualKeyByName(std::string_view name) {
  struct Key {
    const char* name;
    int vk;
  } static const keys[] = {
      {"ADD", VK_ADD},         {"SUBTRACT", VK_SUBTRACT}, {"MULTIPLY", VK_MULTIPLY}, {"DIVIDE", VK_DIVIDE},
      {"DECIMAL", VK_DECIMAL}, {"INSERT", VK_INSERT},     {"DELETE", VK_DELETE},     {"HOME", VK_HOME},
      {"END", VK_END},         {"PAGEUP", VK_PRIOR},      {"PAGEDOWN", VK_NEXT},     {"LEFT", VK_LEFT},
      {"RIGHT", VK_RIGHT},     {"UP", VK_UP},             {"DOWN", VK_DOWN},         {"RETURN", VK_RETURN},
      {"ESCAPE", VK_ESCAPE},   {"TAB", VK_TAB},           {"BACK", VK_BACK},         {"SPACE", VK_SPACE},
  };
  std::string folded = Fold(name);
  // Names in the table have to be upper case, since they are compared with the folded name as they
  // stand.
  for (const Key& k : keys)
    if (folded == k.name) return k.vk;
  // Function keys F1 to F12: "F10" builds n = 1, then 10, and gives VK_F1 + 9, while "F13" gives
  // 0. A lone "F" is too short to enter here.
  if (folded.size() >= 2 && folded[0] == 'F') {
    int n = 0;
    for (size_t i = 1; i < folded.size(); ++i) {
      if (folded[i] < '0' || folded[i] > '9') return 0;
      n = n * 10 + (folded[i] - '0');
    }
    return n >= 1 && n <= 12 ? VK_F1 + n - 1 : 0;
  }
  // Exactly one digit after the prefix, so "NUMPAD3" gives VK_NUMPAD0 + 3 and "NUMPAD10" is
  // unknown.
  if (folded.size() == 7 && folded.starts_with("NUMPAD") && folded[6] >= '0' && folded[6] <= '9') {
    return VK_NUMPAD0 + (folded[6] - '0');
  }
  return 0;
}

}  // namespace ui
