// Test helper: message boxes recorded and answered from a script while the
// recorder is installed, in place of the handler that was there.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageBox.h"

namespace testing_support {

class MessageBoxRecorder {
 public:
  // How a box is answered when no scripted answer is left: as the
  // headless handler answers (Ok, No, Cancel), No, or Ok.
  enum class Otherwise { Headless, No, Ok };

  struct Shown {
    platform::BoxKind kind;
    std::string title;
    std::string text;
    uint32_t owner;
    bool ownerEnabled;  // as OwnerEnabled said while the box was shown
  };

  std::vector<Shown> shown;
  std::deque<platform::BoxAnswer> answers;  // taken in order
  // Warnings are answered Ok without taking a scripted answer.
  bool warningsTakeNoAnswer = false;
  Otherwise otherwise = Otherwise::Headless;
  // Asked, while a box is shown, whether its owner window is enabled.
  std::function<bool(uint32_t owner)> ownerEnabled;
  // How a line break (CR LF) of a box's text is recorded: as sent, or as a
  // visible mark such as "||" that keeps expected texts on one line.
  std::string lineBreak = "\r\n";

  MessageBoxRecorder() = default;
  MessageBoxRecorder(Otherwise o, bool warningsTakeNoAnswer) : warningsTakeNoAnswer(warningsTakeNoAnswer), otherwise(o) {}
  ~MessageBoxRecorder() { Remove(); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  void Install() {
    if (installed_) return;
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) { return Answer(r); });
    installed_ = true;
  }
  // The handler installed before comes back.
  void Remove() {
    if (!installed_) return;
    platform::SetMessageBoxHandler(previous_);
    previous_ = nullptr;
    installed_ = false;
  }

  // The texts of the boxes shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Shown& s : shown) out.push_back(s.text);
    return out;
  }

 private:
  platform::BoxAnswer Answer(const platform::MessageBoxRequest& r) {
    shown.push_back({r.kind, std::string(r.title), Recorded(r.text), r.owner,
                     ownerEnabled ? ownerEnabled(r.owner) : false});
    if (warningsTakeNoAnswer && r.kind == platform::BoxKind::Warning) return platform::BoxAnswer::Ok;
    if (!answers.empty()) {
      platform::BoxAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    switch (otherwise) {
      case Otherwise::No: return platform::BoxAnswer::No;
      case Otherwise::Ok: return platform::BoxAnswer::Ok;
      case Otherwise::Headless: break;
    }
    return platform::HeadlessMessageBox(r);
  }

  std::string Recorded(std::string_view text) const {
    std::string out;
    for (size_t at = 0;;) {
      size_t lineEnd = text.find("\r\n", at);
      if (lineEnd == std::string_view::npos) return out.append(text.substr(at));
      out.append(text.substr(at, lineEnd - at)).append(lineBreak);
      at = lineEnd + 2;
    }
  }

  platform::MessageBoxHandler previous_;
  bool installed_ = false;
};

}  // namespace testing_support
