// The inspector's browser against a bare client on the same server: a
// model of 100,000 nodes opened in a browser (openModel, the name spaces,
// topNode found, its parents and children listed, the model closed again),
// and a class with 1,000 or 10,000 children expanded in the tree list. The
// bare client sends the same request documents over its own connection and
// reads each answer to its end without taking its items apart; ours reads
// every item into the reply list, makes node records and tree-list items
// with their duplicate marks and line masks (and, for the expansion,
// collapses the item again).
//
// Usage: bench_delver [repetitions]   (default 7; pairs alternate order)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Paired.h"
#include "bench/Programs.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/Task.h"
#include "platform/Folders.h"
#include "platform/Socket.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_delver: %s\n", what.c_str());
  std::exit(1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Run(const std::vector<std::string>& argv, const std::string& output) {
  pid_t pid = bench::StartProgram(argv, output);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(argv[0] + " failed: " + ReadFile(output));
}

// The model: "Mid" with 1,000 children, "Big" with 10,000, and nine more
// classes with the rest of the 100,000 nodes.
void MakeModel(const std::string& tools, const std::string& folder) {
  std::ofstream script(folder + "/big.vknet");
  script << "class Big\n";
  for (int i = 0; i < 10000; ++i) script << "class B" << i << " Big\n";
  script << "class Mid\n";
  for (int i = 0; i < 1000; ++i) script << "class M" << i << " Mid\n";
  for (int g = 0; g < 9; ++g) {
    script << "class G" << g << "\n";
    for (int i = 0; i < (g < 8 ? 9888 : 9887); ++i) script << "class G" << g << "_" << i << " G" << g << "\n";
  }
  script.close();
  Run({tools + "vknet", "create", folder + "/Models/Big.vdb"}, folder + "/vknet.out");
  Run({tools + "vknet", "script", folder + "/Models/Big.vdb", folder + "/big.vknet"}, folder + "/vknet.out");
}

// The server in a program folder of its own with the knowledge modules.
pid_t StartServer(const std::string& build, const std::string& folder, uint16_t& port) {
  for (const char* sub : {"Models", "System", "settings", "run", "Archives"}) fs::create_directories(folder + "/" + sub);
  fs::permissions(folder + "/run", fs::perms::owner_all, fs::perm_options::replace);
  if (!fs::exists(build + "modules/System/System.vvm")) Die("the knowledge modules are not built");
  for (const auto& entry : fs::directory_iterator(build + "modules/System")) {
    fs::copy_file(entry.path(), folder + "/System/" + entry.path().filename().string());
  }
  std::ofstream(folder + "/projects.xml")
      << "<?xml version=\"1.0\"?>\n<Projects>\n\t<Project>\n\t\t<Name>Open</Name>\n\t\t<Home>.\\</Home>\n"
         "\t\t<Users><User name=\"writer\"></User></Users>\n\t</Project>\n</Projects>\n";
  std::ofstream(folder + "/settings/machine.reg")
      << "[Software\\Fenmoor\\VARN]\n\"Port\"=dword:00000000\n\"Home\"=\"" << folder << "/\"\n";
  ::setenv("VARN_HOME", (folder + "/").c_str(), 1);
  ::setenv("VARN_MACHINE_SETTINGS", (folder + "/settings").c_str(), 1);
  ::setenv("VARN_USER_SETTINGS", (folder + "/settings").c_str(), 1);
  ::setenv("VARN_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  std::string output = folder + "/varn.out";
  pid_t pid = bench::StartProgram({build + "server/varn", "-server"}, output);
  port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::string text = ReadFile(output);
    size_t at = text.find("VARN listens on ");
    size_t colon = at == std::string::npos ? at : text.find(':', at);
    if (colon != std::string::npos) port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port == 0) Die("the server did not start: " + ReadFile(output));
  return pid;
}

// ---- the bare client ----

class Bare {
 public:
  explicit Bare(uint16_t port) {
    socket_ = platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000));
    if (socket_ < 0) Die("the bare client cannot connect");
    Ask("<VARN><Client>bench</Client><User>writer</User><NameSpace>INTERNAL</NameSpace></VARN>");
    Ask("<VARN><Project>Open</Project></VARN>");
  }
  ~Bare() { platform::CloseSocket(socket_); }

  // One document out (padded to whole blocks of 8 bytes, as every client
  // sends), its answer read to its end.
  const std::string& Ask(std::string document) {
    size_t pad = (8 - document.size() % 8) % 8;
    document.append(pad, '\0');
    if (!platform::SendAll(socket_, document.data(), document.size(), platform::DeadlineAfter(30000))) Die("send");
    reply_.clear();
    char buffer[65536];
    for (;;) {
      size_t start = reply_.find_first_of("<O");
      if (start != std::string::npos && reply_.compare(start, 2, "OK") == 0) break;
      if (reply_.find("</VARN>") != std::string::npos) break;
      if (platform::WaitReadable(socket_, platform::DeadlineAfter(30000)) != platform::WaitResult::kReady) Die("wait");
      long n = platform::ReceiveSome(socket_, buffer, sizeof buffer);
      if (n <= 0) Die("the server closed the bare client's connection");
      reply_.append(buffer, static_cast<size_t>(n));
    }
    return reply_;
  }

  // The identifier of the first element holding the text.
  static std::string IdOf(const std::string& reply, const std::string& text) {
    size_t at = text.empty() ? reply.find(" id=\"") : reply.find(">" + text + "</");
    if (at == std::string::npos) Die("no item " + text + " in " + reply.substr(0, 200));
    size_t id = text.empty() ? at : reply.rfind(" id=\"", at);
    size_t end = reply.find('"', id + 5);
    return reply.substr(id + 5, end - id - 5);
  }

 private:
  int socket_ = -1;
  std::string reply_;
};

std::string Document(const std::string& module, const std::string& task, const std::string& parameters) {
  return "<VARN><Query module=\"" + module + "\" task=\"" + task + "\">" + parameters + "</Query></VARN>";
}

struct BareModel {
  std::string model, top;
};

BareModel BareOpen(Bare& bare) {
  BareModel m;
  m.model = Bare::IdOf(bare.Ask(Document("System", "openModel", "<Text>Big.vdb</Text>")), "");
  std::string model = "<Model id=\"" + m.model + "\"></Model>";
  bare.Ask(Document("NameSpace", "get", model));
  m.top = Bare::IdOf(bare.Ask("<VARN><Query task=\"findNode\">" + model +
                              "<Node>NODE</Node><Text>topNode</Text><Text>INTERNAL</Text><Text>1</Text></Query></VARN>"),
                     "topNode");
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::string build = platform::ProgramFolder() + "../";
  char folderTemplate[] = "/tmp/bench_delver-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) Die("no temporary folder");
  std::string folder = folderTemplate;
  fs::create_directories(folder + "/Models");
  MakeModel(build + "tools/", folder);
  uint16_t port = 0;
  pid_t server = StartServer(build, folder, port);

  // Ours: the inspector's client, logged in like the program.
  std::string host = "127.0.0.1:" + std::to_string(port);
  if (!Connection::Open(host, false) || !Connection::Login("INTERNAL", "writer", "Delver") ||
      !Connection::SelectProject("Open")) {
    Die("the inspector cannot log in");
  }
  Bare bare(port);

  std::printf("%-12s %9s %12s %12s %8s %8s %8s\n", "work", "items", "ours us/it", "bare us/it", "ratio", "min",
              "max");

  // Opening: the model in a browser around topNode, closed again.
  auto oursOpen = [] {
    NodeQuery::ModelRef model;
    if (!NodeQuery::OpenModel("Big.vdb", model)) Die("openModel");
    BrowserRec* browser = BrowserOpen::Open(model);
    if (browser == nullptr || V3list::Count(browser->list) < 2) Die("no browser");
    BrowserOpen::Close(browser);
  };
  auto bareOpen = [&bare] {
    BareModel m = BareOpen(bare);
    std::string model = "<Model id=\"" + m.model + "\"></Model>";
    std::string top = "<Node id=\"" + m.top + "\"></Node>";
    bare.Ask(Document("System", "supers", model + top));
    bare.Ask(Document("System", "subs", model + top));
    bare.Ask(Document("System", "closeModel", model));
  };
  bench::Compare("open 100k", 1, repetitions, oursOpen, bareOpen, 1e6);  // the model's nodes

  // Expanding a class of n children in an open model (ours collapses it
  // again after each expansion).
  NodeQuery::ModelRef model;
  if (!NodeQuery::OpenModel("Big.vdb", model)) Die("openModel");
  BrowserRec* browser = BrowserOpen::Open(model);
  // The classes stand below topNodeClass: the browser is centred there.
  Delver::NodeItem classes;
  classes.id = Basics::kNilId;
  classes.name = "topNodeClass";
  if (browser == nullptr || !V3browser::ShowNode(*browser, classes, false)) Die("no topNodeClass");
  BareModel m = BareOpen(bare);
  std::string bareModel = "<Model id=\"" + m.model + "\"></Model>";
  std::string classId = Bare::IdOf(
      bare.Ask("<VARN><Query task=\"findNode\">" + bareModel +
               "<Node>NODE</Node><Text>topNodeClass</Text><Text>INTERNAL</Text><Text>1</Text></Query></VARN>"),
      "topNodeClass");
  std::string topChildren = bare.Ask(Document("System", "subs", bareModel + "<Node id=\"" + classId + "\"></Node>"));
  for (auto [name, n] : {std::pair<std::string, size_t>{"Mid", 1000}, {"Big", 10000}}) {
    int32_t index = -1;
    for (int32_t i = 0; i < V3list::Count(browser->list); ++i) {
      if (browser->list.items[static_cast<size_t>(i)].node.name == name) index = i;
    }
    if (index < 0) Die("no item " + name);
    auto oursExpand = [browser, index, n] {
      browser->list.selected = index;
      if (!V3list::ExpandOne(browser->list) || static_cast<size_t>(V3list::Count(browser->list)) < n) Die("expand");
      V3list::Collapse(browser->list);
    };
    std::string request =
        Document("System", "subs", bareModel + "<Node id=\"" + Bare::IdOf(topChildren, name) + "\"></Node>");
    auto bareExpand = [&bare, &request] { bare.Ask(request); };
    bench::Compare(("expand " + name).c_str(), n, repetitions, oursExpand, bareExpand, 1e6);
  }
  BrowserOpen::Close(browser);
  bare.Ask(Document("System", "closeModel", bareModel));

  Connection::Disconnect();
  ::kill(server, SIGTERM);
  int status = 0;
  ::waitpid(server, &status, 0);
  fs::remove_all(folder);
  return 0;
}
