// Shared pieces of the machine's tests: a client record of the tests' own
// (the server's is not linked here) with the hooks that read it, a fixture
// that starts the machine in a scratch folder, and running instructions of
// a loaded module through the opcode table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"
#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Text.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "network/VKnode.h"
#include "platform/tests/FileTestSupport.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"
#include "vm/VMoptions.h"
#include "vm/VMtask.h"
#include "vm/VMtrace.h"
#include "vm/code/tests/ModuleTestSupport.h"

struct ClientRecord {
  int32_t project = 0;
  VMclient::AccessLevel access = VMclient::kReadWrite;
  std::string system;  // empty: the default System folder
  std::string models;
  std::vector<VKmodel::Handle> opened;  // ModelOpened less ModelClosed
  bool allNames = false;
  bool unquote = false;
};

namespace vmtest {

inline std::string Error() {
  return std::to_string(Basics::ErrorCode()) + " " + std::string(Basics::ErrorText());
}

inline std::string& DefaultSystem() {
  static std::string folder;
  return folder;
}

inline VMclient::Hooks TestHooks() {
  VMclient::Hooks h;
  h.projectNumber = [](const ClientRecord* c) { return c != nullptr ? c->project : 0; };
  h.accessLevel = [](const ClientRecord* c) {
    return c != nullptr ? c->access : VMclient::kReadWrite;
  };
  h.systemFolder = [](const ClientRecord* c) {
    return c != nullptr && !c->system.empty() ? c->system : DefaultSystem();
  };
  h.defaultSystemFolder = [] { return DefaultSystem(); };
  h.modelsFolder = [](const ClientRecord* c) { return c != nullptr ? c->models : std::string(); };
  h.modelOpened = [](VKmodel::Handle m, ClientRecord* c) { c->opened.push_back(m); };
  h.modelClosed = [](VKmodel::Handle m, ClientRecord* c) {
    std::erase(c->opened, m);
    VKmodel::Release(m);
  };
  h.allNames = [](const ClientRecord* c) { return c != nullptr && c->allNames; };
  h.unquote = [](const ClientRecord* c) { return c != nullptr && c->unquote; };
  h.usesModel = [](const ClientRecord* c, VKmodel::Handle m) {
    return c != nullptr && std::find(c->opened.begin(), c->opened.end(), m) != c->opened.end();
  };
  h.firstModel = [](const ClientRecord* c) {
    return c != nullptr && !c->opened.empty() ? c->opened.front() : VKmodel::Handle{0};
  };
  return h;
}

// The machine started in a scratch folder: "System" there is the default
// System folder, "Models" the client's Models folder.
class Machine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    VKbasic::Init();
    VKsymbol::Init();
    VKcode::Init();
    VMexec::Init();
    VMexec::SetCurrentModule(-1);
    VMtrace::Reset();
    Basics::ClearError();
    DefaultSystem() = dir / "System";
    std::filesystem::create_directories(dir / "System");
    std::filesystem::create_directories(dir / "Models");
    client.models = dir / "Models";
    VMclient::InstallHooks(TestHooks());
  }
  void TearDown() override {
    VMtrace::InstallSink(nullptr);
    VMclient::InstallHooks(VMclient::Hooks());
    VMtask::Reset();
    VKmodel::CloseAll();
    VKcode::Terminate();
    VKsymbol::Terminate();
  }

  // Loads a module built from records (MODULE M first, END MODULE last are
  // added) in scope 0; answers the module's symbol.
  int32_t Load(std::initializer_list<moduletest::R> records, const std::string& name = "M") {
    using namespace Opcodes;
    ModuleFile::Writer writer;
    writer.Add(kModule, kModuleName, name);
    for (const moduletest::R& r : records) writer.Add(r.opcode, r.kind, r.operand);
    writer.Add(kEndModule, kNoOperand);
    const std::vector<uint8_t> bytes = moduletest::Keep(writer.Bytes());
    int32_t module = -1;
    EXPECT_TRUE(VKcode::LoadModule(bytes, name, 0, module)) << Basics::ErrorText();
    VMexec::SetCurrentModule(module);
    return module;
  }
  // Compiles a KDL source (with debug information when asked) and loads
  // the module in scope 0; answers the module's symbol.
  int32_t Compile(const std::string& source, bool debug = false) {
    const std::vector<uint8_t> file = CompileText(source, debug, "/kdl/M.kdl");
    const ModuleFile::Image image = Parsed(file);
    const std::string name(image.slots.size() > 1 ? image.slots[1].operand : "");
    int32_t module = -1;
    EXPECT_TRUE(VKcode::LoadModule(file, name, 0, module)) << Basics::ErrorText();
    VMexec::SetCurrentModule(module);
    return module;
  }
  static ModuleFile::Image Parsed(const std::vector<uint8_t>& file) {
    ModuleFile::Image image;
    ModuleFile::Fault fault;
    EXPECT_TRUE(ModuleFile::Parse(file, image, fault)) << fault.detail;
    return image;
  }
  // The index of the n-th record (from 1) of an opcode in a loaded module.
  static int32_t Find(int32_t module, int32_t opcode, int n = 1) {
    int32_t index, array;
    VKsymbol::GetValue(module, index, array);
    std::span<const VKcode::Slot> slots = VKcode::Slots(array);
    for (size_t i = 1; i < slots.size(); ++i) {
      if (slots[i].opcode == opcode && --n == 0) return static_cast<int32_t>(i);
    }
    ADD_FAILURE() << "no record " << opcode;
    return 0;
  }
  // A pointer on record i of the module.
  static VKcode::CodePointer At(int32_t module, int32_t i) {
    VKcode::CodePointer p;
    EXPECT_TRUE(VKcode::SetPointer(module, p));
    p.index = i;
    EXPECT_TRUE(VKcode::Load(p));
    return p;
  }
  static int32_t Symbol(int32_t module, std::string_view name) {
    int32_t index, kind;
    return VKsymbol::Lookup(name, module, index, kind) ? index : -1;
  }
  // Runs the instruction under the pointer through the opcode table (JUMP
  // here: its handler belongs to the task runner).
  void Run(VKcode::CodePointer& p) {
    if (p.opcode == Opcodes::kJump) {
      ASSERT_TRUE(VKcode::Jump(p));
      return;
    }
    const VMexec::OpcodeEntry* e = VMexec::Entry(p.opcode);
    ASSERT_NE(e, nullptr) << p.opcode;
    switch (e->callKind) {
      case Opcodes::kPointer:
        ASSERT_NE(e->pointer, nullptr) << p.opcode;
        e->pointer(p);
        break;
      case Opcodes::kPointerClient:
        ASSERT_NE(e->client, nullptr) << p.opcode;
        e->client(p, client);
        break;
      default:
        FAIL() << "no handler for " << p.opcode;
    }
  }
  // Runs from record i up to record stop, END TASK, the first record that
  // is no instruction (END MODULE), or an error; answers the index reached.
  int32_t RunFrom(int32_t module, int32_t i, int32_t stop = 0x7FFFFFFF) {
    VKcode::CodePointer p = At(module, i);
    while (p.index < stop && Opcodes::IsInstruction(p.opcode) && p.opcode != Opcodes::kEndTask &&
           !Basics::Failed()) {
      Run(p);
      if (testing::Test::HasFatalFailure()) break;
    }
    return p.index;
  }

  // Compiles a KDL source (its errors fail the test) into the bytes of its
  // module file.
  // Imported modules are found beside the source's path.
  static std::vector<uint8_t> CompiledBytes(const std::string& source, bool debug = false,
                                            const std::string& path = "/kdl/M.kdl") {
    IncludeDirectories::SetSourceDirectory(path);
    return CompileText(source, debug, path);
  }
  // The same, with the imports' folder left as it is.
  static std::vector<uint8_t> CompileText(const std::string& source, bool debug,
                                          const std::string& path) {
    WFcompiler::SetIncludeDebug(debug);
    std::string bytes;
    const bool ok = WFcompiler::CompileToBytes(source, path, bytes);
    WFcompiler::SetIncludeDebug(false);
    std::string messages;
    for (int32_t i = 0; i < WFerrors::Count(); ++i) {
      messages += WFerrors::CommandLineText(WFerrors::Entry(i), "M.kdl") + "\n";
    }
    EXPECT_TRUE(ok) << messages;
    return moduletest::Keep(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  // Compiles the source into <module>.vvm of the default System folder,
  // where the task runner finds it.
  void Install(const std::string& source, bool debug = false, const std::string& path = "/kdl/M.kdl") {
    const std::vector<uint8_t> file = CompiledBytes(source, debug, path);
    const ModuleFile::Image image = Parsed(file);
    ASSERT_GT(image.slots.size(), 1u);
    ASSERT_TRUE(ModuleFile::SaveFile(DefaultSystem() + "/" + std::string(image.slots[1].operand) + ".vvm", file));
  }
  // The same for a module built from records.
  void InstallRecords(std::initializer_list<moduletest::R> records, const std::string& name = "M") {
    using namespace Opcodes;
    ModuleFile::Writer writer;
    writer.Add(kModule, kModuleName, name);
    for (const moduletest::R& r : records) writer.Add(r.opcode, r.kind, r.operand);
    writer.Add(kEndModule, kNoOperand);
    ASSERT_TRUE(ModuleFile::SaveFile(DefaultSystem() + "/" + name + ".vvm", moduletest::Keep(writer.Bytes())));
  }

  // The argument list of a query.
  struct Arg {
    int32_t type = NList::kText;
    std::string text;
    Ident id{};
  };
  // Runs a client task as the dispatcher does (trace and names reset first);
  // the answer items as "type/flags text" lines, their identifiers in ids.
  std::vector<std::string> RunTask(const std::string& module, const std::string& task,
                                   const std::vector<Arg>& args = {}) {
    VMtrace::Reset();
    VKnaming::Reset();
    Memory::Holder<NListRec, NList::Dispose> arguments(NList::Create()), answers(NList::Create());
    for (const Arg& a : args) {
      Text::Holder text(Text::FromString(a.text));
      NList::Add(arguments.get(), text.get(), a.id, 0, a.type, false);
    }
    VMexec::RunTask(client, module, task, arguments.get(), answers.get());
    std::vector<std::string> items;
    ids.clear();
    for (const NListItem* i = answers->first; i != nullptr; i = i->next) {
      items.push_back(std::to_string(i->type) + "/" + std::to_string(i->flags) + " " + Text::ToString(i->text));
      ids.push_back(i->id);
    }
    return items;
  }
  std::vector<Ident> ids;  // of the last RunTask's answer items

  // A model of the Models folder that the client uses.
  VKmodel::Handle UsedModel(const std::string& name) {
    const VKmodel::Handle model = VKmodel::Create(dir / ("Models/" + name), nullptr);
    EXPECT_NE(model, 0u) << Error();
    client.opened.push_back(model);
    return model;
  }
  // A class below the parent (topNodeClass when 0).
  static NodeId NewClass(VKmodel::Handle model, const std::string& name, NodeId parent = 0) {
    const NodeId node =
        VKnode::NewNamed(model, parent != 0 ? parent : VKmodel::SystemNode(model, VKbasic::kTopNodeClass), name);
    EXPECT_NE(node, 0u) << name << " " << Error();
    return node;
  }
  static NodeId Named(VKmodel::Handle model, const std::string& name) {
    return VKmodel::FindInNameSpace(model, name, 0);
  }
  static Ident IdOf(VKmodel::Handle model, NodeId node) {
    return Ident{static_cast<int32_t>(model), static_cast<int32_t>(node)};
  }

  filetest::TempFolder dir;
  ClientRecord client;
};

// The machine with a model "m.vdb" of the Models folder that the client
// uses, holding the class Animal with Cat below it; the query arguments of
// that model and of its nodes.
class AnimalModel : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    model = UsedModel("m.vdb");
    animal = NewClass(model, "Animal");
    cat = NewClass(model, "Cat", animal);
  }
  Arg Model() const { return Arg{NList::kModel, "m.vdb", IdOf(model, 0)}; }
  Arg Node(NodeId node) const { return Arg{NList::kNode, "", IdOf(model, node)}; }
  VKmodel::Handle model = 0;
  NodeId animal = 0, cat = 0;
};

}  // namespace vmtest
