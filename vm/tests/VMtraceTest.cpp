// The trace and the DEBUG instructions, seen through the file sink: what
// reaches the Debugger while the trace is on, and nothing while it is off.
#include <string>

#include "network/VKgraph.h"
#include "network/VKnode.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;

// Writes the trace to a real file, so the tests compare the very lines the sink put out.
// ASSERT_TRUE leaves SetUp when debug.txt cannot be opened, and the sink is then not installed.
class Trace : public vmtest::Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    ASSERT_TRUE(sink.Open(dir / "debug.txt"));
    VMtrace::InstallSink(&sink);
  }
  // Reads the whole file and answers only the part behind seen, then moves seen to the end: with
  // 40 characters already taken, the next call starts at character 40. Calling it and dropping the
  // result skips the lines written so far. It relies on a line being in the file once the sending
  // call has returned.
  std::string Sent() {
    const std::string all = filetest::ReadFile(dir / "debug.txt");
    const std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }
  FileDebugSink sink;
  size_t seen = 0;
};

TEST_F(Trace, LinesGoOutOnlyWhileTheTraceIsOn) {
  // Compiled with debug information: the source record, the trace switched
  // on around the body, a line record before every statement.
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T;\nBEGIN\n  #debug time;\n  #debug off;\n  #push;\n  #pop;\n"
      "END T;\nEND M\n",
      true);
  const std::string module = std::to_string(m);
  // The SOURCE line is there as soon as Compile returns, before the test has run an instruction.
  EXPECT_EQ(Sent(), "SOURCE " + module + " /kdl/M.kdl\n");
  RunFrom(m, Find(m, kPragmaDebug));
  EXPECT_FALSE(Basics::Failed()) << vmtest::Error();
  // On: line records and the time; off after "#debug off": nothing until
  // the body's end switches it off once more.
  const std::string sent = Sent();
  const std::string reset = "RESET " + module + "\n";
  const std::string on = reset + "LINE " + module + " ";
  EXPECT_EQ(sent.substr(0, on.size()), on) << sent;
  // The search starts behind the opening RESET, so it finds the second one, which "#debug off"
  // causes.
  const size_t off = sent.find(reset, reset.size());
  ASSERT_NE(off, std::string::npos) << sent;
  EXPECT_NE(sent.substr(0, off).find("\nTIME\nLINE " + module + " "), std::string::npos) << sent;
  // Exactly two RESET lines may remain, one from "#debug off" and one from the end of the body. A
  // LINE for #push or #pop would break the comparison.
  EXPECT_EQ(sent.substr(off), reset + reset) << sent;
  // Four statements give four line records, and the fourth stands behind the "#debug off". The
  // silence checked above thus comes from the switch and not from missing records.
  EXPECT_GT(Find(m, kDebugLine, 4), Find(m, kPragmaDebug, 2));  // they are there, though
  EXPECT_FALSE(VMtrace::On());
}

TEST_F(Trace, CallsSaveTheSwitchUpToThirtyTwoDeep) {
  VMtrace::SetTrace(true);
  VMtrace::PushTrace();  // a call: the callee starts with the trace off
  EXPECT_FALSE(VMtrace::On());
  VMtrace::WriteLine("callee");
  VMtrace::PopTrace();
  EXPECT_TRUE(VMtrace::On());
  VMtrace::WriteLine("caller");
  // One RESET is all that SetTrace, PushTrace and PopTrace leave here together, and the callee's
  // text is missing. The module is -1 because none is running.
  EXPECT_EQ(Sent(), "RESET -1\nTEXT caller\n");

  // Every task of a deep chain switches the trace on for itself.
  for (int i = 0; i < 40; ++i) {
    // The trace is still on from the PopTrace above, so each of the first 32 pushes saves "on".
    // The last eight find no room, yet they are counted, or the pops below would not pair up.
    VMtrace::PushTrace();
    VMtrace::SetTrace(true);
  }
  EXPECT_EQ(VMtrace::SavedDepth(), 32);
  for (int i = 40; i > 32; --i) {
    VMtrace::PopTrace();
    EXPECT_FALSE(VMtrace::On()) << i;  // returns from calls that saved nothing leave it off
  }
  for (int i = 32; i > 0; --i) {
    VMtrace::PopTrace();
    EXPECT_TRUE(VMtrace::On()) << i;
  }
  VMtrace::PopTrace();
  EXPECT_FALSE(VMtrace::On());  // nothing saved: off
  VMtrace::Reset();
  EXPECT_EQ(VMtrace::SavedDepth(), 0);
}

TEST_F(Trace, LabelledLinesAndErrorsAreCutToTheirWidths) {
  VMtrace::WriteText("off", "nothing");
  VMtrace::SetTrace(true);
  Sent();
  VMtrace::WriteText("Label", std::string(300, 'x'));
  VMtrace::WriteInteger("Count", -42);
  VMtrace::WriteReal("Real", 2.5);
  Basics::SetError(-54, "m.vdb");
  VMtrace::WriteError();
  VMtrace::ShowVariable(std::string(300, 'v'), VKsymbol::kNil);
  sink.SendVariable(std::string(50, 'n'), "1");
  sink.SendText(std::string(600, 't'));
  sink.SendSource(std::string(300, 'p'), 7);
  // The label counts towards the width of a text: "Label: " takes 7 characters, which leaves 249
  // of 256. The kNil symbol has no name, hence nothing before the equals sign. The last three
  // lines went straight to the sink, which cuts by its own limits.
  EXPECT_EQ(Sent(), "TEXT Label: " + std::string(249, 'x') + "\nTEXT Count: -42\nTEXT Real: 2.5\n" +
                        "TEXT Model not found!: m.vdb\nVARIABLE =" + std::string(256, 'v') +
                        "\nVARIABLE " + std::string(40, 'n') + "=1\nTEXT " + std::string(512, 't') +
                        "\nSOURCE 7 " + std::string(255, 'p') + "\n");
}

TEST_F(Trace, DebugSymbolShowsEachKindOfVariable) {
  const std::string path = dir / "Models/k.vdb";
  const VKmodel::Handle model = VKmodel::Create(path, nullptr);
  ASSERT_NE(model, 0u) << vmtest::Error();
  const NodeId top = VKmodel::SystemNode(model, VKbasic::kTopNodeClass);
  const NodeId animal = VKnode::NewNamed(model, top, "Animal");
  const NodeId cat = VKnode::NewNamed(model, animal, "Cat");
  const NodeId dog = VKnode::NewNamed(model, animal, "Dog");
  const NodeId eats = VKnode::NewNamed(model, top, "eats");
  const NodeId often = VKnode::NewNamed(model, top, "often");

  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T %nil %cat $t @db `none `empty `set;\nBEGIN\n"
      "  #debug %nil;\n  #debug %cat;\n  #debug $t;\n  #debug @db;\n"
      "  #debug `none;\n  #debug `empty;\n  #debug `set;\n  #debug 'hello';\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "%nil"), VMbuiltins::NilPair());
  VMbuiltins::SetPair(Symbol(m, "%cat"), {model, cat});
  VKsymbol::SetText(Symbol(m, "$t"), "a text");
  VMbuiltins::SetPair(Symbol(m, "@db"), {model, 0});
  // An empty graph is shown as EMPTY, while `none, which gets no graph at all, is shown as
  // un-initialised.
  VKsymbol::SetGraph(Symbol(m, "`empty"), VKgraph::New());
  Graph* set = VKgraph::New();
  // Cat <- Dog <- Animal.
  VKgraph::AddVertex(set, {model, cat});
  // Dog and Animal are not added as vertices first; naming them in an edge is enough to bring them
  // into the set.
  VKgraph::AddEdge(set, {model, dog}, {model, cat}, {model, eats}, {model, often});
  VKgraph::AddEdge(set, {model, animal}, {model, dog}, {model, eats}, {model, 0});
  VKsymbol::SetGraph(Symbol(m, "`set"), set);

  const int32_t first = Find(m, kDebugSymbol);
  RunFrom(m, first);
  EXPECT_EQ(Sent(), "");  // the trace is off
  VMtrace::SetTrace(true);
  Sent();
  RunFrom(m, first);
  EXPECT_FALSE(Basics::Failed()) << vmtest::Error();
  // Each vertex is followed by its incoming edges, one space deeper per step, so Animal shows up
  // under Cat, under Dog and by itself. A qualifier of node 0 leaves the place between the dots
  // empty.
  EXPECT_EQ(Sent(),
            "VARIABLE %nil=NIL\n"
            "VARIABLE %cat=Cat\n"
            "VARIABLE $t='a text'\n"
            "VARIABLE @db=" +
                path +
                "\n"
                "VARIABLE `none=un-initialised\n"
                "VARIABLE `empty=EMPTY\n"
                "VARIABLE `set=\n"
                "TEXT Cat\n"
                "TEXT  eats.often.Dog\n"
                "TEXT   eats..Animal\n"
                "TEXT Dog\n"
                "TEXT  eats..Animal\n"
                "TEXT Animal\n"
                "TEXT hello\n");
}

TEST_F(Trace, ModelReportsWriteThroughTheTrace) {
  const VKmodel::Handle model = VKmodel::Create(dir / "Models/r.vdb", nullptr);
  ASSERT_NE(model, 0u);
  VKmodel::Report(model);
  EXPECT_EQ(Sent(), "");
  VMtrace::SetTrace(true);
  VKmodel::Report(model);
  EXPECT_NE(Sent().find("TEXT Outstanding references: 1\n"), std::string::npos);
}

}  // namespace
