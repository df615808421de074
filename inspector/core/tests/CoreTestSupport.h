// Helpers of the core's tests: message boxes recorded and answered from a
// script, the module states put back to the program's start, and the
// login of the usual user.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "inspector/core/ClientKey.h"
#include "inspector/core/Connection.h"
#include "inspector/core/SocketReceive.h"
#include "inspector/core/Task.h"
#include "platform/MessageBox.h"

namespace delver_test {

// Records every box; questions take the scripted answers in order, then No.
class Alerts {
 public:
  Alerts() {
    old_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      std::string text(request.text);
      for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "||");
      shown.push_back(text);
      if (request.kind == platform::BoxKind::Warning) return platform::BoxAnswer::Ok;
      if (answers.empty()) return platform::BoxAnswer::No;
      platform::BoxAnswer answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~Alerts() { platform::SetMessageBoxHandler(old_); }
  Alerts(const Alerts&) = delete;
  Alerts& operator=(const Alerts&) = delete;

  std::vector<std::string> shown;  // "||" for line breaks
  std::deque<platform::BoxAnswer> answers;

 private:
  platform::MessageBoxHandler old_;
};

// The client's modules as at program start.
inline void ResetClient() {
  Connection::Disconnect();
  Connection::InstallPlatform(Connection::DefaultPlatform());
  Task::Reset();
  ClientKey::Forget();
  SocketReceive::SetPatience(30000);
  Basics::ClearError();
  Basics::State().reportErrors = true;
  Basics::State().reportNotFound = true;
}

// Connected to the server at host (quiet as Connection::Open takes it),
// logged in as "writer" and in the project "Open"; a failed step fails the
// test.
inline void LogInWriter(const std::string& host, bool quiet) {
  ASSERT_TRUE(Connection::Open(host, quiet));
  ASSERT_TRUE(Connection::Login("INTERNAL", "writer", "Delver"));
  ASSERT_TRUE(Connection::SelectProject("Open"));
}

}  // namespace delver_test
