// Tasks that change models, checked from outside: a compiled module runs
// against a fresh model, the model is closed, and its file is read back
// through the model file tool (its checker, and its record dump turned into
// links named by their parts).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/Shell.h"
#include "vm/tests/VmTestSupport.h"

namespace updtest {

using testing_support::Shell;

inline std::string Tool(const char* name) { return std::string(VARN_BINARY_DIR) + "/tools/" + name; }

// A model file as the model file tool shows it.
struct Dump {
  std::set<std::string> links;             // "tail class qualifier head" ("-" for no qualifier)
  std::set<std::string> cloaked;           // the same, for links with a cloak node
  std::map<std::string, uint32_t> flags;   // of every named node
  std::map<std::string, std::string> classOf;  // the name of its class word's node
  std::map<std::string, int> names;        // how many nodes bear each plain name
  bool Has(const std::string& link) const { return links.count(link) != 0; }
};

inline uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }

// The words after a label: "flags 1F class 0 ..." gives the value of each.
inline std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  std::string key, value;
  while (in >> key >> value) {
    if (!value.empty() && value.back() == ':') value.pop_back();
    fields[key] = value;
  }
  return fields;
}

// Checks the file with the tool's checker and reads its records.
inline Dump ReadDump(const std::string& path) {
  Dump dump;
  std::string out;
  EXPECT_EQ(Shell(Tool("vkmodel") + " check '" + path + "'", out), 0) << out;
  EXPECT_EQ(Shell(Tool("vkmodel") + " dump '" + path + "'", out), 0) << out;
  struct Node {
    uint32_t flags = 0, classWord = 0;
  };
  std::map<uint32_t, Node> nodes;
  std::map<uint32_t, std::string> names;
  std::vector<std::map<std::string, std::string>> links;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("node ", 0) == 0) {
      std::map<std::string, std::string> f = Fields(line);
      nodes[Hex(f["node"])] = Node{Hex(f["flags"]), Hex(f["class"])};
    } else if (line.rfind("link ", 0) == 0) {
      links.push_back(Fields(line));
    } else if (line.rfind("  text ", 0) == 0) {
      const size_t quote = line.find('"');
      std::map<std::string, std::string> f = Fields(line.substr(0, quote));
      if (f["language"] != "0" || quote == std::string::npos) continue;
      std::string text;
      for (size_t i = quote + 1; i + 1 < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        text += line[i];
      }
      names.emplace(Hex(f["node"]), text);
    }
  }
  auto name = [&](uint32_t node) {
    if (node == 0) return std::string("-");
    auto it = names.find(node);
    if (it != names.end()) return it->second;
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%X", node);
    return std::string(hex);
  };
  for (const auto& [node, n] : nodes) {
    auto it = names.find(node);
    if (it == names.end()) continue;
    dump.flags[it->second] = n.flags;
    dump.classOf[it->second] = n.classWord != 0 && nodes.count(n.classWord) ? name(n.classWord) : "";
    ++dump.names[it->second];
  }
  for (auto& f : links) {
    const uint32_t flags = Hex(f["flags"]);
    uint32_t linkClass = Hex(f["class"]);
    const bool cloaked = (flags & 0x40000000) != 0;
    if (cloaked) linkClass = nodes[linkClass].classWord;
    const std::string text =
        name(Hex(f["tail"])) + " " + name(linkClass) + " " + name(Hex(f["qualifier"])) + " " + name(Hex(f["head"]));
    dump.links.insert(text);
    if (cloaked) dump.cloaked.insert(text);
  }
  return dump;
}

// The machine with a fresh model m.vdb in the client's Models folder; a
// task's first parameter is that model.
class Updates : public vmtest::Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    model = UsedModel("m.vdb");
  }
  std::string Path(const std::string& file = "m.vdb") { return dir / ("Models/" + file); }
  Arg Model(VKmodel::Handle m = 0) { return Arg{NList::kModel, "", IdOf(m != 0 ? m : model, 0)}; }
  // Installs the module (unloading every module first) and runs the task
  // with the model as its first argument.
  std::vector<std::string> Run(const std::string& source, const std::string& task = "T",
                               std::vector<Arg> more = {}) {
    VMexec::ReloadModules();
    Install(source);
    return Again(task, more);
  }
  // Runs a task of the installed module again.
  std::vector<std::string> Again(const std::string& task = "T", std::vector<Arg> more = {}) {
    Basics::ClearError();
    more.insert(more.begin(), Model());
    return RunTask("M", task, more);
  }
  // Every model closed and the Models folder emptied; a new m.vdb.
  void FreshModel() {
    VKmodel::CloseAll();
    client.opened.clear();
    Basics::ClearError();
    std::filesystem::remove_all(dir / "Models");
    std::filesystem::create_directories(dir / "Models");
    model = UsedModel("m.vdb");
  }
  // Every model closed (written back), then the file read back.
  Dump Closed(const std::string& file = "m.vdb") {
    VKmodel::CloseAll();
    client.opened.clear();
    model = 0;
    return ReadDump(Path(file));
  }
  VKmodel::Handle model = 0;
};

// A module M whose client task T takes @db and the given parameters, with
// its local variables and statements; further tasks follow it.
inline std::string Module(const std::string& parameters, const std::string& statements,
                          const std::string& defines = "", const std::string& more = "") {
  return "MODULE M;\nCLIENT TASK T @db " + parameters + ";\n" + defines + "BEGIN\n" + statements + "\nEND T;\n" +
         more + "END M\n";
}

}  // namespace updtest
