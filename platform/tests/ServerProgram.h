// Test helper: the server program (build/server/varn) run as a child
// process in a folder of the test's own, and the wait until it listens.
// The child takes this process's environment (VARN_HOME and the settings
// folders the test has set), reads nothing and writes its output to
// "server.out" in the folder; the port is the one it says it listens on.
#pragma once

#include <signal.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/tests/ScratchFolder.h"

namespace testing_support {

// The port the server's output says it listens on; false while it has not
// said so.
inline bool ListeningPort(const std::string& output, uint16_t& port) {
  static const std::regex listens("VARN listens on [0-9.]+:([0-9]+)");
  std::smatch m;
  if (!std::regex_search(output, m, listens)) return false;
  port = static_cast<uint16_t>(std::stoi(m[1]));
  return true;
}

class ServerProgram {
 public:
  ServerProgram() = default;
  ~ServerProgram() { Stop(); }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  // Starts it in folder with the switches; true once it said where it
  // listens, false when it could not start or said nothing within 30 s.
  bool Start(const std::string& folder, const std::vector<std::string>& switches = {"-server", "-log"}) {
    Stop();
    folder_ = folder;
    std::string varn = std::string(VARN_BINARY_DIR) + "/server/varn";
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" < /dev/null > server.out 2>&1", varn};
    argv.insert(argv.end(), switches.begin(), switches.end());
    platform::SpawnOptions options;
    options.folder = folder;
    int error = 0;
    if (!platform::Spawn("/bin/sh", argv, options, pid_, error)) {
      pid_ = -1;
      return false;
    }
    for (platform::Deadline end = platform::DeadlineAfter(30000); platform::MillisecondsLeft(end) > 0;) {
      if (ListeningPort(Output(), port_)) return true;
      platform::SleepMilliseconds(20);
    }
    return false;
  }

  // SIGTERM and the wait for its end; its exit code (128 + the signal's
  // number when a signal ended it; -1 when none ran).
  int Stop() {
    if (pid_ < 0) return -1;
    ::kill(pid_, SIGTERM);
    int code = -1;
    platform::WaitChild(pid_, code);
    pid_ = -1;
    return code;
  }

  uint16_t Port() const { return port_; }
  // The host text of the server for a client ("127.0.0.1:port").
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  // What it wrote so far.
  std::string Output() const { return ReadFile(folder_ + "/server.out"); }

 private:
  int pid_ = -1;
  uint16_t port_ = 0;
  std::string folder_;
};

// One connection of the query protocol to a server, used from one thread.
class QueryConnection {
 public:
  explicit QueryConnection(uint16_t port)
      : fd_(platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(10000))) {}
  ~QueryConnection() { Close(); }
  QueryConnection(const QueryConnection&) = delete;
  QueryConnection& operator=(const QueryConnection&) = delete;
  bool Ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) platform::CloseSocket(fd_);
    fd_ = -1;
  }
  // Sends one request (padded with zeros to a multiple of 8 bytes) and
  // reads its answer; "" when none came within a minute.
  std::string Exchange(const std::string& body) {
    if (fd_ < 0) return "";
    std::string data = "<VARN>" + body + "</VARN>";
    data.append((8 - data.size() % 8) % 8, '\0');
    platform::Deadline end = platform::DeadlineAfter(60000);
    if (!platform::SendAll(fd_, data.data(), data.size(), end)) return "";
    std::string answer;
    while (!(answer.rfind("OK", 0) == 0 || answer.find("</VARN>") != std::string::npos)) {
      if (platform::WaitReadable(fd_, end) != platform::WaitResult::kReady) return "";
      char piece[4096];
      long n = platform::ReceiveSome(fd_, piece, sizeof piece);
      if (n == platform::kWouldBlock) continue;
      if (n <= 0) return "";
      answer.append(piece, static_cast<size_t>(n));
    }
    return answer;
  }

 private:
  int fd_;
};

}  // namespace testing_support
