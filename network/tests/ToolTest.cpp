// The network tool: commands that build a network and read it through link
// cursors, the transit cache, errors with the system's codes, and a model
// that the model file tool's checker finds sound afterwards.
#include "NetTest.h"

namespace {

using namespace nettest;

constexpr const char* kScript = R"(# a small network
class Animal
class Dog Animal
class Pet
rex = class Rex Dog Pet
linkclass owns inverse=ownedBy one
linkclass partOf transitive
linkclass locatedIn
transit partOf locatedIn
owner = class Owner
l = link $owner owns $rex systemDefinition
link Dog partOf Animal
c = cloak $l
link $c partOf Animal
name $c
expect -153 class Dog
expect -11 delnode topNode
expect -150 link Dog owns Nobody
)";

TEST(Tool, BuildsANetworkAndReadsItThroughCursors) {
  testing_support::ScratchFolder dir;
  const std::string model = dir / "net.vdb", script = dir / "s.txt";
  std::string out;
  ASSERT_TRUE(MakeWithTool(model, script, kScript, out));
  EXPECT_NE(out.find("\nCLOAK(Owner.owns.systemDefinition.Rex)\n"), std::string::npos) << out;

  // Own links, then the inverse link read from the other end.
  ASSERT_EQ(Shell(Binary("vknet") + " links " + model + " Rex inverse", out), 0) << out;
  EXPECT_NE(out.find(" Rex isSubclassOf systemDefinition Dog flags 10F00\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Rex isSubclassOf systemDefinition Pet flags 10F00\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Rex ownedBy systemDefinition Owner flags 40011040 inverted\n"), std::string::npos) << out;
  ASSERT_EQ(Shell(Binary("vknet") + " links " + model + " Rex skip", out), 0) << out;
  EXPECT_EQ(out, "");
  // By class with the hierarchy: isSubclassOf links are below nothing else.
  ASSERT_EQ(Shell(Binary("vknet") + " links " + model + " Dog class=partOf", out), 0) << out;
  EXPECT_NE(out.find(" Dog partOf - Animal flags C0000\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("isSubclassOf"), std::string::npos) << out;
  ASSERT_EQ(Shell(Binary("vknet") + " allsupers " + model + " Rex", out), 0) << out;
  EXPECT_NE(out.find(" Dog\n"), std::string::npos);
  EXPECT_NE(out.find(" Animal\n"), std::string::npos);
  EXPECT_NE(out.find(" topNode\n"), std::string::npos);
  ASSERT_EQ(Shell(Binary("vknet") + " flags " + model + " partOf", out), 0) << out;
  EXPECT_EQ(out, "C0302 transitiveStrict\n");

  // The transit cache of one session, after two questions (the second is
  // answered by the flags alone and not kept).
  const std::string questions = "findtransit partOf locatedIn\nfindtransit locatedIn partOf\ntransits\n";
  ASSERT_EQ(Shell("printf '" + questions + "' | " + Binary("vknet") + " script " + model, out), 0) << out;
  EXPECT_EQ(out, "partOf\nnone\npartOf locatedIn partOf\n");

  // Errors: the system's code and text, and a failing exit.
  ASSERT_EQ(Shell(Binary("vknet") + " link " + model + " Dog owns Nobody", out), 1);
  EXPECT_EQ(out, "error -150: Node class not found! (Nobody)\n");
  ASSERT_EQ(Shell(Binary("vknet") + " delnode " + model + " topNodeClass", out), 1);
  EXPECT_EQ(out, "error -11: System node! (topNodeClass)\n");
  ASSERT_EQ(Shell(Binary("vknet") + " system " + dir / "missing.vdb", out), 1);
  EXPECT_EQ(out.rfind("error -54: ", 0), 0u) << out;

  // Delete the node the cloaked link starts from (the cloak and the link at
  // it go too), and check the file.
  ASSERT_EQ(Shell(Binary("vknet") + " delnode " + model + " Owner", out), 0) << out;
  ASSERT_EQ(Shell(Binary("vkmodel") + " check " + model, out), 0) << out;
  EXPECT_NE(out.find(": sound"), std::string::npos) << out;
}

}  // namespace
