/*
 * Reads a script of prepared answers line by line and hands each to the place that will later use
 * it, so that questions, dialogs and choosers resolve without a user. Dialog and chooser answers
 * are queued at once as closures that act when the window or request turns up. Message-box answers
 * are gathered in a shared queue, and a handler that takes from its front is installed after the
 * last line or at the first faulty one. The kinds have separate queues, so a box line's place
 * among dialog lines does not matter, only its place among box lines.
 */
#include "platform/ui/core/AnswerScript.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Path.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/LineTokens.h"
#include "platform/ui/core/Window.h"

namespace ui {
namespace {

using core::Token;

// Accepts only unquoted decimal digits with an optional minus sign. The limit of six characters
// keeps v far from overflow: "-12345" gives -12345, while "1234567", "-" and "+5" are refused.
// value is untouched on refusal.
bool Number(const Token& t, int& value) {
  if (t.quoted || t.text.empty() || t.text.size() > 6) return false;
  size_t at = t.text[0] == '-' ? 1 : 0;
  if (at == t.text.size()) return false;
  int v = 0;
  for (size_t k = at; k < t.text.size(); ++k) {
    if (t.text[k] < '0' || t.text[k] > '9') return false;
    v = v * 10 + (t.text[k] - '0');
  }
  value = at == 1 ? -v : v;
  return true;
}

// One step of a dialog line: id names the control in the dialog, and text is used by Text alone.
struct Action {
  enum Kind { Text, Check, Click } kind = Click;
  int id = 0;
  std::string text;
};

// The answers to questions, shared by the message-box handler.
struct Boxes {
  std::deque<platform::BoxAnswer> answers;
};

const char* AnswerName(platform::BoxAnswer a) {
  switch (a) {
    case platform::BoxAnswer::Ok: return "Ok";
    case platform::BoxAnswer::Yes: return "Yes";
    case platform::BoxAnswer::No: return "No";
    default: return "Cancel";
  }
}

// The handler shares ownership of the queue, which therefore outlives the UseAnswerScript call
// that filled it.
void InstallBoxHandler(const std::shared_ptr<Boxes>& boxes) {
  platform::SetMessageBoxHandler([boxes](const platform::MessageBoxRequest& r) {
    // A warning must not use up an answer meant for a later question, so it goes to the headless
    // box without touching the queue.
    if (r.kind == platform::BoxKind::Warning || boxes->answers.empty()) {
      return platform::HeadlessMessageBox(r);
    }
    platform::BoxAnswer a = boxes->answers.front();
    boxes->answers.pop_front();
    // A plain question has no Cancel button to press, so a scripted cancel counts as No.
    if (r.kind == platform::BoxKind::Question && a == platform::BoxAnswer::Cancel) a = platform::BoxAnswer::No;
    std::string text(r.title);
    text += ": ";
    // Keeps the log entry on one line: "a\r\nb" is written as "a |b".
    for (char c : r.text) text += c == '\r' ? ' ' : c == '\n' ? '|' : c;
    HeadlessLog(text + " -> " + AnswerName(a));
    return a;
  });
}

// Builds the closure that plays one dialog line. It owns its caption and actions because it runs
// long after the line's tokens are gone.
DialogAnswer MakeDialogAnswer(std::string caption, bool anyCaption, std::vector<Action> actions) {
  return [caption = std::move(caption), anyCaption, actions = std::move(actions)](HWND dialog) {
    // With another dialog than the expected one none of the actions run, since their ids would
    // mean other controls there.
    if (!anyCaption && GetWindowText(dialog) != caption) {
      HeadlessLog("dialog \"" + GetWindowText(dialog) + "\": the script expected \"" + caption + "\"");
      return;
    }
    for (const Action& a : actions) {
      // A click may have closed the dialog, so this is asked again before each action and the rest
      // are dropped.
      if (!IsWindow(dialog)) return;
      switch (a.kind) {
        case Action::Text: SetDlgItemText(dialog, a.id, a.text); break;
        case Action::Check: CheckDlgButton(dialog, a.id, BST_CHECKED); break;
        case Action::Click: {
          HWND control = GetDlgItem(dialog, a.id);
          SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(a.id), BN_CLICKED),
                      static_cast<LPARAM>(control));
          // Lets the messages posted by the click be handled before the next action looks for its
          // control.
          PumpMessages();
          break;
        }
      }
    }
  };
}

}  // namespace

bool UseAnswerScript(const std::string& path, std::string& error) {
  std::ifstream in(platform::ResolvePath(path), std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  std::vector<Token> tokens;
  int number = 0;
  auto boxes = std::make_shared<Boxes>();
  // Every refusal goes through here. The box answers read so far are still installed, which
  // matches the dialog and chooser answers already queued from earlier lines.
  auto fault = [&](const std::string& what) {
    error = path + "(" + std::to_string(number) + "): " + what;
    if (!boxes->answers.empty()) InstallBoxHandler(boxes);
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!core::Tokenize(line, tokens, false)) return fault("a text without its closing quote");
    if (tokens.empty()) continue;
    const std::string& word = tokens[0].text;
    if (platform::SameNameIgnoringCase(word, "box")) {
      if (tokens.size() != 2) return fault("box needs one answer");
      const std::string& a = tokens[1].text;
      platform::BoxAnswer answer;
      if (platform::SameNameIgnoringCase(a, "yes")) {
        answer = platform::BoxAnswer::Yes;
      } else if (platform::SameNameIgnoringCase(a, "no")) {
        answer = platform::BoxAnswer::No;
      } else if (platform::SameNameIgnoringCase(a, "cancel")) {
        answer = platform::BoxAnswer::Cancel;
      } else {
        return fault("unknown answer " + a);
      }
      boxes->answers.push_back(answer);
    } else if (platform::SameNameIgnoringCase(word, "dialog")) {
      size_t i = 1;
      std::string caption;
      bool any = true;
      if (i < tokens.size() && tokens[i].quoted) {
        caption = tokens[i++].text;
        any = false;
      }
      std::vector<Action> actions;
      while (i < tokens.size()) {
        const std::string& verb = tokens[i].text;
        Action a;
        // The id is checked before the verb is known, so "dialog press" is reported as a missing
        // id after press and not as an unknown action.
        if (i + 1 >= tokens.size() || !Number(tokens[i + 1], a.id)) return fault("a control id after " + verb);
        if (platform::SameNameIgnoringCase(verb, "text")) {
          if (i + 2 >= tokens.size() || !tokens[i + 2].quoted) return fault("text needs a quoted text");
          a.kind = Action::Text;
          a.text = tokens[i + 2].text;
          i += 3;
        } else if (platform::SameNameIgnoringCase(verb, "check")) {
          a.kind = Action::Check;
          i += 2;
        } else if (platform::SameNameIgnoringCase(verb, "click")) {
          a.kind = Action::Click;
          i += 2;
        } else {
          return fault("unknown action " + verb);
        }
        actions.push_back(std::move(a));
      }
      ScriptDialogAnswer(MakeDialogAnswer(caption, any, std::move(actions)));
    } else if (platform::SameNameIgnoringCase(word, "choose")) {
      if (tokens.size() != 2) return fault("choose needs a quoted path or cancel");
      // A copy, because tokens is filled anew by the next line while the closure lives on.
      Token choice = tokens[1];
      // The quotes decide: cancel without them cancels, "cancel" in quotes is a path of that name.
      if (!choice.quoted && !platform::SameNameIgnoringCase(choice.text, "cancel")) {
        return fault("choose needs a quoted path or cancel");
      }
      ScriptChooserAnswer([choice](ChooserRequest& r) {
        if (!choice.quoted) return false;
        if (r.kind == ChooserKind::Print) {
          // An empty printer name means that printing goes to the file.
          r.target = PrintTarget{"", choice.text};
        } else {
          r.path = choice.text;
        }
        return true;
      });
    } else {
      return fault("unknown answer kind " + word);
    }
  }
  // Without a box line the message-box handler in place is left alone.
  if (!boxes->answers.empty()) InstallBoxHandler(boxes);
  return true;
}

bool UseAnswerScriptFromEnvironment(std::string& error) {
  const char* path = std::getenv("VARN_UI_ANSWERS");
  // A variable set to nothing counts as not set, and error stays untouched.
  if (path == nullptr || *path == '\0') return true;
  return UseAnswerScript(path, error);
}

}  // namespace ui
