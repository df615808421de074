// A request reader with recording handlers, served over a local socket
// pair: the tests write requests to the far end and read the answers there.
//
// Tasks of the recording dispatcher: "echo" answers its arguments as they
// came, "fail" answers one item and fails with -7, "throw" raises a fault,
// "big" answers as many 100-byte items as its first argument says, any other
// task answers nothing. Projects: "secure" makes the test's session key,
// "bad" is refused, others are accepted.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/tests/WireTestSupport.h"
#include "server/VKxml.h"

namespace wiretest {

struct Recorder {
  std::vector<std::string> calls;
  SessionRec* session = nullptr;
};

inline Recorder& Recorded() {
  static Recorder recorder;
  return recorder;
}

inline std::string Describe(const NListRec* list) {
  std::string text;
  for (const NListItem* item = list->first; item != nullptr; item = item->next) {
    text += " " + std::to_string(item->type) + ":" + Basics::IdToText(item->id) + ":" + std::to_string(item->flags) +
            "=" + Text::ToString(item->text);
  }
  return text;
}

inline VKxml::Handlers RecordingHandlers() {
  VKxml::Handlers h;
  h.setClientName = [](ClientRecord*, std::string_view name) { Recorded().calls.push_back("client:" + std::string(name)); };
  h.setUser = [](ClientRecord*, std::string_view user) { Recorded().calls.push_back("user:" + std::string(user)); };
  h.setLanguage = [](ClientRecord*, std::string_view ns) { Recorded().calls.push_back("namespace:" + std::string(ns)); };
  h.setProject = [](ClientRecord*, std::string_view project, std::string& key, bool& encrypted) {
    Recorded().calls.push_back("project:" + std::string(project));
    if (project == "bad") return VKxml::ProjectAnswer::kRefused;
    if (project != "secure" || Session::HasKey(Recorded().session)) return VKxml::ProjectAnswer::kAccepted;
    Session::InstallKey(Recorded().session, KeyNumber().get());
    key = kKeyText;
    encrypted = false;
    return VKxml::ProjectAnswer::kKeyMade;
  };
  h.dispatch = [](NListRec* answer, NListRec* arguments, std::string_view task, std::string_view module,
                  ClientRecord*) -> int32_t {
    Recorded().calls.push_back("query:" + std::string(module) + "/" + std::string(task) + Describe(arguments));
    Basics::ClearError();
    if (task == "echo") {
      for (const NListItem* item = arguments->first; item != nullptr; item = item->next) {
        NList::Add(answer, item->text, item->id, item->flags, item->type, false);
      }
    } else if (task == "fail") {
      Text::Holder one(Text::FromString("one"));
      NList::Add(answer, one.get(), Basics::kZeroId, 0, NList::kText, false);
      Basics::SetError(-7, "it failed");
      return -7;
    } else if (task == "throw") {
      throw std::runtime_error("fault in a task");
    } else if (task == "big" && arguments->first != nullptr) {
      Text::Holder item(Text::FromString(std::string(100, 'b')));
      int n = std::stoi(Text::ToString(arguments->first->text));
      for (int i = 0; i < n; ++i) NList::Add(answer, item.get(), Basics::kZeroId, 0, NList::kText, false);
    }
    return 0;
  };
  return h;
}

// A server session on one end of a socket pair, the client on the other;
// queued: the server's form, which never waits for the socket (what it does
// not take stays in the session until Rest).
class WireServer {
 public:
  explicit WireServer(bool http = false, bool queued = false) {
    EXPECT_TRUE(pair_.ok);
    session = queued ? Session::NewContext(pair_.near, http) : Session::Create(pair_.near, "", http);
    pair_.near = -1;
    Recorded() = Recorder{};
    Recorded().session = session;
    VKxml::Install(RecordingHandlers());
    VKxml::SetLimits(VKxml::Limits{});
  }
  ~WireServer() {
    Session::Close(session);
    VKxml::SetLimits(VKxml::Limits{});
    VKxml::Install(VKxml::Handlers{});
    Recorded() = Recorder{};
  }
  WireServer(const WireServer&) = delete;
  WireServer& operator=(const WireServer&) = delete;

  // Writes the request (and, when asked, the end of the client's sending),
  // serves it and answers what came back.
  std::string Serve(const std::string& request, bool endSending = false) {
    EXPECT_TRUE(Send(pair_.far, request));
    if (endSending) platform::ShutdownSending(pair_.far);
    served = VKxml::ServeRequest(nullptr, session);
    return Drain(pair_.far);
  }
  // The same on an encrypted session: the request is padded and encrypted
  // (after a clear header), the answer decrypted.
  std::string ServeEncrypted(const std::string& body, const std::string& header = "") {
    std::string padded = body + std::string((8 - body.size() % 8) % 8, '\0');
    return Decrypt(Serve(header + Encrypt(padded)));
  }
  int Far() const { return pair_.far; }
  // The rest of a queued answer, sent as the client reads it.
  std::string Rest() {
    std::string bytes;
    for (;;) {
      Session::SendPending(session);
      std::string piece = Drain(pair_.far);
      bytes += piece;
      if (piece.empty() && Session::PendingOutput(session) == 0) return bytes;
    }
  }

  SessionRec* session = nullptr;
  bool served = false;

 private:
  SocketPair pair_;
};

}  // namespace wiretest
