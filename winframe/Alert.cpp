#include "winframe/Alert.h"

#include <map>

#include "platform/MessageBox.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AlertInt.h"
#include "winframe/MainWindow.h"

namespace Alert {
namespace {

// Keys: language * 1,000,000 plus the id's offset (see the header).
constexpr uint32_t kLanguageStep = 1000000;
constexpr uint32_t kMessageOffset = 100000;
constexpr uint32_t kCommandOffset = 1;

struct Module {
  std::map<uint32_t, std::string> texts;  // empty at start: no program fills it
  int32_t language = 3;
};

Module& M() {
  static Module module;
  return module;
}

bool TableText(uint32_t key, std::string& text) {
  auto found = M().texts.find(key);
  if (found == M().texts.end()) return false;
  text = found->second;
  return true;
}

uint32_t LanguageBase() { return static_cast<uint32_t>(M().language) * kLanguageStep; }

// Shows a box owned by the main window, which is disabled meanwhile and
// afterwards enabled only if it was enabled before (a box shown from a
// modal dialog leaves the main window disabled behind the dialog).
platform::BoxAnswer Box(platform::BoxKind kind, std::string_view text) {
  std::string shown(text);
  ExpandLineBreaks(shown);
  ui::HWND focus = ui::GetFocus();
  ui::HWND owner = MainWindow::Handle();
  bool wasEnabled = ui::IsWindowEnabled(owner);
  if (wasEnabled) ui::EnableWindow(owner, false);
  platform::MessageBoxRequest request;
  request.kind = kind;
  request.title = MainWindow::Title();
  request.text = shown;
  request.owner = owner;
  platform::BoxAnswer answer = platform::ShowMessageBox(request);
  if (wasEnabled) ui::EnableWindow(owner, true);
  if (focus != 0 && ui::IsWindow(focus)) ui::SetFocus(focus);
  return answer;
}

}  // namespace

void Init() { M() = Module{}; }
void Terminate() { ClearTexts(); }

void PutText(uint32_t key, std::string_view text) { M().texts[key] = std::string(text); }
void SetLanguage(int32_t language) { M().language = language; }

void Warning(std::string_view text) { Box(platform::BoxKind::Warning, text); }

bool Ask(std::string_view text) {
  return Box(platform::BoxKind::Question, text) == platform::BoxAnswer::Yes;
}

bool AskServer(std::string_view text) { return Ask(text); }

int AskCancel(std::string_view text) {
  switch (Box(platform::BoxKind::QuestionWithCancel, text)) {
    case platform::BoxAnswer::Yes: return ui::IDYES;
    case platform::BoxAnswer::No: return ui::IDNO;
    default: return ui::IDCANCEL;
  }
}

void ExpandLineBreaks(std::string& text) {
  // One pass, left to right: whichever of the two comes first is replaced.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if ((text[i] == '|' && text[i + 1] == '|') || (text[i] == '\\' && text[i + 1] == 'n')) {
      text[i] = '\r';
      text[i + 1] = '\n';
      ++i;
    }
  }
}

void MessageText(std::string& text, uint32_t id) {
  GetTextDefault(text, id, "");
  if (!text.empty()) return;
  if (ui::LoadString(ui::ResourceInstance(), id, text) && !text.empty()) return;
  if (ui::LoadString(ui::kProgramInstance, id, text) && !text.empty()) return;
  text = std::string(kNotFound);
}

void Format(std::string& text, uint32_t id, std::string_view arguments) {
  MessageText(text, id);
  size_t from = 0;
  size_t next = 0;  // start of the next argument, or past the end
  bool more = true;
  for (;;) {
    size_t at = text.find("%s", from);
    if (at == std::string::npos) return;
    std::string_view argument;
    if (more) {
      size_t bar = arguments.find('|', next);
      argument = arguments.substr(next, bar == std::string_view::npos ? std::string_view::npos : bar - next);
      if (bar == std::string_view::npos) {
        more = false;
      } else {
        next = bar + 1;
      }
    }
    text.replace(at, 2, argument);
    from = at + argument.size();  // an argument holding "%s" is not filled again
  }
}

void GetTextDefault(std::string& text, uint32_t id, std::string_view def) {
  if (!TableText(LanguageBase() + id + kMessageOffset, text)) text = std::string(def);
}

void GetText(std::string& text, uint32_t id) {
  if (!TableText(LanguageBase() + id + kCommandOffset, text)) text.clear();
}

void ClearTexts() { M().texts.clear(); }

}  // namespace Alert
