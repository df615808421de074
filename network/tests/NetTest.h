// Shared fixture of the network tests: a new model in a scratch folder,
// helpers that make named classes, link classes and links, and a tear-down
// that closes the model and checks its file with the model checker.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "modelstore/ModelCheck.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/Shell.h"

namespace nettest {

inline std::string Hex(uint32_t v) {
  char t[12];
  std::snprintf(t, sizeof t, "%X", v);
  return t;
}

// A program built in tools/.
inline std::string Binary(const char* name) { return std::string(VARN_BINARY_DIR) + "/tools/" + name; }

using testing_support::Shell;

// A new model made by the network tool with a script run on it (written to
// scriptPath first); out holds the output of the last step run.
inline ::testing::AssertionResult MakeWithTool(const std::string& model, const std::string& scriptPath,
                                               const char* script, std::string& out) {
  if (Shell(Binary("vknet") + " create " + model, out) != 0) return ::testing::AssertionFailure() << out;
  testing_support::WriteFile(scriptPath, script);
  if (Shell(Binary("vknet") + " script " + model + " " + scriptPath, out) != 0) {
    return ::testing::AssertionFailure() << out;
  }
  return ::testing::AssertionSuccess();
}

// The model file checker on a closed file: "" when sound, else its findings.
inline std::string CheckFile(const std::string& path) {
  VKdbase::Handle db = VKdbase::Open(path);
  if (db == 0) return "cannot open: " + std::to_string(Basics::ErrorCode());
  ModelCheck::Report r = ModelCheck::Check(db);
  VKdbase::Close(db);
  std::string problems;
  for (const std::string& p : r.problems) problems += p + "\n";
  return problems;
}

class Net : public ::testing::Test {
 protected:
  void SetUp() override {
    VKbasic::Init();
    VKbasic::CurrentOptions() = VKbasic::Options();
    Basics::ClearError();
    ASSERT_TRUE(dir.Ok());
    path = dir / "m.vdb";
    model = VKmodel::Create(path, nullptr);
    ASSERT_NE(model, 0u) << Basics::ErrorCode() << " " << Basics::ErrorText();
  }
  void TearDown() override {
    VKbasic::CurrentOptions() = VKbasic::Options();
    VKmodel::CloseAll();
    EXPECT_EQ(CheckFile(path), "");
  }

  NodeId S(int index) const { return VKmodel::SystemNode(model, index); }
  NodeId IsA() const { return S(VKbasic::kIsSubclassOf); }
  NodeId Definition() const { return S(VKbasic::kSystemDefinition); }
  NodeId Named(const std::string& name) const {
    return VKmodel::FindInNameSpace(model, name, 0);
  }

  // A named class below the parent (topNodeClass when none).
  NodeId Class(const std::string& name, NodeId parent = 0) {
    NodeId n = VKnode::NewNamed(model, parent != 0 ? parent : S(VKbasic::kTopNodeClass), name);
    EXPECT_NE(n, 0u) << name << ": " << Basics::ErrorCode();
    return n;
  }
  // A link class below the parent (topLinkClass when none).
  NodeId LinkClass(const std::string& name, NodeId parent = 0, const std::string& inverse = "") {
    NodeId c = 0;
    EXPECT_TRUE(VKbasic::NewLinkClass(c, inverse, name, 0, 0, parent != 0 ? parent : S(VKbasic::kTopLinkClass),
                                      model, nullptr))
        << name << ": " << Basics::ErrorCode() << " " << Basics::ErrorText();
    return c;
  }
  LinkId Link(NodeId tail, NodeId linkClass, NodeId head, NodeId qualifier = 0) {
    LinkId l = 0;
    EXPECT_TRUE(VKbasic::AddLink(l, head, tail, qualifier, linkClass, model))
        << Basics::ErrorCode() << " " << Basics::ErrorText();
    return l;
  }
  void Super(NodeId sub, NodeId super) { Link(sub, IsA(), super, Definition()); }

  // The links of the node's outgoing (or incoming) list in list order.
  std::vector<LinkId> List(NodeId node, bool out = true) {
    std::vector<LinkId> links;
    for (LinkId l = out ? VKnode::FirstOut(model, node) : VKnode::FirstIn(model, node); l != 0;
         l = out ? VKrelation::NextOut(model, l) : VKrelation::NextIn(model, l)) {
      links.push_back(l);
    }
    return links;
  }
  uint32_t Flags(NodeId node) { return VKnode::Flags(model, node); }

  testing_support::ScratchFolder dir;
  std::string path;
  VKmodel::Handle model = 0;
};

}  // namespace nettest
