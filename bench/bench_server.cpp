// The server program varn answering "version" queries against redis-server
// answering PING: the same request pattern over TCP on the loopback.
//
// Each client connection sends one request and reads its whole answer
// before the next (the query protocol is strictly request and answer), so
// both servers are measured on round trips: n requests over one
// connection, and n requests spread over 50 connections at once (each
// connection keeping one request in flight, all served by the server's
// one thread). Both servers run as programs of their own; the same client
// loop drives both, TCP_NODELAY on every socket.
//
// The peer in its best form: redis-server with persistence off (no RDB
// snapshots, no append-only file), logging to /dev/null, the RESP form of
// PING that its clients send. Ours: varn -server without its log, a
// request as the inspector sends it:
//   <VARN><Query task="version"></Query></VARN>
//   <VARN><Reply task="version"><Text>6.0.0</Text></Reply></VARN>
//
// Each size runs ours and the peer alternately (which goes first swaps
// every repetition), 7 times; printed are the medians per request and the
// median, minimum and maximum of the paired time ratios ours/peer (below
// 1: we are faster; 2 means half the peer's throughput).
//
// Usage: bench_server [repetitions] (redis-server from PATH; without it
// only our figures are printed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Paired.h"
#include "bench/Programs.h"
#include "platform/Folders.h"

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_server: %s\n", what.c_str());
  std::exit(1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

int Connect(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return s;
}

uint16_t FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    Die("no free port");
  }
  uint16_t port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// One server under test: how to reach it and what it answers.
struct Target {
  uint16_t port = 0;
  std::string request;
  std::string answer;
};

// n round trips spread over the connections, each keeping one request in
// flight; every answer is checked byte for byte.
void RoundTrips(const Target& target, const std::vector<int>& sockets, size_t n) {
  const size_t length = target.answer.size();
  std::vector<char> buffer(length + 1);
  if (sockets.size() == 1) {
    int s = sockets[0];
    for (size_t i = 0; i < n; ++i) {
      if (::send(s, target.request.data(), target.request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(target.request.size())) {
        Die("send");
      }
      size_t got = 0;
      while (got < length) {
        ssize_t r = ::recv(s, buffer.data() + got, length - got, 0);
        if (r <= 0) Die("connection lost");
        got += static_cast<size_t>(r);
      }
      if (std::memcmp(buffer.data(), target.answer.data(), length) != 0) Die("wrong answer");
    }
    return;
  }
  int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<size_t> received(sockets.size(), 0);
  std::vector<std::vector<char>> answers(sockets.size(), std::vector<char>(length));
  size_t sent = 0, done = 0;
  for (size_t i = 0; i < sockets.size() && sent < n; ++i, ++sent) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = i;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, sockets[i], &e);
    if (::send(sockets[i], target.request.data(), target.request.size(), MSG_NOSIGNAL) < 0) Die("send");
  }
  epoll_event events[64];
  while (done < n) {
    int k = ::epoll_wait(epoll, events, 64, 10000);
    if (k <= 0) Die("no answer within 10 s");
    for (int j = 0; j < k; ++j) {
      size_t i = events[j].data.u64;
      ssize_t r = ::recv(sockets[i], answers[i].data() + received[i], length - received[i], 0);
      if (r <= 0) Die("connection lost");
      received[i] += static_cast<size_t>(r);
      if (received[i] < length) continue;
      if (std::memcmp(answers[i].data(), target.answer.data(), length) != 0) Die("wrong answer");
      received[i] = 0;
      ++done;
      if (sent < n) {
        ++sent;
        if (::send(sockets[i], target.request.data(), target.request.size(), MSG_NOSIGNAL) < 0) Die("send");
      }
    }
  }
  ::close(epoll);
}

std::vector<int> Open(const Target& target, size_t connections) {
  std::vector<int> sockets;
  for (size_t i = 0; i < connections; ++i) {
    int s = Connect(target.port);
    if (s < 0) Die("cannot connect");
    sockets.push_back(s);
  }
  return sockets;
}

void Close(std::vector<int>& sockets) {
  for (int s : sockets) ::close(s);
  sockets.clear();
}

// Waits (up to 10 s) until the server answers one request.
bool Answers(const Target& target) {
  for (int i = 0; i < 200; ++i) {
    int s = Connect(target.port);
    if (s >= 0) {
      std::vector<int> one{s};
      RoundTrips(target, one, 1);
      ::close(s);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Our server in a program folder of its own; its port from what it prints.
pid_t StartVarn(const std::string& folder, Target& target) {
  std::string program = platform::ProgramFolder() + "../server/varn";
  if (::access(program.c_str(), X_OK) != 0) Die("no server program at " + program);
  ::mkdir((folder + "/settings").c_str(), 0700);
  ::mkdir((folder + "/run").c_str(), 0700);
  std::ofstream(folder + "/settings/machine.reg") << "[Software\\Fenmoor\\VARN]\n\"Port\"=dword:00000000\n";
  std::string output = folder + "/varn.out";
  pid_t pid = bench::StartProgram({program, "-server"}, output,
                    {"VARN_HOME=" + folder + "/", "VARN_MACHINE_SETTINGS=" + folder + "/settings",
                     "VARN_USER_SETTINGS=" + folder + "/settings", "VARN_RUNTIME_DIR=" + folder + "/run"});
  for (int i = 0; i < 200 && target.port == 0; ++i) {
    std::string text = ReadFile(output);
    size_t at = text.find("VARN listens on ");
    size_t colon = at == std::string::npos ? at : text.find(':', at);
    if (colon != std::string::npos) target.port = static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1));
    if (target.port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (target.port == 0) Die("the server did not start: " + ReadFile(output));
  target.request = "<VARN><Query task=\"version\"></Query></VARN>";
  target.answer = "<VARN><Reply task=\"version\"><Text>6.0.0</Text></Reply></VARN>";
  if (!Answers(target)) Die("the server does not answer");
  return pid;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream parts(path != nullptr ? path : "");
  for (std::string part; std::getline(parts, part, ':');) {
    if (!part.empty() && ::access((part + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

pid_t StartRedis(const std::string& folder, Target& target) {
  target.port = FreePort();
  pid_t pid = bench::StartProgram({"redis-server", "--port", std::to_string(target.port), "--bind", "127.0.0.1", "--save", "",
                     "--appendonly", "no", "--dir", folder, "--logfile", "/dev/null", "--databases", "1"},
                    folder + "/redis.out", {});
  target.request = "*1\r\n$4\r\nPING\r\n";
  target.answer = "+PONG\r\n";
  if (!Answers(target)) Die("redis-server does not answer: " + ReadFile(folder + "/redis.out"));
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char folderTemplate[] = "/tmp/bench_server-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) Die("no temporary folder");
  std::string folder = folderTemplate;

  Target ours, peer;
  pid_t varn = StartVarn(folder, ours);
  bool havePeer = OnPath("redis-server");
  pid_t redis = havePeer ? StartRedis(folder, peer) : -1;
  if (!havePeer) {
    std::printf("redis-server not found: only our figures are printed "
                "(apt-get install redis-server for the peer).\n");
  }

  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "conns", "requests", "ours us/req", "peer us/req", "ratio",
              "min", "max");
  for (size_t connections : {size_t{1}, size_t{50}}) {
    for (size_t n : {size_t{10000}, size_t{100000}}) {
      std::vector<int> a = Open(ours, connections);
      std::vector<int> b = havePeer ? Open(peer, connections) : std::vector<int>{};
      auto runOurs = [&] { RoundTrips(ours, a, n); };
      auto runPeer = [&] { RoundTrips(peer, b, n); };
      std::string name = std::to_string(connections);
      if (havePeer) {
        bench::Compare(name.c_str(), n, repetitions, runOurs, runPeer, 1e6);
      } else {
        runOurs();  // warm up once
        std::vector<double> times;
        for (int r = 0; r < repetitions; ++r) times.push_back(bench::Seconds(runOurs));
        std::printf("%-10s %9zu %12.1f %12s %8s %8s %8s\n", name.c_str(), n,
                    bench::Median(times) * 1e6 / static_cast<double>(n), "-", "-", "-", "-");
        std::fflush(stdout);
      }
      Close(a);
      Close(b);
    }
  }
  Stop(varn);
  Stop(redis);
  std::string clean = "rm -rf '" + folder + "'";
  if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "bench_server: %s left behind\n", folder.c_str());
  return 0;
}
