// Helpers of the core's tests: message boxes recorded and answered from a
// script, the module states put back to the program's start, and the
// login of the usual user.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/Basics.h"
#include "inspector/core/ClientKey.h"
#include "inspector/core/Connection.h"
#include "inspector/core/SocketReceive.h"
#include "inspector/core/Task.h"
#include "platform/tests/MessageBoxRecorder.h"

namespace delver_test {

// The shared recorder as the inspector's tests use it, installed for the
// object's life: warnings answered Ok, questions take the scripted answers
// in order, then No; line breaks recorded as "||".
class Alerts : public testing_support::MessageBoxRecorder {
 public:
  Alerts() : MessageBoxRecorder(Otherwise::No, true) {
    lineBreak = "||";
    Install();
  }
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
