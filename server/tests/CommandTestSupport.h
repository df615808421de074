// The dispatcher and the built-in commands in one process: the machine
// started as the program starts it, a program folder with projects.xml,
// the default Models, Archives and System folders holding the
// demonstration model and module that the build made, and queries run
// through VKquery::Dispatch with their answers collected.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Text.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKcomposite.h"
#include "server/VARN.h"
#include "server/VKclients.h"
#include "server/VKquery.h"
#include "server/tests/ServerTestSupport.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"

namespace servertest {

// One argument item of a query.
struct Arg {
  int32_t type = NList::kText;
  Ident id = Basics::kZeroId;
  std::string text;
};
inline Arg T(std::string text) { return Arg{NList::kText, Basics::kZeroId, std::move(text)}; }
inline Arg ModelArg(VKmodel::Handle model) {
  return Arg{NList::kModel, Ident{static_cast<int32_t>(model), 0}, ""};
}
inline Arg NodeArg(std::string name, Ident id = Basics::kZeroId) { return Arg{NList::kNode, id, std::move(name)}; }

// One answer item.
struct Item {
  int32_t type = 0;
  int32_t flags = 0;
  Ident id;
  std::string text;
};

struct Answer {
  int32_t code = 0;
  std::string message;  // the error state's text
  std::vector<Item> items;
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Item& item : items) texts.push_back(item.text);
    return texts;
  }
};

inline const std::string& DemoProjects() {
  static const std::string xml =
      "<?xml version=\"1.0\"?>\r\n<Projects>\r\n"
      "\t<Admin name=\"boss\"></Admin>\r\n"
      "\t<Project>\r\n\t\t<Name>Open</Name>\r\n\t\t<Home>open</Home>\r\n\t\t<Users>\r\n"
      "\t\t\t<User name=\"pa\" access=\"admin\"></User>\r\n"
      "\t\t\t<User name=\"reader\" access=\"read\"></User>\r\n"
      "\t\t\t<User name=\"writer\"></User>\r\n"
      "\t\t</Users>\r\n\t</Project>\r\n"
      "\t<Project secure=\"yes\">\r\n\t\t<Name>Vault</Name>\r\n\t\t<Home>vault</Home>\r\n\t</Project>\r\n"
      "\t<Project>\r\n\t\t<Name>Shared</Name>\r\n\t\t<Home>shared</Home>\r\n\t\t<Users>\r\n"
      "\t\t\t<User name=\"pa\"></User>\r\n\t\t</Users>\r\n\t</Project>\r\n"
      "</Projects>\r\n";
  return xml;
}

class CommandTest : public FrontTest {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char* folder : {"Models", "Archives", "System", "open/Models", "open/Archives", "open/System"}) {
      fs::create_directories(dir / folder);
    }
    const std::string built = std::string(VARN_BINARY_DIR) + "/modules/";
    fs::copy_file(built + "Models/Demo.vdb", dir / "Models/Demo.vdb");
    fs::copy_file(built + "System/Demo.vvm", dir / "System/Demo.vvm");
    WriteProjects(DemoProjects());
    VARN::StartMachine();
  }
  void TearDown() override {
    VKclients::ResetForTesting();
    VKmodel::CloseAll();
    VKcode::Terminate();
    VKsymbol::Terminate();
    VMclient::InstallHooks(VMclient::Hooks());
    VKbasic::InstallHooks(VKbasic::Hooks());
    VKcomposite::SetExtended(false);
  }

  Answer Ask(ClientRecord* client, std::string_view task, const std::vector<Arg>& args = {},
             std::string_view module = "") {
    NListRec* arguments = NList::Create();
    for (const Arg& arg : args) {
      Text::Holder text(Text::FromString(arg.text));
      NList::Add(arguments, text.get(), arg.id, 0, arg.type, false);
    }
    NListRec* answer = NList::Create();
    Answer result;
    result.code = VKquery::Dispatch(answer, arguments, task, module, client);
    result.message = std::string(Basics::ErrorText());
    for (NListItem* item = answer->first; item != nullptr; item = item->next) {
      result.items.push_back(
          Item{item->type, item->flags, item->id, item->text != nullptr ? Text::ToString(item->text) : ""});
    }
    NList::Dispose(answer);
    NList::Dispose(arguments);
    return result;
  }

  // The client starts using a model of the default Models folder, as a
  // task that opens it would make it.
  VKmodel::Handle Use(ClientRecord* client, const std::string& name = "Demo.vdb") {
    VKmodel::Handle model = VKmodel::Open(Home() + "Models/" + name);
    EXPECT_NE(model, 0u) << Basics::ErrorCode() << " " << Basics::ErrorText();
    if (model != 0) VKclients::ModelOpened(model, client);
    return model;
  }

  // A client that selected a project (from this machine unless remote).
  ClientRecord* InProject(const std::string& user, const std::string& project, bool loopback = true) {
    ClientRecord* client = Client(user, loopback);
    EXPECT_TRUE(VKclients::SetProject(project, client)) << user << " in " << project;
    return client;
  }

  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

}  // namespace servertest
