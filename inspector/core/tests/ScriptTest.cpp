// Query scripts: the tokens and script errors of the scanner, then
// scripts run against the real server through a loopback relay that
// records every request document the inspector sends, with the answers
// the windows were given; includes (the Scripts folder, cycles, depth,
// missing files), named queries, the error question's Yes and No, and the
// answer dialog's Stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/core/ScriptRunner.h"
#include "inspector/core/ScriptScanner.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"

namespace {

using ScriptScanner::Token;

// ---- The scanner ------------------------------------------------------------------

// "kind:text" per token, then "error code line N" when it stopped on one.
std::vector<std::string> Scan(std::string_view text) {
  ScriptScanner::State state;
  // Equal begin and end positions mean no selection, so the whole text is scanned.
  ScriptScanner::Attach(state, text, 0, 0);
  std::vector<std::string> tokens;
  Token token;
  while (ScriptScanner::NextToken(state, token)) {
    // In the cases below kind 1 is a name, 2 a quoted text, 3 a number and 4 an instance in
    // brackets; 5 to 8 are the point, the semicolon and the two parentheses. "[" in place of ":"
    // marks a name that was written in brackets.
    tokens.push_back(std::to_string(token.kind) + (token.bracketed ? "[" : ":") + token.text + "@" +
                     std::to_string(token.line));
  }
  // NextToken returns false both at the end of the text and on an error; only state.error tells
  // them apart.
  if (state.error != 0) {
    tokens.push_back("error " + std::to_string(state.error) + " line " + std::to_string(state.errorLine));
  }
  return tokens;
}

TEST(ScriptScanner, TokensAndScriptErrors) {
  delver_test::Alerts alerts;
  // One string at the limit of 256 characters and one just past it, used for names, quoted texts
  // and brackets alike.
  const std::string long256(256, 'a'), long257(257, 'a');
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"System.getNode MODEL FOCUS;",
       {"1:System@1", "5:.@1", "1:getNode@1", "1:MODEL@1", "1:FOCUS@1", "6:;@1"}},
      {"x 12;", {"1:x@1", "3:12@1", "6:;@1"}},  // the number ends at ";"
      {"a_1#b(c)", {"1:a_1@1", "1:#b@1", "7:(@1", "1:c@1", "8:)@1"}},
      {"'it\"s' \"a'b\"", {"2:it\"s@1", "2:a'b@1"}},
      {"[Person: John] [two words.x] [model]", {"4:[Person: John]@1", "1[two words.x@1", "1[model@1"}},
      {"// remark ; \"\r\n\tnext\r\rlast // more", {"1:next@2", "1:last@4"}},
      {"ok \"open\nx;", {"1:ok@1", "error -6 line 1"}},
      {"a\n[Person: John\n]", {"1:a@1", "error -3 line 2"}},
      {"a / b", {"1:a@1", "error -5 line 1"}},
      {"a $ b", {"1:a@1", "error -4 line 1"}},
      {long256 + " \"" + long256 + "\";", {"1:" + long256 + "@1", "2:" + long256 + "@1", "6:;@1"}},
      {"x\n" + long257 + ";", {"1:x@1", "error -10 line 2"}},
      {"x \"" + long257 + "\";", {"1:x@1", "error -10 line 1"}},
      {"[" + long257 + "]", {"error -10 line 1"}},
      {std::string(258, '9'), {"error -10 line 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
  // Lines are not cut: a line of many short tokens reads to its end.
  std::string line;
  // 200 times 3 characters make a line of 600, far over 256, which shows that the limit holds for
  // a token and not for a line.
  for (int i = 0; i < 200; ++i) line += "ab ";
  std::vector<std::string> tokens = Scan(line + "end");
  ASSERT_EQ(tokens.size(), 201u);
  EXPECT_EQ(tokens.back(), "1:end@1");
  // The warning names the line.
  ASSERT_FALSE(alerts.shown.empty());
  // The cases run in order and the unterminated string is the first that fails, so its warning is
  // the first one shown.
  EXPECT_EQ(alerts.shown[0].text, "String not terminated!||Line 1");
}

TEST(ScriptScanner, SelectionPushBackAndStop) {
  delver_test::Alerts alerts;
  ScriptScanner::State state;
  std::string text = "first;\nsecond third;\nfourth;";
  // The selection runs from position 7 to 19, the end of "third", and so leaves out the semicolon
  // after it.
  ScriptScanner::Attach(state, text, text.find("second"), text.find("third") + 5);
  Token token;
  ASSERT_TRUE(ScriptScanner::NextToken(state, token));
  EXPECT_EQ(token.text, "second");
  // Lines are counted from the start of the whole text, not of the selection, so that a warning
  // names the line the user sees.
  EXPECT_EQ(token.line, 2);
  // The token pushed back is the next one returned, once; after it the scan goes on with "third".
  ScriptScanner::PushBack(state);
  ASSERT_TRUE(ScriptScanner::NextToken(state, token));
  EXPECT_EQ(token.text, "second");
  ASSERT_TRUE(ScriptScanner::NextToken(state, token));
  EXPECT_EQ(token.text, "third");
  EXPECT_FALSE(ScriptScanner::NextToken(state, token));
  // After an error every further token is refused.
  ScriptScanner::Attach(state, "a ` b c", 0, 0);
  ASSERT_TRUE(ScriptScanner::NextToken(state, token));
  EXPECT_FALSE(ScriptScanner::NextToken(state, token));
  // A scanner that merely skipped the bad character would return "b" here.
  EXPECT_FALSE(ScriptScanner::NextToken(state, token));
  EXPECT_EQ(state.error, ScriptScanner::kUndefinedCharacter);
}

// ---- A relay that records the requests ------------------------------------------

// Listens on loopback and passes one connection through to the server,
// keeping what the client sent.
class Relay {
 public:
  // Leaves the port in the address at zero, so the system picks a free one and getsockname reads
  // it back. If a call fails, port_ stays 0 and no thread is started.
  explicit Relay(uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the listener is ready and port_ is set, because Pass begins at once.
    thread_ = std::thread([this] { Pass(); });
  }
  ~Relay() {
    // Pass looks at this flag at least every 20 milliseconds. The listener is closed only after
    // the join, since the thread may still be polling it.
    stop_ = true;
    // After a failed setup there is no thread, and joining one that isn't joinable would throw.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The request documents sent since the last call.
  std::vector<std::string> Requests() {
    // The relay's thread appends to sent_ while the test reads it. The lock covers both the search
    // and the clearing, so no bytes can slip in between and be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> requests;
    // The class [\s\S] also matches line breaks, which a point does not, and the lazy *? ends each
    // match at the first closing tag. Documents that don't open with a Query, and anything between
    // documents, are left out.
    static const std::regex query("<VARN><Query[\\s\\S]*?</VARN>");
    for (std::sregex_iterator it(sent_.begin(), sent_.end(), query), end; it != end; ++it) {
      requests.push_back(it->str());
    }
    // Everything is dropped, even the start of an unfinished document, so this is called when the
    // client has finished sending. The matches were copied before, as the iterators point into
    // sent_.
    sent_.clear();
    return requests;
  }

 private:
  // Runs on the relay's own thread. It serves a single connection and ends when either side closes
  // or the destructor sets stop_.
  void Pass() {
    int client = -1;
    while (!stop_ && client < 0) {
      pollfd waiting{listener_, POLLIN, 0};
      // Accepting only after poll reports a client keeps the thread from blocking where it could
      // not see stop_.
      if (::poll(&waiting, 1, 20) > 0) client = ::accept(listener_, nullptr, nullptr);
    }
    if (client < 0) return;
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(serverPort_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char buffer[65536];
      // Index 0 is the client and 1 the server, so 1 - i is the opposite end.
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      while (!stop_) {
        if (::poll(ends, 2, 20) <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
          // A hang-up or an error counts as ready too: the recv that follows then reports the
          // close instead of the loop polling on.
          if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
          // Zero means that the peer closed and a negative value that the read failed; both end
          // the relay.
          if (n <= 0) {
            closed = true;
            break;
          }
          // Only the client's bytes are kept, and they are recorded before they are passed on. A
          // request is therefore in sent_ by the time the client can have its answer, and Requests
          // called after a run misses nothing.
          if (i == 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.append(buffer, static_cast<size_t>(n));
          }
          ::send(ends[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        }
        if (closed) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  uint16_t serverPort_;
  uint16_t port_ = 0;
  int listener_ = -1;
  // Atomic because the destructor sets it on one thread while Pass reads it on another.
  std::atomic<bool> stop_{false};
  // Started in the constructor's body, when the members declared after it already exist; starting
  // it in the initializer list would let Pass use them too early.
  std::thread thread_;
  std::mutex mutex_;
  // Guarded by mutex_.
  std::string sent_;
};

// ---- The windows, scripted ------------------------------------------------------

std::string Items(const NListRec& list) {
  // Joins the item texts with "|", so that a whole answer fits into one log line.
  std::string text;
  for (const NListItem* item = list.first; item != nullptr; item = item->next) {
    if (!text.empty()) text += "|";
    text += Text::ToString(item->text);
  }
  return text;
}

// Stands in for the program's windows: each request to them is logged, and the answers come from
// the public fields that a test sets beforehand.
class ScriptedHost : public ScriptRunner::Host {
 public:
  void BeginRun() override { log.push_back("begin"); }
  void EndRun() override { log.push_back("end"); }
  bool CurrentModel(Ident& id) override {
    id = model;
    return modelOpen;
  }
  bool FocusNode(Ident& id) override {
    id = focus;
    return hasFocus;
  }
  // Picks the first node offered. An empty offer, or choose set to false, counts as cancelling the
  // dialog.
  bool SelectNode(Ident& chosen, const NListRec& offered, std::string_view name) override {
    log.push_back("select " + std::string(name) + ": " + Items(offered));
    if (offered.first == nullptr || !choose) return false;
    chosen = offered.first->id;
    return true;
  }
  // Leaving typed empty counts as cancelling the prompt.
  bool AskText(std::string& text, std::string_view prompt) override {
    log.push_back("ask " + std::string(prompt));
    text = typed;
    return !typed.empty();
  }
  bool ShowAnswer(const NListRec& answer, std::string_view title) override {
    log.push_back("answer " + std::string(title) + ": " + Items(answer));
    // An empty answer leaves the earlier id in place.
    if (answer.first != nullptr) firstAnswered = answer.first->id;
    // Returning false is the dialog's Stop, which ends the run.
    return !stopAnswers;
  }
  void OpenModel(const NListItem& item) override {
    log.push_back("browse " + Text::ToString(item.text));
    // The opened model becomes the current one, so MODEL works in the statements and scripts that
    // follow.
    model = item.id;
    modelOpen = true;
  }
  void ResetQueryMenu() override { log.push_back("reset menu"); }
  void AddQuery(std::string_view name, int32_t command) override {
    log.push_back("query " + std::to_string(command) + " " + std::string(name));
  }

  std::vector<std::string> log;  // what the windows were asked, without begin and end
  Ident model;
  bool modelOpen = false;
  Ident focus;
  bool hasFocus = false;
  bool choose = true;
  std::string typed;
  bool stopAnswers = false;
  Ident firstAnswered;  // of the last answer shown

  // Empties the log as well, so each call returns only what happened since the last one. The begin
  // and end of a run are left out.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const std::string& line : log) {
      if (line != "begin" && line != "end") calls.push_back(line);
    }
    log.clear();
    return calls;
  }
};

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    delver_test::ResetClient();
    ASSERT_TRUE(server_.Start());
    // The server must be running first, as the relay needs its port.
    relay_ = std::make_unique<Relay>(server_.Port());
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(relay_->Host(), false));
    // Discards what the login sent, so that a test sees only its own requests.
    relay_->Requests();
  }
  void TearDown() override {
    // The client lets go of its connection while the relay still exists to see it close.
    delver_test::ResetClient();
    relay_.reset();
  }

  // Zero for both positions means no selection: the whole text runs.
  bool RunAll(std::string_view text) { return ScriptRunner::RunAll(host_, {text, 0, 0}); }

  // A script file in the program's Scripts folder.
  void WriteScript(const std::string& name, const std::string& text) {
    delver_test::WriteFile(home_ / ("Scripts/" + name), text);
  }

  // Members are destroyed in reverse order, so the folder declared first outlives the server that
  // works in it.
  delver_test::ServerHome home_;
  delver_test::Server server_;
  std::unique_ptr<Relay> relay_;
  delver_test::Alerts alerts_;
  ScriptedHost host_;
};

std::string Request(const std::string& inside) { return "<VARN>" + inside + "</VARN>"; }

TEST_F(Script, StatementsSendTheirRequestsAndShowTheirAnswers) {
  struct Case {
    std::string script;
    std::vector<std::string> requests;
    std::vector<std::string> calls;
  } cases[] = {
      {"getProjects \"writer\";",
       {Request("<Query task=\"getProjects\"><Text>writer</Text></Query>")},
       {"answer getProjects: Open"}},
      {"void getProjects 'writer' ;;",  // keywords in any case
       {Request("<Query task=\"getProjects\"><Text>writer</Text></Query>")},
       {}},
      {"VOID getProjects writer;\n// a remark\nVoid getProjects [writer];",
       {Request("<Query task=\"getProjects\"><Node>writer</Node></Query>"),
        Request("<Query task=\"getProjects\"><Node>writer</Node></Query>")},
       {}},
      {"System.openModel \"Demo.vdb\";",  // a model answer opens a browser
       {Request("<Query module=\"System\" task=\"openModel\"><Text>Demo.vdb</Text></Query>")},
       {"browse " + home_.Path() + "/Models/Demo.vdb"}},
  };
  // The order matters: the last case opens the model that the rest of the test needs. A quoted
  // parameter is sent as a Text, while a bare or bracketed name becomes a Node.
  for (const Case& c : cases) {
    EXPECT_TRUE(RunAll(c.script)) << c.script << testing::PrintToString(alerts_.Texts());
    EXPECT_EQ(relay_->Requests(), c.requests) << c.script;
    EXPECT_EQ(host_.Calls(), c.calls) << c.script;
  }
  EXPECT_TRUE(alerts_.shown.empty());
  ASSERT_TRUE(host_.modelOpen);
  const std::string model = "<Model id=\"" + Basics::IdToText(host_.model) + "\"></Model>";

  // Parameters from the model, the focus node, the user and instances.
  ASSERT_TRUE(RunAll("findNode MODEL \"NODE\" \"topNode\" \"INTERNAL\";"));
  relay_->Requests();
  std::vector<std::string> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Comparing rfind at position 0 with 0 tests for a prefix; the names found are left open.
  ASSERT_EQ(calls[0].rfind("answer findNode: ", 0), 0u) << calls[0];
  host_.focus = host_.model;
  host_.hasFocus = true;
  host_.typed = "typed <b>";
  struct Case2 {
    std::string script;
    std::string request;
    std::vector<std::string> calls;
  } withModel[] = {
      {"VOID getModelInfo model;", Request("<Query task=\"getModelInfo\">" + model + "</Query>"), {}},
      {"VOID x.y FOCUS [Person: John] 12;",
       Request("<Query module=\"x\" task=\"y\"><Node id=\"" + Basics::IdToText(host_.focus) +
               "\"></Node><Node sub=\"instance\">[Person: John]</Node><Node>12</Node></Query>"),
       {}},
      {"VOID getProjects TEXT([Your name]);", Request("<Query task=\"getProjects\"><Text>typed <b></Text></Query>"),
       {"ask Your name"}},
  };
  // Answers for the error question, in case the server refuses a request below.
  alerts_.answers = {platform::BoxAnswer::Yes, platform::BoxAnswer::Yes};
  for (const Case2& c : withModel) {
    // The result is not checked, because a made-up task such as x.y may fail at the server. What
    // counts is the request that went out.
    RunAll(c.script);
    EXPECT_EQ(relay_->Requests(), std::vector<std::string>{c.request}) << c.script;
    EXPECT_EQ(host_.Calls(), c.calls) << c.script;
  }

  // A module's task with the model and the focus node (topNode, found
  // above), and a built-in command whose answer is not shown.
  alerts_.shown.clear();
  // Every script since findNode was VOID and showed no answer, so firstAnswered still holds its
  // first node.
  host_.focus = host_.firstAnswered;
  ASSERT_TRUE(RunAll("System.getNode MODEL FOCUS;\nVOID allNames \"off\";"));
  EXPECT_EQ(relay_->Requests(),
            (std::vector<std::string>{Request("<Query module=\"System\" task=\"getNode\">" + model + "<Node id=\"" +
                                              Basics::IdToText(host_.focus) + "\"></Node></Query>"),
                                      Request("<Query task=\"allNames\"><Text>off</Text></Query>")}));
  EXPECT_EQ(host_.Calls(), std::vector<std::string>{"answer System.getNode: topNode"});
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(Script, UserLooksTheNameUpAndSendsTheChosenNode) {
  ASSERT_TRUE(RunAll("System.openModel \"Demo.vdb\";"));
  host_.Calls();
  relay_->Requests();
  const std::string model = Basics::IdToText(host_.model);
  // The name looked up with findNode, offered, and the first one chosen.
  ASSERT_TRUE(RunAll("VOID getModelInfo MODEL USER(\"topNode\");"));
  std::vector<std::string> requests = relay_->Requests();
  // One request looks the name up and the second is the statement itself, carrying the chosen
  // node.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], Request("<Query task=\"findNode\"><Model id=\"" + model +
                                 "\"></Model><Text>NODE</Text><Text>topNode</Text><Text>INTERNAL</Text></Query>"));
  std::smatch chosen;
  // The server decides the node's number, so only its form is checked: two hexadecimal parts with
  // a colon between them.
  ASSERT_TRUE(std::regex_search(requests[1], chosen, std::regex("<Node id=\"[0-9A-F]+:[0-9A-F]+\"></Node>")))
      << requests[1];
  std::vector<std::string> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("select topNode: ", 0), 0u) << calls[0];
  // A name nothing has: the dialog opens empty, nothing is chosen, the
  // statement fails silently and nothing more is sent.
  EXPECT_FALSE(RunAll("VOID getModelInfo MODEL USER(nothingHasThisName); VOID version;"));
  // Just the findNode lookup was sent; neither getModelInfo nor version followed.
  EXPECT_EQ(relay_->Requests().size(), 1u);
  EXPECT_EQ(host_.Calls(), std::vector<std::string>{"select nothingHasThisName: "});
  EXPECT_TRUE(alerts_.shown.empty());
  // Without a name the dialog opens empty.
  EXPECT_FALSE(RunAll("VOID version USER;"));
  EXPECT_EQ(host_.Calls(), std::vector<std::string>{"select : "});
  // With no name there is nothing to look up, so not even findNode is sent.
  EXPECT_TRUE(relay_->Requests().empty());
}

TEST_F(Script, ScriptErrorsStopTheRunWithTheirLine) {
  struct Case {
    std::string script;
    size_t sent;  // requests sent before the error
    std::string warning;
  } cases[] = {
      {"VOID getProjects \"writer\";\nVOID getProjects \"writer\"", 1,
       "Each statement must be terminated by a semicolon (;)!||Line 2"},
      {"VOID getProjects \"writer;\nVOID version;", 0, "String not terminated!||Line 1"},
      {"VOID getProjects MODEL;", 0, "Model is not opened!||Line 1"},
      {"VOID getProjects USER(x);", 0, "Model is not opened!||Line 1"},
      {"#include inc;", 0, "#include must be followed by a filename between quotes!||Line 1"},
      {"#query \"a\"", 0, "Each statement must be terminated by a semicolon (;)!||Line 1"},
      {"\n\n#query name;", 0, "#query must be followed by a name between quotes!||Line 3"},
      {"VOID getProjects \"" + std::string(300, 'w') + "\";", 0,
       "A name, number or text of a script may have at most 256 characters!||Line 1"},
      {"VOID System." + std::string(41, 't') + ";", 0, "A module or task name may have at most 40 characters!||Line 1"},
      {"VOID ;", 0, "Each statement must be terminated by a semicolon (;)!||Line 1"},
      {"System.(;", 0, "Each statement must be terminated by a semicolon (;)!||Line 1"},
  };
  for (const Case& c : cases) {
    alerts_.shown.clear();
    EXPECT_FALSE(RunAll(c.script)) << c.script;
    EXPECT_EQ(relay_->Requests().size(), c.sent) << c.script;
    EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{c.warning}) << c.script;
    EXPECT_NE(ScriptRunner::LastScriptError(), 0);
    // An error must also put the runner back to idle.
    EXPECT_EQ(ScriptRunner::CurrentState(), ScriptRunner::kIdle);
  }
  // An open model takes the run past the check for one, so that the missing parenthesis is what it
  // reports.
  host_.modelOpen = true;
  alerts_.shown.clear();
  EXPECT_FALSE(RunAll("VOID getProjects TEXT(x;"));
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{") expected!||Line 1"});
  EXPECT_EQ(ScriptRunner::LastScriptErrorLine(), 1);
}

TEST_F(Script, TheErrorQuestionsYesClearsTheErrorAndGoesOn) {
  const std::string script = "VOID noSuchCommand;\ngetProjects \"writer\";";
  alerts_.answers = {platform::BoxAnswer::Yes};
  EXPECT_TRUE(RunAll(script));
  // Both requests go out: the one that failed and, after Yes, the next statement.
  EXPECT_EQ(relay_->Requests().size(), 2u);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  // The message starts with the command's name. The question follows after four bars, in the same
  // box.
  EXPECT_EQ(alerts_.shown[0].text.rfind("noSuchCommand||", 0), 0u) << alerts_.shown[0].text;
  EXPECT_NE(alerts_.shown[0].text.find("||||Execute remainder of script?"), std::string::npos) << alerts_.shown[0].text;
  EXPECT_FALSE(Basics::Failed());
  EXPECT_EQ(host_.Calls(), std::vector<std::string>{"answer getProjects: Open"});
  // The answer of a failed request that the user went on after is not shown.
  alerts_.answers = {platform::BoxAnswer::Yes};
  EXPECT_TRUE(RunAll("noSuchCommand;"));
  EXPECT_TRUE(host_.Calls().empty());
  // No stops the run after the failed request.
  alerts_.shown.clear();
  EXPECT_FALSE(RunAll(script));
  // One of the two comes from the run before, whose request was not collected; this run sent only
  // the failing one. With no answer queued, the question ends the run as No does.
  EXPECT_EQ(relay_->Requests().size(), 2u);
  EXPECT_EQ(alerts_.shown.size(), 1u);
  EXPECT_TRUE(host_.Calls().empty());
  // The program's own error procedure is back after every run.
  alerts_.shown.clear();
  // The run that was just stopped may have left its error set, which would disturb the query made
  // by hand below.
  Basics::ClearError();
  Query* query = nullptr;
  ASSERT_TRUE(Task::BeginQuery(query, "noSuchCommand", ""));
  EXPECT_FALSE(Task::Execute(query));
  Task::EndQuery(query);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  // Outside a script there is nothing to go on with, so the message comes without the question.
  EXPECT_EQ(alerts_.shown[0].text.find("Execute remainder"), std::string::npos);
}

TEST_F(Script, StopInTheAnswerDialogEndsTheRun) {
  host_.stopAnswers = true;
  EXPECT_FALSE(RunAll("getProjects \"writer\"; VOID getProjects \"writer\";"));
  // The first answer is shown and stopped, so the second statement is never sent.
  EXPECT_EQ(relay_->Requests().size(), 1u);
  host_.stopAnswers = false;
  // A selection runs alone.
  std::string text = "VOID getProjects \"a\";\ngetProjects \"writer\";\nVOID getProjects \"b\";";
  size_t begin = text.find("getProjects \"writer\"");
  // The selection runs from the start of the second line to its line break, so it takes in the
  // semicolon the statement needs. The statements before and after it are not sent.
  EXPECT_TRUE(ScriptRunner::RunAll(host_, {text, begin, text.find('\n', begin)}));
  EXPECT_EQ(relay_->Requests(), std::vector<std::string>{Request("<Query task=\"getProjects\"><Text>writer</Text></Query>")});
}

TEST_F(Script, IncludesFromTheScriptsFolder) {
  // A name without an extension gets .txt, so "inc" finds this file, while "more.scr" is taken as
  // written.
  WriteScript("inc.txt", "VOID getProjects \"inc\";\n");
  WriteScript("more.scr", "#include \"inc\"; VOID getProjects \"more\";");
  EXPECT_TRUE(RunAll("#include \"more.scr\";\nVOID getProjects \"after\";"));
  // An included file runs in full where its #include stands: more.scr first pulls in inc, then
  // sends its own request, and only then does the outer script go on.
  EXPECT_EQ(relay_->Requests(), (std::vector<std::string>{Request("<Query task=\"getProjects\"><Text>inc</Text></Query>"),
                                                          Request("<Query task=\"getProjects\"><Text>more</Text></Query>"),
                                                          Request("<Query task=\"getProjects\"><Text>after</Text></Query>")}));
  // A path with a folder is taken as it stands.
  EXPECT_TRUE(RunAll("#include \"" + home_.Path() + "/Scripts/INC.TXT\";"));
  // The file was written as inc.txt and is found as INC.TXT, so upper and lower case make no
  // difference here.
  EXPECT_EQ(relay_->Requests().size(), 1u);
  EXPECT_TRUE(alerts_.shown.empty());
  // A missing file warns and stops the run.
  EXPECT_FALSE(RunAll("#include \"missing\"; VOID getProjects \"x\";"));
  // The statement after the failed include was not run.
  EXPECT_TRUE(relay_->Requests().empty());
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"Include " + home_.Path() + "/Scripts/missing.txt not found!"});
  // A statement cannot run on past the end of its file.
  alerts_.shown.clear();
  WriteScript("open.txt", "VOID getProjects \"x\"");
  // The spare semicolon in the outer script must not complete the statement left open in the file.
  EXPECT_FALSE(RunAll("#include \"open\"; ;"));
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"Each statement must be terminated by a semicolon (;)!||Line 1 of " +
                                                    home_.Path() + "/Scripts/open.txt"});
}

TEST_F(Script, IncludeCyclesAndDepthAreScriptErrors) {
  WriteScript("self.txt", "VOID getProjects \"self\";\n#include \"self\";");
  WriteScript("a.txt", "#include \"b\";");
  WriteScript("b.txt", "\n#include \"A.TXT\";");  // another spelling of a.txt
  // A chain of files in which each one includes the next, from d0 up to d20, and only the last
  // sends a request.
  for (int i = 0; i < 20; ++i) {
    WriteScript("d" + std::to_string(i) + ".txt", "#include \"d" + std::to_string(i + 1) + "\";");
  }
  WriteScript("d20.txt", "VOID getProjects \"deep\";");
  struct Case {
    std::string script;
    size_t sent;
    std::string warning;
  } cases[] = {
      {"#include \"self\";", 1, "#include names a file that is already being read!||Line 2 of " + home_.Path() + "/Scripts/self.txt"},
      {"#include \"a\";", 0, "#include names a file that is already being read!||Line 2 of " + home_.Path() + "/Scripts/b.txt"},
      {"#include \"d0\";", 0, "#include files are nested too deeply!||Line 1 of " + home_.Path() + "/Scripts/d15.txt"},
  };
  // self.txt sends its request once, before its second line names the file again. From d0 on, the
  // files d0 to d15 make sixteen levels, so the error falls in d15, where d16 would be the
  // seventeenth.
  for (const Case& c : cases) {
    alerts_.shown.clear();
    EXPECT_FALSE(RunAll(c.script)) << c.script;
    EXPECT_EQ(relay_->Requests().size(), c.sent) << c.script;
    EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{c.warning}) << c.script;
  }
  // Sixteen deep is allowed.
  alerts_.shown.clear();
  // The files d5 to d20 are exactly sixteen, and the last one sends the single request.
  EXPECT_TRUE(RunAll("#include \"d5\";"));
  EXPECT_EQ(relay_->Requests().size(), 1u);
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(Script, NamedQueriesFillTheMenuAndRunAlone) {
  const std::string text =
      "VOID getProjects \"outside\";\n"
      "#query \"First\"; VOID getProjects \"one\"; #end\n"
      "#include \"never read while collecting\";\n"
      "#query 'Second';\n VOID getProjects \"two\";\n VOID getProjects \"three\";\n#end\n"
      "#autoquery VOID getProjects \"auto\"; #end\n";
  ScriptRunner::CollectQueries(host_, text);
  // Commands are numbered from 600 in the order of the text. The #autoquery block gets no entry,
  // and collecting sends nothing.
  EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"reset menu", "query 600 First", "query 601 Second"}));
  EXPECT_TRUE(relay_->Requests().empty());
  EXPECT_EQ(ScriptRunner::QueryName(601), "Second");
  // Only the statements between this #query and its #end run; those outside it and in other blocks
  // are skipped.
  EXPECT_TRUE(ScriptRunner::Run(host_, 601, text));
  EXPECT_EQ(relay_->Requests(), (std::vector<std::string>{Request("<Query task=\"getProjects\"><Text>two</Text></Query>"),
                                                          Request("<Query task=\"getProjects\"><Text>three</Text></Query>")}));
  EXPECT_TRUE(ScriptRunner::Run(host_, 600, text));
  EXPECT_EQ(relay_->Requests().size(), 1u);
  // Just two queries were collected, so 602 names none and the run fails without a warning.
  EXPECT_FALSE(ScriptRunner::Run(host_, 602, text));
  // The included file does not exist, so a warning here would show that collecting or running had
  // tried to read it.
  EXPECT_TRUE(alerts_.shown.empty());
  // Without queries the menu is only emptied.
  ScriptRunner::CollectQueries(host_, "VOID version;");
  EXPECT_EQ(host_.Calls(), std::vector<std::string>{"reset menu"});
  // Collecting replaces the earlier names, so a command from the old menu no longer has one.
  EXPECT_EQ(ScriptRunner::QueryName(600), "");
}

}  // namespace
