/*
 * Installs the package that Setup.ini beside the program describes: it checks the shell version
 * and registry rights, shows the licence, asks for group and folder, then copies and registers the
 * listed files with their group items and desktop launchers. Main's start command leads through
 * ShowAgreement to Install, which drives the copying helpers group by group. The steps share the
 * State behind S(), so ResetState has to set the paths before anything reads Setup.ini.
 * WriteUninstallRecord has to run before the first record entry is written, because WriteRecord
 * stays silent until recordWritten is set.
 */
#include "installer/Setup.h"

#include <algorithm>
#include <vector>

#include "foundation/Cp1252.h"
#include "foundation/FileDateTime.h"
#include "foundation/MFile.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "foundation/VersionInfo.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"
#include "installer/Indicator.h"
#include "installer/ProgmanDde.h"
#include "installer/ProgramWindow.h"
#include "installer/SetupInt.h"
#include "platform/DesktopEntry.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/InstallFiles.h"
#include "platform/LzExpand.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/SettingsStore.h"
#include "platform/ShellFolders.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/RichEditControl.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/Printer.h"
#include "winframe/Process.h"
#include "winframe/SelectDirectory.h"

namespace Setup {
namespace {

// Messages of the string table.
constexpr uint32_t kNoSetupIni = 501;
constexpr uint32_t kNoRights = 502;
constexpr uint32_t kNoDirectory = 503;
constexpr uint32_t kNoGroup = 504;
constexpr uint32_t kNotCopied = 505;
constexpr uint32_t kNotCreated = 506;
constexpr uint32_t kNotOpened = 507;
constexpr uint32_t kNotFound = 508;
constexpr uint32_t kIncomplete = 509;
constexpr uint32_t kNewerCopy = 510;

// Commands of the title window and of the agreement dialog.
constexpr uint32_t kStartCommand = 9;
constexpr int kLoadCommand = 21;
constexpr int kPrintButton = 101;
constexpr int kBrowseButton = 104;
// The number 201 is used again for kAgreementBox; the two do not meet because one belongs to the
// INSTALL dialog and the other to LICENSE.
constexpr int kGroupField = 201;
constexpr int kDirectoryField = 204;
constexpr int kAgreementBox = 201;

// HasAdminRights creates this key and deletes it again at once, so it must not name a key that
// holds real data.
constexpr const char* kRightsKey = "CLSID\\{FB7CE9D4-AF29-444D-AF5D-B368234EF8ED}";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kSharedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The agreement box: black on light yellow, Courier New at 8 points.
constexpr ui::COLORREF kAgreementBackground = ui::RGB(255, 255, 228);
// Character heights are given in twips, twentieths of a point, so 8 points are 160.
constexpr int32_t kAgreementTwips = 8 * 20;
// Plain agreement lines are read in pieces of at most this many characters.
constexpr size_t kAgreementLine = 1023;
constexpr size_t kParseErrorWidth = 80;

void Show(uint32_t id, std::string_view argument = {}) {
  std::string text;
  Alert::Format(text, id, argument);
  Alert::Warning(text);
}

bool Ask(uint32_t id, std::string_view argument) {
  std::string text;
  Alert::Format(text, id, argument);
  return Alert::Ask(text);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string_view Trimmed(std::string_view s) { return Cp1252::Trimmed(s); }

// Upper-cases byte by byte in code page 1252, so the length does not change. The result serves for
// comparing and as the key in countedShared; both the insertion and the lookup there have to use
// it.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Cp1252::Upper(c);
  return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Folded(text.substr(0, prefix.size())) == Folded(prefix);
}

// Splits "a;b;c" at its first two ';' into up to three parts.
void SplitThree(std::string_view text, std::string& a, std::string& b, std::string& c) {
  // Only the first two ';' divide the text, so "Editor;/n;docs;old" gives "Editor", "/n" and
  // "docs;old". Missing parts come back empty because b and c are cleared before the early return.
  size_t first = text.find(';');
  a = std::string(text.substr(0, first));
  b.clear();
  c.clear();
  if (first == std::string_view::npos) return;
  std::string_view rest = text.substr(first + 1);
  size_t second = rest.find(';');
  b = std::string(rest.substr(0, second));
  if (second != std::string_view::npos) c = std::string(rest.substr(second + 1));
}

// The name with its last character replaced by "_": where a compressed
// copy of the file would lie.
std::string CompressedName(std::string_view name) {
  std::string out(name);
  if (!out.empty()) out.back() = '_';
  return out;
}

// When either file time cannot be read the answer is false, so CopyInstallFile overwrites the
// target without asking.
bool TargetIsNewer(const std::string& target, const std::string& source) {
  DateRec a, b;
  return TextFile::GetFileTime(a, target) && TextFile::GetFileTime(b, source) &&
         FileDateTime::Compare(a, b) == -1;
}

// Does nothing until WriteUninstallRecord has set recordWritten. Install and AddGroupItem can
// therefore call it without checking whether a record exists.
void WriteRecord(std::string_view section, std::string_view key, std::string_view value) {
  if (S().recordWritten) platform::WriteProfileString(S().recordPath, section, key, value);
}

// ---- the agreement text ----

struct RenderState {
  // Nesting depth of the lists around the node; RenderNode indents a block by one blank per level.
  int level = 0;
  // The number the next list item gets, or 0 when items are not numbered.
  int number = 0;
  // The letter the next list item gets, or 0 when items are not lettered; it takes precedence over
  // number.
  char letter = 0;
  // Set inside "pre": RenderText then keeps inner blanks and line breaks as they stand.
  bool keepBlanks = false;
};

// Puts the selection at the end and replaces it there, so the text is added rather than
// overwriting something. The copy supplies the terminating zero that the message needs and a
// string_view does not promise.
void Append(ui::HWND box, std::string_view text) {
  ui::SendMessage(box, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
  std::string copy(text);
  ui::SendMessage(box, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(copy.c_str()));
}

// Moves the selection the same way as Append, so the line measured is the one the next Append
// continues. RenderNode uses it to avoid blank lines at the top, RenderText to decide on a
// separating blank.
bool CurrentLineEmpty(ui::HWND box) {
  ui::SendMessage(box, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
  return ui::SendMessage(box, ui::EM_LINELENGTH, static_cast<ui::WPARAM>(-1), 0) == 0;
}

// Formats the selection, not the whole box, so it affects what is appended from here on.
// RenderNode switches it on before an element's children and off after them.
void SetBold(ui::HWND box, bool bold) {
  ui::CHARFORMAT cf;
  cf.dwMask = ui::CFM_BOLD;
  cf.dwEffects = bold ? ui::CFE_BOLD : 0;
  ui::SendMessage(box, ui::EM_SETCHARFORMAT, ui::SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&cf));
}

void RenderNode(ui::HWND box, XmlElement* node, RenderState& state);

void RenderChildren(ui::HWND box, XmlElement* element, RenderState& state) {
  // Collected first: the children list has one iterator, and rendering a
  // child walks that child's own list.
  std::vector<XmlElement*> children;
  XmlElement* child = nullptr;
  for (bool more = XMLelement::FirstChild(child, element); more; more = XMLelement::NextChild(child, element)) {
    children.push_back(child);
  }
  for (XmlElement* c : children) RenderNode(box, c, state);
}

// Trims the piece and, outside "pre", reduces each inner run of blanks to one, so "two \r\n
// words" becomes "two words". Since trimming also removes the blanks at element borders, one blank
// is put in front when the line already holds text.
void RenderText(ui::HWND box, std::string_view raw, const RenderState& state) {
  std::string text;
  std::string_view trimmed = Trimmed(raw);
  if (state.keepBlanks) {
    text = std::string(trimmed);
  } else {
    bool blank = false;
    for (char c : trimmed) {
      if (Cp1252::IsBlank(c)) {
        blank = true;
        continue;
      }
      // A blank is written only once a further character follows, so a run of them yields a single
      // one.
      if (blank) text += ' ';
      blank = false;
      text += c;
    }
  }
  if (text.empty()) return;
  if (!CurrentLineEmpty(box)) text.insert(text.begin(), ' ');
  Append(box, text);
}

// Renders one node and, through RenderChildren, everything below it. The state belongs to the
// surrounding list and is passed by reference, so an "li" advances the counter its siblings will
// see; changes meant for the children alone go into the copy named inner.
void RenderNode(ui::HWND box, XmlElement* node, RenderState& state) {
  if (XMLelement::IsText(node)) {
    RenderText(box, Text::View(node->content), state);
    return;
  }
  // An element without children prints nothing, adds no line break and uses up no list number.
  if (XMLelement::ChildCount(node) == 0) return;
  std::string name(XMLelement::TypeNameView(node));
  for (char& c : name) c = Cp1252::Lower(c);
  // Accepts every two-letter name beginning with "h", so h1 to h6 need no list of their own; all
  // levels look the same, just bold.
  bool heading = name.size() == 2 && name[0] == 'h';
  bool bold = heading || name == "b" || name == "dt";
  if (heading || name == "p" || name == "dt" || name == "li" || name == "dd") {
    // A block begins after an empty line, except "dd", which goes directly on the line below its
    // term. Nothing is added when the current line is still empty.
    if (!CurrentLineEmpty(box)) Append(box, name == "dd" ? "\r\n" : "\r\n\r\n");
    if (state.level > 0) Append(box, std::string(static_cast<size_t>(state.level), ' '));
  }
  if (bold) SetBold(box, true);
  RenderState inner = state;
  if (name == "dl") ++inner.level;
  if (name == "ol") {
    ++inner.level;
    Text::Holder type(Text::Create(0));
    bool lettered = XMLelement::GetAttribute(type.get(), "type", node) && Text::View(type.get()) == "a";
    inner.letter = lettered ? 'a' : 0;
    // Exactly one of letter and number is set for a new list: type "a" starts at "a. ", anything
    // else at "1. ". An outer list's counter is hidden while the inner list is rendered and
    // continues afterwards.
    inner.number = lettered ? 0 : 1;
  }
  if (name == "li") {
    if (state.letter != 0) {
      Append(box, std::string(1, state.letter) + ". ");
      ++state.letter;
    } else if (state.number != 0) {
      Append(box, std::to_string(state.number) + ". ");
      ++state.number;
    }
    // Copied again after the counter has moved on, because inner was taken before the item's own
    // number was used.
    inner = state;
  }
  if (name == "pre") inner.keepBlanks = true;
  RenderChildren(box, node, inner);
  if (bold) SetBold(box, false);
}

// Gathers the whole file first and appends it in one step with "\r\n" after each piece read. A
// file that cannot be opened leaves the box as it is.
void AppendPlainText(ui::HWND box, const std::string& file) {
  TextFileRec* in = nullptr;
  if (!TextFile::OpenShared(in, file, TextFile::kSequentialScan, TextFile::kShareRead)) return;
  char line[kAgreementLine + 1];
  std::string text;
  while (!TextFile::EndOfFile(in)) {
    size_t n = TextFile::ReadLine(line, kAgreementLine, in);
    text.append(line, n);
    text += "\r\n";
  }
  TextFile::Close(in);
  Append(box, text);
}

// True when the file was shown as HTML; false (after showing the parser's
// error) when it is to be shown as plain text.
bool AppendHtml(ui::HWND box, const std::string& file) {
  platform::File in;
  // A file that cannot be opened or read returns false without a message here; LoadAgreementText
  // then tries it as plain text.
  if (!in.Open(file, platform::OpenMode::Read)) return false;
  int64_t size = in.Size();
  if (size < 0) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.ReadAt(0, bytes.data(), bytes.size())) return false;
  Text::Holder text(Text::Create(static_cast<uint32_t>(bytes.size())));
  Text::SetString(text.get(), bytes);
  XmlDoc* document = XMLDocument::Create();
  int32_t code = XMLDocument::Parse(text.get(), document);
  bool ok = code == 0;
  if (ok) {
    RenderState state;
    XmlElement* root = XMLDocument::Root(document);
    // Rendering starts with the root's children, so the root element's own name has no effect on
    // the layout.
    if (root != nullptr) RenderChildren(box, root, state);
  } else {
    std::string error(XMLlint::ErrorMessage(code));
    if (error.empty()) error = "XML error " + std::to_string(code);
    Append(box, error.substr(0, kParseErrorWidth) + "\r\n\r\n");
  }
  XMLDocument::Dispose(document);
  return ok;
}

// ---- printing the agreement ----

// Lines are printed up to this many characters; a document is named by up
// to this many characters of the main window's title.
constexpr size_t kPrintedLine = 120;
constexpr size_t kDocumentName = 31;
// The spooler's code for an error it did not say more about.
constexpr int kNotReported = 0x4000;

// The box's text line by line onto a printer context: the extent of
// "Test" gives the left margin and the line height, and a page ends when
// the next line would start at or below the page's height less one line.
// The spooler's result of the last step (> 0 when printed).
int PrintBoxText(ui::HDC dc, ui::HWND box) {
  // The document name comes from the window's actual text when there is a main window, otherwise
  // from the stored title, cut to 31 characters in both cases.
  ui::DOCINFO info;
  ui::HWND main = MainWindow::Handle();
  info.lpszDocName = (main != 0 ? ui::GetWindowText(main) : MainWindow::Title()).substr(0, kDocumentName);
  int result = ui::StartDoc(dc, info);
  if (result <= 0) return result;
  result = ui::StartPage(dc);
  if (result <= 0) {
    // Once StartDoc has succeeded, each failing page step has to abort the document before
    // returning, or the spooler would be left with an open job.
    ui::AbortDoc(dc);
    return result;
  }
  ui::SIZE test{0, 0};
  ui::GetTextExtentPoint(dc, "Test", test);
  // At least 1, so that y moves on with every line even when the text could not be measured.
  int32_t lineHeight = std::max<int32_t>(test.cy, 1);
  int32_t pageHeight = ui::GetDeviceCaps(dc, ui::VERTRES);
  auto lines = static_cast<int32_t>(ui::SendMessage(box, ui::EM_GETLINECOUNT, 0, 0));
  int32_t y = 0;
  for (int32_t line = 0; line < lines; ++line) {
    // With a page height of 100 and lines of 10, the rows start at 0 to 80 and the line due at 90
    // opens a new page. The test y > 0 prevents an empty page when the page is lower than two
    // lines.
    if (y > 0 && y >= pageHeight - lineHeight) {
      if ((result = ui::EndPage(dc)) <= 0 || (result = ui::StartPage(dc)) <= 0) {
        ui::AbortDoc(dc);
        return result;
      }
      y = 0;
    }
    char buffer[kPrintedLine + 1] = {};
    // EM_GETLINE expects the buffer's capacity in its first two bytes, low byte first: 120 is
    // stored as 120 and 0. The message overwrites them with the text and adds no terminating zero,
    // so the returned length, capped at 120, limits what is printed.
    buffer[0] = static_cast<char>(kPrintedLine & 0xFF);
    buffer[1] = static_cast<char>(kPrintedLine >> 8);
    auto n = static_cast<size_t>(ui::SendMessage(box, ui::EM_GETLINE, static_cast<ui::WPARAM>(line),
                                                 reinterpret_cast<ui::LPARAM>(buffer)));
    ui::TextOut(dc, test.cx, y, std::string_view(buffer, std::min(n, kPrintedLine)));
    y += lineHeight;
  }
  if ((result = ui::EndPage(dc)) <= 0) {
    ui::AbortDoc(dc);
    return result;
  }
  return ui::EndDoc(dc);
}

// ---- the title window ----

int32_t CaptionHeight() {
  // Starting from empty rectangles, the frame grows upwards to negative tops. With tops of 0 and
  // -23 the caption is 0 - (-23) = 23 high.
  ui::RECT plain{0, 0, 0, 0}, captioned{0, 0, 0, 0};
  ui::AdjustWindowRect(plain, ui::WS_POPUP, false);
  ui::AdjustWindowRect(captioned, ui::WS_POPUP | ui::WS_CAPTION, false);
  return plain.top - captioned.top;
}

void MakeTitleFont() {
  ui::LOGFONT lf;
  // A fifteenth of the height below the caption: a screen of 1080 with a caption of 23 gives 1057
  // / 15 = 70.
  lf.lfHeight = (ui::ScreenHeight() - CaptionHeight()) / 15;
  lf.lfWeight = 700;
  lf.lfPitchAndFamily = 0x20;  // a Swiss family face
  S().titleFont = ui::CreateFontIndirect(lf);
}

// ---- the dialogs ----

bool RunDirectoriesDialog(std::string& group, std::string& directory) {
  // Shows the group and folder fields filled with the values passed in, and changes those values
  // only when OK is accepted. The handlers refer to both parameters directly, which holds because
  // Execute runs the dialog before this function returns.
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "INSTALL")) return false;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [&](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, kGroupField, group);
    std::string proposed = directory;
    std::string key = IniText("Setup", "RegHomeKey", kKeyWidth);
    std::string value = IniText("Setup", "RegHomeValue", kTitleWidth);
    platform::Setting home;
    // A folder stored in the registry under RegHomeKey replaces the proposed default, but only
    // when the setting is non-empty text. It is only a proposal; the user can still change it in
    // the field.
    if (!key.empty() && platform::ReadSetting(platform::kLocalMachine, key, value, home) &&
        home.kind == platform::SettingKind::Text && !home.text.empty()) {
      proposed = home.text.substr(0, kPathWidth);
    }
    Dialog::SetItemText(self, kDirectoryField, proposed);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [&](Dialog::DialogBox& self) {
    std::string g, dir;
    Dialog::GetItemText(self, kGroupField, g, kTitleWidth + 1);
    Dialog::GetItemText(self, kDirectoryField, dir, kPathWidth + 1);
    // An empty field would make the root folder the install folder; a
    // relative one is taken in the current folder, so that the uninstall
    // command and the record name the folder wherever they are run from.
    std::string folder = Trimmed(dir).empty() ? std::string() : WithSeparator(dir);
    // With the current folder "/home/work", an entry of "Tools" becomes "/home/work/Tools/". A
    // drive letter or a leading separator marks the path as already absolute.
    if (!folder.empty() && folder.find(':') == std::string::npos && !IsSeparator(folder.front())) {
      folder = WithSeparator(platform::CurrentFolder()) + folder;
    }
    // Success is judged by whether the folder exists afterwards, not by CreatePath's result alone.
    // On failure the handler returns without calling End, so the dialog remains open and the
    // caller's values stay as they were.
    if (folder.empty() || (!MFile::DirectoryExists(folder) && !(MFile::CreatePath(folder) && MFile::DirectoryExists(folder)))) {
      Show(kNoDirectory, dir);
      return true;
    }
    group = g;
    directory = folder;
    Dialog::DialogBox* me = &self;
    Dialog::End(me, true);
    return true;
  });
  Dialog::OnCommandSimple(*d, kBrowseButton, [d] {
    std::string folder;
    Dialog::GetItemText(*d, kDirectoryField, folder, kPathWidth + 1);
    if (SelectDirectory::Choose(folder, "Select install directory", Dialog::Window(*d))) {
      Dialog::SetItemText(*d, kDirectoryField, folder);
    }
  });
  return Dialog::Execute(d);
}

}  // namespace

// ---- state and helpers of the module ----

State& S() {
  // Lives for the process: the installation under way; ResetState (Main, tests) empties it.
  static State state;
  return state;
}

void ResetState() {
  // The font has to be deleted before the state is replaced, since its handle would be lost with
  // the old state.
  if (S().titleFont != 0) ui::DeleteObject(S().titleFont);
  S() = State{};
  S().setupDirectory = platform::ProgramFolder();
  S().iniPath = S().setupDirectory + "Setup.ini";
}

std::string IniText(std::string_view section, std::string_view key, size_t width) {
  return platform::ReadProfileString(S().iniPath, section, key, "", width);
}

// Reads one character more than NumberText accepts, so an overlong number is recognised and gives
// the default instead of being cut to a different, valid-looking one.
int32_t IniNumber(std::string_view section, std::string_view key, int32_t def) {
  return NumberText(IniText(section, key, kNumberWidth + 1), def);
}

// Accepts an optional sign followed by digits and nothing else; an empty text, a lone "-", blanks
// or letters give the default. The magnitude may reach 2147483647; checking it after each digit in
// 64 bits keeps the sum from overflowing.
int32_t NumberText(std::string_view text, int32_t def) {
  if (text.empty() || text.size() > kNumberWidth) return def;
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return def;
  int64_t value = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (!Cp1252::IsDigit(text[i])) return def;
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return def;
  }
  return static_cast<int32_t>(text[0] == '-' ? -value : value);
}

// Replaces a leading "." and the separator after it by the install folder: with "/opt/App/" the
// text ".\\bin" becomes "/opt/App/bin". A lone "." gives the install folder itself, and other
// folders pass unchanged. It needs installDirectory to be set already and to end in a separator.
std::string DotRule(std::string_view folder) {
  if (folder.empty() || folder.front() != '.') return std::string(folder);
  return S().installDirectory + std::string(folder.substr(std::min<size_t>(2, folder.size())));
}

// An empty folder becomes "/", the root, so callers that can receive an empty text have to test
// for it first.
std::string WithSeparator(std::string folder) {
  if (folder.empty() || !IsSeparator(folder.back())) folder += '/';
  return folder;
}

// Builds the Program Manager command, for example [AddItem("C:\\App\\a.exe" /n,"Editor")]. An
// empty result means that some part could not be expressed, and the caller has to leave the item
// out. A working directory needs the fillers for icon path, icon index and position in front of
// it, because the fields are told apart by place.
std::string AddItemCommand(std::string_view target, std::string_view name, std::string_view arguments,
                           std::string_view workingDirectory) {
  auto plain = [](std::string_view s) { return s.find_first_of("\"[]") == std::string_view::npos; };
  if (!plain(target) || !plain(name) || !plain(workingDirectory)) return {};
  bool quoted = false;
  // The arguments stand unquoted in the command, so a comma or ")" outside their own quotes would
  // end the field. Inside quotes both are allowed: "a,b" in quotes passes, a,b without them is
  // refused, and so is an unclosed quote.
  for (char c : arguments) {
    if (c == '[' || c == ']') return {};
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ')')) return {};
  }
  if (quoted) return {};
  std::string command = "[AddItem(\"" + std::string(target) + "\"";
  if (!arguments.empty()) command += " " + std::string(arguments);
  command += ",\"" + std::string(name) + "\"";
  if (!workingDirectory.empty()) command += ",,0,1,1,\"" + std::string(workingDirectory) + "\"";
  return command + ")]";
}

// Only the group name is checked for characters that would end the quoted text; tail is inserted
// as it is, before the closing bracket, so it has to be valid command text already.
std::string GroupCommand(std::string_view verb, std::string_view group, std::string_view tail) {
  if (group.find_first_of("\"[]") != std::string_view::npos) return {};
  return "[" + std::string(verb) + "(\"" + std::string(group) + "\"" + std::string(tail) + ")]";
}

std::string PrintErrorText(int code) {
  switch (code) {
    case ui::SP_ERROR: return "Printer: General error";
    case ui::SP_APPABORT: return "Print aborted";
    case ui::SP_USERABORT: return "User stopped PrintManager";
    case ui::SP_OUTOFDISK: return "Printer: Out of disk space";
    case ui::SP_OUTOFMEMORY: return "Printer: Out of memory";
    case kNotReported: return "Printer: not reported";
    default: return "Unknown error";
  }
}

// Both parts are quoted because either may contain blanks. The record is named without its folder,
// since the Remover looks for it relative to its own folder.
std::string UninstallCommand(std::string_view removerPath, std::string_view name) {
  return "\"" + std::string(removerPath) + "\" \"" + std::string(name) + ".ini\"";
}

// The system folder is tried before the Windows folder; an empty result means that neither holds
// the program, and RegisterServer then does nothing.
std::string RegistrationProgram() {
  for (const std::string& folder : {platform::SystemFolder(), platform::WindowsFolder()}) {
    std::string path = folder + "regsvr32";
    if (platform::FileExists(path)) return platform::ResolvePath(path);
  }
  return {};
}

// Only the presence of the version value counts, not its text, hence the tiny buffer. A file
// without a version block counts as not registering itself.
bool RegistersItself(const std::string& file) {
  std::vector<uint8_t> block;
  char value[2];
  return VersionInfo::ReadBlock(block, file) &&
         VersionInfo::BlockValue(value, sizeof value, block, "OLESelfRegister");
}

void RunAndWait(const std::string& program, std::string_view arguments) {
  Process::ProcessRec* process = Process::New(program, arguments, 0);
  Process::Run(*process);
  Process::Dispose(process);
}

void PaintTitle(ui::HDC dc, int32_t width, int32_t height) {
  int32_t c = 255;
  for (int32_t y = 0; y < height; y += 3) {
    ui::HBRUSH band = ui::CreateSolidBrush(ui::RGB(0, 0, static_cast<uint8_t>(c)));
    ui::FillRect(dc, ui::RECT{0, y, width, std::min(y + 3, height)}, band);
    // Deleted within the loop, because a full screen needs several hundred brushes for each
    // repaint.
    ui::DeleteObject(band);
    if (c > 0) --c;
  }
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::SetTextColor(dc, ui::RGB(255, 255, 255));
  char value[256];
  if (VersionInfo::GetValue(value, sizeof value, "FileVersion")) {
    ui::TextOut(dc, 20, height - 50, std::string(MainWindow::Title()) + " " + value);
  }
  if (VersionInfo::GetValue(value, sizeof value, "LegalCopyright")) ui::TextOut(dc, 20, height - 30, value);
  ui::HGDIOBJ old = ui::SelectObject(dc, S().titleFont);
  ui::SetTextColor(dc, ui::RGB(0, 0, 0));
  // The title is drawn twice, first in black ten units further right and down as a shadow, then in
  // white; the reverse order would put the shadow over the text.
  ui::TextOut(dc, 30, 30, S().title);
  ui::SetTextColor(dc, ui::RGB(255, 255, 255));
  ui::TextOut(dc, 20, 20, S().title);
  // The previous font goes back into the context so that titleFont is not still selected when
  // ResetState deletes it later.
  ui::SelectObject(dc, old);
}

// ---- the program ----

int Main() {
  ResetState();
  int exitCode = 0;
  AWindow::FrameWindow* frame = ProgramWindow::Create(
      kStartCommand,
      [] {
        MakeTitleFont();
        return OpenSetupIni();
      },
      exitCode);
  if (frame == nullptr) return exitCode;
  AWindow::OnMessageBool(*frame, ui::WM_PAINT, [] {
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(MainWindow::Handle(), ps);
    PaintTitle(dc, ui::ScreenWidth(), ui::ScreenHeight() - CaptionHeight());
    ui::EndPaint(MainWindow::Handle(), ps);
    return true;
  });
  // The window is closed after the installation as well as after a refusal, so the program does
  // not wait on the title screen. The handlers are all attached before Run starts the window's
  // loop.
  AWindow::OnCommand(*frame, kStartCommand, [] {
    if (ShowAgreement()) Install();
    ui::SendMessage(MainWindow::Handle(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  });
  AWindow::Run(*frame, 0, 0, ui::ScreenWidth(), ui::ScreenHeight());
  ProgramWindow::Close();
  Printer::Terminate();
  return 0;
}

bool OpenSetupIni() {
  if (!platform::FileExists(S().iniPath)) {
    Show(kNoSetupIni);
    return false;
  }
  S().title = IniText("Setup", "Title", kTitleWidth);
  return CheckWindowsVersion();
}

// Compares the required "major.minor" with the shell's: a required 6.1 passes on 6.1, 6.2 and
// 10.0, while on 6.0 the Warning text is put as a question whose answer decides. No Version entry
// means no requirement, and a missing minor part counts as 0.
bool CheckWindowsVersion() {
  std::string version = IniText("Windows", "Version", kQuestionWidth);
  if (version.empty()) return true;
  size_t dot = version.find('.');
  int32_t major = NumberText(std::string_view(version).substr(0, dot), 0);
  int32_t minor = dot == std::string::npos ? 0 : NumberText(std::string_view(version).substr(dot + 1), 0);
  uint32_t shellMajor = 0, shellMinor = 0;
  platform::ShellVersion(shellMajor, shellMinor);
  // Widened to 64 bits so that the unsigned shell numbers and the signed required ones compare by
  // value.
  auto sMajor = static_cast<int64_t>(shellMajor), sMinor = static_cast<int64_t>(shellMinor);
  if (major < sMajor || (major == sMajor && minor <= sMinor)) return true;
  return Alert::Ask(IniText("Windows", "Warning", kQuestionWidth));
}

// Tests the rights by doing what needs them: it creates a key under the classes root and removes
// it again when that worked.
bool HasAdminRights() {
  if (!platform::CreateSettingsKey(platform::kClassesRoot, kRightsKey)) return false;
  platform::DeleteSettingsKey(platform::kClassesRoot, kRightsKey);
  return true;
}

bool ShowAgreement() {
  if (!HasAdminRights()) {
    Show(kNoRights);
    return false;
  }
  std::string license = IniText("Setup", "License", kPathWidth);
  S().agreementPath = (S().setupDirectory + license).substr(0, kPathWidth);
  // A package without a licence file goes straight on to the installation. The empty name is
  // tested separately because the path would then be just the setup folder.
  if (license.empty() || !platform::FileExists(S().agreementPath)) return true;
  return Dialog::Execute(AgreementDialog(true));
}

Dialog::DialogBox* AgreementDialog(bool modal) {
  Dialog::DialogBox* d = nullptr;
  bool made = modal ? Dialog::Create(d, MainWindow::Handle(), "LICENSE")
                    : Dialog::CreateModeless(d, MainWindow::Handle(), "LICENSE");
  if (!made) return nullptr;
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [d](Dialog::DialogBox&) {
    // Posted instead of called, so the text is loaded after the initialisation has returned rather
    // than during it.
    ui::PostMessage(Dialog::Window(*d), ui::WM_COMMAND, kLoadCommand, 0);
    return true;
  });
  Dialog::OnCommand(*d, kLoadCommand, [](Dialog::DialogBox& self) {
    S().agreementBox = Dialog::GetItem(self, kAgreementBox);
    LoadAgreementText(S().agreementPath, S().agreementBox);
  });
  Dialog::OnCommandSimple(*d, kPrintButton, [] { PrintAgreement(); });
  return d;
}

// Turns the Directory entry into the proposed folder. Both "c:\\program files\\App" and plain
// "App" lead to App below the machine's actual program files folder, while a path with another
// drive or a leading "/" is kept.
void DefaultDirectory(std::string& directory) {
  std::string d = IniText("Setup", "Directory", kPathWidth);
  bool relative = false;
  if (StartsWithIgnoringCase(d, "c:\\program files") || StartsWithIgnoringCase(d, "c:/program files")) {
    // The prefix is 16 characters long in both spellings; the separator after it is dropped below,
    // so that it is not doubled when the folder is joined.
    d.erase(0, 16);
    relative = true;
  } else {
    relative = d.find(':') == std::string::npos && (d.empty() || d.front() != '/');
  }
  if (relative) {
    if (!d.empty() && IsSeparator(d.front())) d.erase(0, 1);
    d = platform::ProgramFilesFolder() + "/" + d;
  }
  directory = d.substr(0, kPathWidth);
}

// Splits "name;SHARED" and settles the name the file will have once installed. Entry is rewritten
// to match, because Install stores it in the record and the Remover has to find the file under its
// real name. The word is compared exactly, so "shared" in small letters does not count.
void ParseFileEntry(bool& shared, std::string& name, std::string& entry) {
  size_t semicolon = entry.find(';');
  name = entry.substr(0, semicolon);
  std::string_view rest = semicolon == std::string::npos ? std::string_view() : std::string_view(entry).substr(semicolon + 1);
  shared = Trimmed(rest) == "SHARED";
  std::string compressed = S().setupDirectory + CompressedName(name);
  std::string expanded;
  if (!name.empty() && platform::FileExists(compressed) && platform::ExpandedName(compressed, expanded) &&
      !expanded.empty()) {
    // A compressed file carries its true last letter inside: for "app.ex_" with the stored name
    // "app.exe" the name becomes "app.exe".
    name.back() = expanded.back();
  }
  entry = shared ? name + ";SHARED" : name;
}

// Copies the plain file when it exists, otherwise expands the compressed one beside it, and
// registers the result. False means that the target was not replaced, either through an error
// already shown or because the user chose to keep a newer copy; Install then adds no item,
// launcher or record entry for it.
bool CopyInstallFile(const std::string& source, const std::string& target) {
  if (platform::FileExists(source)) {
    if (platform::FileExists(target) && TargetIsNewer(target, source) && Ask(kNewerCopy, target)) return false;
    if (!platform::CopyFileKeepingTime(source, target)) {
      Show(kNotCopied, source);
      return false;
    }
    RegisterServer(target);
    return true;
  }
  std::string compressed = source;
  if (!source.empty() && source.back() != '_') compressed = CompressedName(source);
  // A source already ending in "_" has no other name to try, so it is reported as not found here.
  if (compressed == source || !platform::FileExists(compressed)) {
    Show(kNotFound, compressed);
    return false;
  }
  if (platform::FileExists(target) && TargetIsNewer(target, compressed) && Ask(kNewerCopy, target)) return false;
  platform::LzSource lz;
  if (!lz.Open(compressed)) {
    Show(kNotOpened, compressed);
    return false;
  }
  // Written under a temporary name and given the target's name only when
  // complete, so a failed expansion leaves no part of a file behind.
  platform::File out;
  if (!out.CreateUnpublished(target, lz.Mode())) {
    Show(kNotCreated, target);
    return false;
  }
  // The steps run in this order and stop at the first failure, so Publish, which makes the file
  // appear under its target name, comes only after contents, mode and time are in place. The time
  // is that of the compressed source, which a later TargetIsNewer check relies on.
  if (lz.CopyTo(out) < 0 || !platform::SetFileMode(out, lz.Mode()) ||
      !platform::TakeFileTime(out, compressed) || !out.Publish(true)) {
    out.Close();
    Show(kNotCopied, compressed);
    return false;
  }
  out.Close();
  RegisterServer(target);
  return true;
}

// Called after the file is in place. A program is asked to register itself with "/regserver";
// other files are handed to the registration program, quoted because the path may contain blanks.
// Files without the version value are left alone.
void RegisterServer(const std::string& file) {
  if (!RegistersItself(file)) return;
  std::string native = platform::ResolvePath(file);
  if (platform::IsProgramFile(file)) {
    RunAndWait(native, "/regserver");
    return;
  }
  std::string registrar = RegistrationProgram();
  if (!registrar.empty()) RunAndWait(registrar, "/s \"" + native + "\"");
}

// Reads "name;arguments;folder" from Setup.ini for file j and adds it to the program group. Only
// the shortened name goes into the record, and it is the same text the group receives, so the
// Remover can match the item by it.
void AddGroupItem(int j, const std::string& target, const std::string& section) {
  if (!S().groupCreated) return;
  std::string key = "Item_" + std::to_string(j);
  std::string item = IniText(section, key, kPathWidth);
  if (item.empty()) return;
  std::string name, arguments, folder;
  SplitThree(item, name, arguments, folder);
  name = name.substr(0, kItemNameWidth);
  arguments = arguments.substr(0, kItemArgumentsWidth);
  if (!folder.empty()) folder = DotRule(folder);
  std::string command = AddItemCommand(target, name, arguments, folder);
  if (command.empty()) return;  // it would have changed the command: left out
  WriteRecord(section, key, name);
  ProgmanDde::Execute(command);
}

void AddSharedDllRef(const std::string& target, bool fresh) {
  // Counted on every install that records the file for the first time, not
  // only on a first install (fresh): a file the earlier install did not
  // list is counted now, one it listed was counted then.
  if (!S().recordWritten || (!fresh && S().countedShared.count(Folded(target)) != 0)) return;
  platform::Setting count;
  // A missing value or one that is not a number counts as 0, so the first package to use the file
  // writes 1 and the next one 2.
  uint32_t n = platform::ReadSetting(platform::kLocalMachine, kSharedKey, target, count) &&
                       count.kind == platform::SettingKind::Number
                   ? count.number
                   : 0;
  platform::WriteNumberSetting(platform::kLocalMachine, kSharedKey, target, n + 1);
}

// Copies the Remover into the record folder, opens the record and enters the package among the
// uninstall entries. It returns true only when no earlier record existed; false also covers
// failure, which callers recognise by recordWritten staying false.
bool WriteUninstallRecord() {
  State& s = S();
  s.recordWritten = false;
  std::string folder = s.installDirectory + std::string(kRecordFolder);
  std::string remover = folder + std::string(kRemoverName);
  if (!MFile::CreatePath(folder) || !MFile::DirectoryExists(folder) ||
      !CopyInstallFile(s.setupDirectory + std::string(kRemoverName), remover)) {
    return false;
  }
  std::string name = IniText("Setup", "Name", kPathWidth);
  s.recordPath = (folder + name + ".ini").substr(0, kPathWidth);
  bool fresh = !platform::FileExists(s.recordPath);
  // The old record has to be read before the first WriteRecord below, since the new one is written
  // to the same path.
  s.countedShared.clear();
  if (!fresh) {
    // The shared files the earlier install recorded, by their target paths.
    auto old = [&](std::string_view section, std::string_view key, size_t width) {
      return platform::ReadProfileString(s.recordPath, section, key, "", width);
    };
    int32_t groups = NumberText(old("Setup", "Groups", kNumberWidth + 1), 0);
    for (int32_t i = 1; i <= groups; ++i) {
      std::string section = "Install_" + std::to_string(i);
      std::string directory = WithSeparator(DotRule(old(section, "Directory", kPathWidth)));
      int32_t files = NumberText(old(section, "Files", kNumberWidth + 1), 0);
      for (int32_t j = 1; j <= files; ++j) {
        std::string entry = old(section, "File_" + std::to_string(j), kPathWidth);
        size_t semicolon = entry.find(';');
        if (semicolon == std::string::npos || Trimmed(std::string_view(entry).substr(semicolon + 1)) != "SHARED") continue;
        // The key is built like the target in Install, folder with separator plus name, so that
        // the lookup in AddSharedDllRef finds it.
        s.countedShared.insert(Folded(directory + entry.substr(0, semicolon)));
      }
    }
  }
  s.recordWritten = true;
  WriteRecord("Setup", "Title", s.title);
  WriteRecord("Setup", "Folder", s.group);
  WriteRecord("Setup", "Directory", s.installDirectory);
  // Without a name the record is still written, but no uninstall entry is made, as its key would
  // be the common parent of all packages.
  if (!name.empty()) {
    WriteRecord("Setup", "Name", name);
    std::string key = kUninstallKey + name;
    platform::WriteTextSetting(platform::kLocalMachine, key, "DisplayName", name);
    platform::WriteTextSetting(platform::kLocalMachine, key, "UninstallString", UninstallCommand(remover, name));
  }
  return fresh;
}

bool CreateShellLink(std::string_view description, const std::string& linkPath,
                     const std::string& workingDirectory, std::string_view arguments,
                     const std::string& target) {
  platform::DesktopEntry entry;
  entry.name = std::string(description);
  entry.comment = std::string(description);
  entry.command = platform::SplitCommandLine(arguments);
  // A launcher holds its command as a list with the program first: arguments of "/n notes" give
  // the target, "/n" and "notes".
  entry.command.insert(entry.command.begin(), platform::ResolvePath(target));
  if (!workingDirectory.empty()) entry.folder = platform::ResolvePath(workingDirectory);
  // Desktops start only launchers that may be executed.
  return platform::WriteDesktopEntry(linkPath, entry, 0755);
}

// The order matters: the dialog fixes the folder, the group has to exist before items are added,
// and the record has to be open before files are entered. Cancelling the dialog leaves before
// anything is installed. A group that cannot be made is reported, and the installation goes on
// without items.
void Install() {
  State& s = S();
  s.group = IniText("Setup", "Folder", kTitleWidth);
  std::string directory;
  DefaultDirectory(directory);
  if (!RunDirectoriesDialog(s.group, directory)) return;
  s.installDirectory = directory;

  if (!s.group.empty()) {
    std::string command = GroupCommand("CreateGroup", s.group);
    s.groupCreated = !command.empty() && ProgmanDde::Connect() && ProgmanDde::Execute(command);
    if (!s.groupCreated) Show(kNoGroup);
  }
  s.fresh = WriteUninstallRecord();

  int32_t groups = IniNumber("Setup", "Groups", 0);
  WriteRecord("Setup", "Groups", std::to_string(groups));
  Indicator::Open();
  Indicator::SetGroups(groups);
  std::string desktop = platform::CommonDesktopFolder();
  // Launchers go to the desktop shared by all users when there is one, otherwise to the current
  // user's; if both are empty none are made.
  if (desktop.empty()) desktop = platform::UserDesktopFolder();

  bool ok = true;
  for (int32_t i = 1; i <= groups && ok; ++i) {
    std::string section = "Install_" + std::to_string(i);
    int32_t files = IniNumber(section, "Files", 0);
    std::string folder = IniText(section, "Directory", kPathWidth);
    WriteRecord(section, "Files", std::to_string(files));
    // Recorded before DotRule is applied, so a leading "." stays in the record and is resolved
    // against the folder recorded there.
    WriteRecord(section, "Directory", folder);
    folder = WithSeparator(DotRule(folder));
    Indicator::SetFiles(files);
    ok = MFile::DirectoryExists(folder) || (MFile::CreatePath(folder) && MFile::DirectoryExists(folder));
    if (!ok) Show(kNoDirectory, folder);
    // A folder that cannot be made ends both loops and leads to the closing message about an
    // incomplete installation. A single file that fails only loses its own entries, and the loop
    // goes on with the next one.
    for (int32_t j = 1; j <= files && ok; ++j) {
      std::string entry = IniText(section, "File_" + std::to_string(j), kPathWidth);
      bool shared = false;
      std::string name;
      ParseFileEntry(shared, name, entry);
      std::string target = folder + name;
      if (CopyInstallFile(s.setupDirectory + name, target)) {
        AddGroupItem(j, target, section);
        std::string desk = IniText(section, "Desk_" + std::to_string(j), kPathWidth);
        if (!desktop.empty() && !desk.empty()) {
          std::string linkName, arguments, workingDirectory;
          SplitThree(desk, linkName, arguments, workingDirectory);
          if (!workingDirectory.empty()) workingDirectory = DotRule(workingDirectory);
          std::string link = desktop + "/" + linkName + ".desktop";
          // A name with a separator would place the launcher outside the desktop folder, so it is
          // skipped. The name is recorded only after the launcher has been written.
          if (linkName.find_first_of("/\\") == std::string::npos &&
              CreateShellLink(linkName, link, workingDirectory, arguments, target)) {
            WriteRecord(section, "Desk_" + std::to_string(j), linkName);
          }
        }
        WriteRecord(section, "File_" + std::to_string(j), entry);
        if (shared) AddSharedDllRef(target, s.fresh);
      }
      // Counts skipped files too, so the indicator reaches its end for each group.
      Indicator::StepFile();
    }
    Indicator::StepGroup();
  }
  Indicator::Close();
  if (!ok) Show(kIncomplete);
  if (s.groupCreated) ProgmanDde::Disconnect();
}

// Empties the box, sets its look and fills it while the dialog is disabled, so that no button acts
// on a half-loaded text. Formatting comes before the text, because the text is appended with the
// format already in force.
void LoadAgreementText(const std::string& file, ui::HWND box) {
  ui::HWND dialog = ui::GetParent(box);
  ui::EnableWindow(dialog, false);
  ui::SendMessage(box, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
  ui::SendMessage(box, ui::EM_SETMODIFY, 0, 0);
  ui::CHARFORMAT cf;
  cf.dwMask = ui::CFM_COLOR | ui::CFM_BOLD;
  cf.crTextColor = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
  ui::SendMessage(box, ui::EM_SETCHARFORMAT, ui::SCF_ALL, reinterpret_cast<ui::LPARAM>(&cf));
  ui::SendMessage(box, ui::EM_SETREADONLY, 1, 0);
  // Reset before reuse, so that no mask or effect from the first format carries over into the
  // second.
  cf = ui::CHARFORMAT{};
  cf.dwMask = ui::CFM_COLOR | ui::CFM_FACE | ui::CFM_SIZE | ui::CFM_BOLD | ui::CFM_CHARSET;
  cf.crTextColor = ui::RGB(0, 0, 0);
  cf.szFaceName = "Courier New";
  cf.yHeight = kAgreementTwips;
  ui::SendMessage(box, ui::EM_SETBKGNDCOLOR, 0, static_cast<ui::LPARAM>(kAgreementBackground));
  ui::SendMessage(box, ui::EM_SETCHARFORMAT, ui::SCF_ALL, reinterpret_cast<ui::LPARAM>(&cf));

  std::string lower(file);
  for (char& c : lower) c = Cp1252::Lower(c);
  bool html = lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".html") == 0;
  // A file ending in ".html", in any case of letters, is tried as markup first. If it does not
  // parse, the parser's message stays at the top and the raw text follows below it.
  if (!html || !AppendHtml(box, file)) AppendPlainText(box, file);

  // Appending leaves the selection at the end; this brings the box back to the first line for
  // reading.
  ui::SendMessage(box, ui::EM_SETSEL, 0, 0);
  ui::SendMessage(box, ui::EM_SCROLLCARET, 0, 0);
  ui::EnableWindow(dialog, true);
  ui::SetFocus(dialog);
}

void PrintAgreement() {
  ui::HWND box = S().agreementBox;
  // The handle stays in the state after the dialog has closed, so it has to be checked for a
  // living window as well as for 0.
  if (box == 0 || !ui::IsWindow(box)) return;
  ui::PRINTDLG& record = Printer::Record();
  if (!ui::PrintDlg(record)) return;
  ui::HDC dc = record.hDC != 0 ? record.hDC : ui::CreatePrinterDC(record.devNames);
  // The record is shared through Printer, and the context is deleted below; clearing the field
  // keeps a later print from picking up a dead handle.
  record.hDC = 0;
  if (dc == 0) {
    Alert::Warning(PrintErrorText(ui::SP_ERROR));
    return;
  }
  int result = PrintBoxText(dc, box);
  ui::DeleteDC(dc);
  if (result <= 0) Alert::Warning(PrintErrorText(result));
}

}  // namespace Setup
