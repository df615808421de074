// A scripted stand-in for the server on a loopback port, for what the real
// server cannot show: a connection that goes down in the middle of the
// login, and module tasks answered from a table. It serves one connection
// at a time on its own thread; each request document (up to "</VARN>",
// plain) is handed to the answer procedure, whose text is sent back as it
// is; the text "close" closes the connection instead.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace delver_test {

class FakeServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  explicit FakeServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = platform::ListenTcp(platform::kLoopbackAddress, 0);
    platform::LocalPort(listener_, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    platform::CloseSocket(listener_);
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // The answers of the documents every client sends first.
  static std::string Usual(const std::string& request) {
    if (request.find("<Client>") != std::string::npos || request.find("<NameSpace>") == 6) return "OK";
    if (request.find("task=\"special\"") != std::string::npos) return "<VARN><Reply result=\"0\"></Reply></VARN>";
    if (request.find("<Project>") != std::string::npos) return "<VARN><Project result=\"0\"></Project></VARN>";
    return "";
  }

 private:
  void Serve() {
    while (!stop_) {
      if (platform::WaitReadable(listener_, platform::DeadlineAfter(20)) != platform::WaitResult::kReady) continue;
      uint32_t address = 0;
      uint16_t port = 0;
      int socket = platform::AcceptTcp(listener_, address, port);
      if (socket < 0) continue;
      ServeOne(socket);
      platform::CloseSocket(socket);
    }
  }

  void ServeOne(int socket) {
    std::string pending;
    char buffer[4096];
    while (!stop_) {
      if (platform::WaitReadable(socket, platform::DeadlineAfter(20)) != platform::WaitResult::kReady) continue;
      long n = platform::ReceiveSome(socket, buffer, sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find("</VARN>")) != std::string::npos) {
        std::string request = pending.substr(0, end + 7);
        // The padding after the document (whole blocks of 8 bytes).
        size_t next = pending.find("<VARN>", end + 7);
        pending.erase(0, next == std::string::npos ? pending.size() : next);
        size_t start = request.find("<VARN>");
        if (start != std::string::npos) request.erase(0, start);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(request);
        }
        std::string reply = answer_(request);
        if (reply == "close") return;
        platform::SendAll(socket, reply.data(), reply.size(), platform::DeadlineAfter(5000));
      }
    }
  }

  Answer answer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace delver_test
