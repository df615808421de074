// Message boxes through a replaceable handler. Until a window layer
// installs its own, the headless handler writes the box to standard error
// and answers No to every question. Tests install a handler that records the
// boxes and gives scripted answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

enum class BoxKind { Warning, Question, QuestionWithCancel };
enum class BoxAnswer { Ok, Yes, No, Cancel };

struct MessageBoxRequest {
  BoxKind kind = BoxKind::Warning;
  std::string_view title;   // Windows-1252 text
  std::string_view text;    // Windows-1252 text; lines end with CR LF
  uint32_t owner = 0;       // window disabled while the box is shown; 0 none
};

// A handler shows the box modally and answers Ok for a warning, Yes or No
// for a question, Yes, No or Cancel for a question with Cancel. A window handler disables the owner window while the box
// is shown and enables it again afterwards.
using MessageBoxHandler = std::function<BoxAnswer(const MessageBoxRequest&)>;

// Installs a handler (an empty one restores the headless handler) and
// returns the one installed before.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

BoxAnswer ShowMessageBox(const MessageBoxRequest& request);

// Writes "title: text" to standard error (CR LF written as LF) and never
// waits: a question is answered No, one with Cancel is answered Cancel.
BoxAnswer HeadlessMessageBox(const MessageBoxRequest& request);

}  // namespace platform
