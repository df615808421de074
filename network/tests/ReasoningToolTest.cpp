// The network tool's reasoning commands: link search with its switches,
// names per namespace, matches, value nodes and classification, one result
// a line in a stable order.
#include "NetTest.h"

namespace {

using nettest::Binary;
using nettest::MakeWithTool;
using nettest::Shell;

constexpr const char* kSetUp = R"(qualifier TopCategory normal
qualifier grammatical TopCategory normal
qualifier sensible TopCategory normal
qualifier criterion sensible normal
qualifier defining criterion normal
qualifier conventional criterion normal
qualifier is inverse
qualifier normally normal
qualifier usually default
linkclass partOf inverse=hasPart transitive
linkclass movesIn
linkclass hasColour
class Part
class Spoke Part
class Wheel Part
class Car Part
link Spoke partOf Wheel is
link Wheel partOf Car is
class Animal
class Bird Animal
class Penguin Bird
class Pingu Penguin
class Air
class Water
link Bird movesIn Air usually
link Penguin movesIn Water usually
class Colour
class Brown Colour
class Dog Animal
class German topNameSpace
setname Dog Hund ns=German
soundas on
class Robert
class Roberta
class Bert
class BBert
)";

struct Case {
  const char* command;
  const char* output;
  bool positions = false;  // each line begins with a link position: left out
};

// Each line without its first word.
std::string WithoutFirstWords(const std::string& text) {
  std::string result;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    size_t blank = line.find(' ');
    result += (blank == std::string::npos ? std::string() : line.substr(blank + 1)) + "\n";
    at = end + 1;
  }
  return result;
}

TEST(ReasoningTool, AnswersOneResultALine) {
  testing_support::ScratchFolder dir;
  const std::string model = dir / "r.vdb", script = dir / "s.txt";
  std::string out;
  ASSERT_TRUE(MakeWithTool(model, script, kSetUp, out));
  const Case cases[] = {
      {"heads Spoke class=partOf", "Wheel\nCar\n"},
      {"heads Spoke class=partOf notransitive", "Wheel\n"},
      {"tails Car class=partOf", "Wheel\nSpoke\n"},
      {"heads Car class=hasPart", "Wheel\nSpoke\n"},
      {"heads Car class=hasPart noinverse", ""},
      {"heads Spoke,Wheel class=partOf", "Wheel\nCar\n"},
      {"heads Spoke class=partOf target=Car", "Car\n"},
      {"heads Spoke class=partOf mask=1 value=Wheel", "Wheel\n"},
      {"heads Spoke class=partOf links", "Spoke partOf is Wheel depth 0\nSpoke partOf is Car depth 1\n", true},
      {"tails Car class=partOf paths", "Wheel partOf is Car depth 0\nSpoke partOf is Wheel depth 0\n", true},
      {"heads Pingu class=movesIn", "Water\n"},
      {"heads Pingu class=movesIn noinherit", ""},
      {"searchlinks Spoke Car class=partOf", "yes\n"},
      {"searchlinks Car Spoke class=partOf", "no\n"},
      {"name Dog ns=German", "Hund\n"},
      {"name Dog ns=INTERNAL", "Dog\n"},
      {"names Dog ns=German", "Hund\n"},
      {"match Robert", "0 Robert\n1 Roberta\n"},
      {"distance Robert Rupert", "4\n"},
      {"match Bert", "0 Bert\n1 BBert\n"},
      {"distance abc bc", "1\n"},
  };
  for (const Case& c : cases) {
    std::string command(c.command);
    command.insert(command.find(' '), " " + model);
    ASSERT_EQ(Shell(Binary("vknet") + " " + command, out), 0) << c.command << ": " << out;
    EXPECT_EQ(c.positions ? WithoutFirstWords(out) : out, c.output) << c.command;
  }
  ASSERT_EQ(Shell(Binary("vknet") + " find " + model + " Hund ns=German", out), 0) << out;
  std::string position = out.substr(0, out.find('\n'));
  ASSERT_EQ(Shell(Binary("vknet") + " name " + model + " 0x" + position, out), 0) << out;
  EXPECT_EQ(out, "Dog\n");
  EXPECT_EQ(Shell(Binary("vknet") + " find " + model + " Hund", out), 1);
  EXPECT_EQ(out, "error -150: Node class not found! (Hund)\n");

  // Value nodes and classification through a script (values by name).
  const std::string session = R"(v = value topInteger 12
name $v
w = value topInteger twelve
name $w
t = value topTime "7-3-2024 9:5:0"
valueof $t
c = classify Dog which hasColour=Brown
name $c
d = classify Dog which hasColour=Brown
name $d
e = classify Dog
name $e
expect -150 value Nowhere 1
)";
  ASSERT_EQ(Shell("printf '%s' '" + session + "' | " + Binary("vknet") + " script " + model + " | grep -v '^[0-9A-F]*$'",
                  out),
            0)
      << out;
  EXPECT_EQ(out,
            "[topInteger: 12]\n[topInteger: ?]\n07-03-2024 09:05:00\n(Dog which < hasColour Brown >)\n"
            "(Dog which < hasColour Brown >)\nDog\nexpected error -150\n");
  ASSERT_EQ(Shell(Binary("vkmodel") + " check " + model, out), 0) << out;
  EXPECT_NE(out.find(": sound"), std::string::npos) << out;
}

}  // namespace

namespace {

// The link search against plain reachability computed from the links by
// an outside script (network/tests/search_oracle.py): random networks of
// transitive, inverse, self-inverse and plain classes with cycles, links
// inherited from kinds, sanctions, and chains of two classes that transit
// each other; heads, tails, targets and the link check.
TEST(ReasoningTool, SearchAgreesWithReachabilityOnRandomNetworks) {
  testing_support::ScratchFolder dir;
#if defined(VARN_SANITIZED)
  const char* seeds = " 1 6";
#else
  const char* seeds = " 1 24";
#endif
  std::string out;
  const int status = Shell(std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/network/tests/search_oracle.py " +
                               Binary("vknet") + " " + dir.Path() + seeds,
                           out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" differing 0\n"), std::string::npos) << out;
}

}  // namespace
