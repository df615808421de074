// The session transport against OpenSSL's Blowfish and against bare sockets.
//
// 1. An encrypted answer of 64 KiB, 256 KiB and 1 MiB: ours writes it as a
//    server does (Node items written through an answer list into a collected
//    Reply, escaped, flushed in 4096-byte pieces, padded, encrypted, sent over
//    a local socket pair) while a second thread receives it with the stream
//    reader and decrypts it. The peer is OpenSSL's Blowfish ECB (libcrypto,
//    in process: its best form) encrypting and decrypting the same bytes,
//    which leaves out everything else ours does. `openssl enc -bf-ecb` as a
//    program is timed too, with its start-up cost shown apart.
// 2. The round trip of a tiny request over loopback TCP: ours sends it with
//    Session::SendText, the server thread reads it with VKxml::ServeRequest
//    and answers through the session, the client reads the answer with the
//    stream reader; the peer sends and receives the same bytes with plain
//    send and recv calls over the same kind of connection.
//
// Ours and the peer alternate (ours first in even repetitions, the peer
// first in odd ones, after a warm-up of each); each pair of runs gives a
// ratio; printed are the median ratio and its spread (min, max) over the
// repetitions. Ours runs its sender and receiver on two threads, as a
// server and its client do, so for the answers the ratio of processor time
// (both threads) is printed too: that one counts all the work ours does
// against the peer's.
//
// Usage: bench_wire [repetitions]
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/Harness.h"
#include "foundation/Basics.h"
#include "foundation/Crypto.h"
#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/XmlStream.h"
#include "platform/Socket.h"
#include "server/VKxml.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kKeyText = "0000ABCD0000ABCD0000ABCD";

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Processor seconds of the whole program (all threads).
double ProcessorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_wire: %s failed\n", what);
  std::exit(1);
}

struct Spread {
  double median, min, max;
};

Spread Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

Crypto::NumberHolder KeyNumber() {
  Crypto::NumberHolder key(Crypto::NewNumber(4));
  if (!Crypto::NumberFromHex(key.get(), kKeyText)) Die("key");
  return key;
}

// ---- 1. A large encrypted answer ------------------------------------------------------------

// Receives an encrypted answer until the sender closes; answers the bytes
// decrypted.
size_t ReceiveAnswer(int socket) {
  SessionRec* client = Session::Create(socket, "", false);
  Session::InstallKey(client, KeyNumber().get());
  XmlStreamRec* stream = new XmlStreamRec;
  XmlStream::Reset(*stream, client, nullptr);
  XmlStream::StartDecrypting(*stream);
  size_t total = 0;
  unsigned sum = 0;
  for (;;) {
    XmlStream::Receive r = XmlStream::ReceiveBlock(*stream, platform::DeadlineAfter(10000));
    if (r != XmlStream::Receive::kData) break;
    XmlStream::DecryptBlocks(*stream);
    total += stream->filled;
    sum += stream->buffer[0];
  }
  if (sum == 1) std::printf(" ");  // keeps the reads
  delete stream;
  Session::Close(client);
  return total;
}

// Writes an answer of about `bytes` bytes as the server does; answers its
// plaintext for the peer when asked.
size_t WriteAnswer(size_t bytes, std::string* plaintext) {
  int a, b;
  if (!platform::SocketPair(a, b)) Die("socket pair");
  size_t received = 0;
  std::thread reader([&] { received = ReceiveAnswer(b); });
  SessionRec* session = Session::Create(a, "", false);
  Session::InstallKey(session, KeyNumber().get());
  Session::UpdateEncrypted(session);
  Text::Holder name(Text::FromString("A node name of some length, as models hold them: 0123456789abcdefghij"));
  Session::BeginAnswer(session);
  Session::SetQueryNames("Bench", "answer", session);
  Session::BeginReply(session);
  NListRec* answer = NList::CreateAnswer(session);
  int32_t i = 0;
  while (session->collected.size() < bytes) NList::Add(answer, name.get(), Ident{1, i++}, 0x11, NList::kNode, false);
  if (plaintext != nullptr) *plaintext = "<VARN><Reply module=\"Bench\" task=\"answer\">" + session->collected + "</Reply></VARN>";
  Session::CommitReply(0, "", true, session);
  Session::EndAnswer(session);
  Session::SendAnswer(session);
  uint64_t sent = session->flushed;
  platform::ShutdownSending(a);
  reader.join();
  NList::Dispose(answer);
  Session::Close(session);
  if (received != sent) Die("answer transfer");
  return received;
}

EVP_CIPHER* PeerCipher() {
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  if (cipher == nullptr) Die("OpenSSL's Blowfish (legacy provider)");
  return cipher;
}

// OpenSSL encrypts the padded plaintext and decrypts it again.
void PeerAnswer(EVP_CIPHER* cipher, const std::string& plaintext, std::vector<unsigned char>& a,
                std::vector<unsigned char>& b) {
  static const unsigned char key[16] = {'0', '0', '0', '0', 'A', 'B', 'C', 'D', '0', '0', '0', '0', 'A', 'B', 'C', 'D'};
  size_t n = (plaintext.size() + 7) & ~size_t{7};
  a.assign(n, 0);
  std::memcpy(a.data(), plaintext.data(), plaintext.size());
  b.resize(n);
  for (int encrypt : {1, 0}) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int out = 0;
    if (EVP_CipherInit_ex2(context, cipher, key, nullptr, encrypt, nullptr) != 1) Die("EVP_CipherInit_ex2");
    EVP_CIPHER_CTX_set_padding(context, 0);
    if (EVP_CipherUpdate(context, b.data(), &out, a.data(), static_cast<int>(n)) != 1) Die("EVP_CipherUpdate");
    EVP_CIPHER_CTX_free(context);
    a.swap(b);
  }
  if (std::memcmp(a.data(), plaintext.data(), plaintext.size()) != 0) Die("OpenSSL round trip");
}

double RunCommand(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

void LargeAnswers(int repetitions) {
  EVP_CIPHER* cipher = PeerCipher();
  std::printf("%-26s %9s %9s %22s %22s %10s\n", "encrypted answer", "ours ms", "peer ms", "ratio median (min-max)",
              "cpu ratio (min-max)", "ours ns/B");
  std::string oneMegabyte;
  for (size_t bytes : {size_t{64} << 10, size_t{256} << 10, size_t{1} << 20}) {
    std::string plaintext;
    WriteAnswer(bytes, &plaintext);  // warm-up, and the peer's bytes
    std::vector<unsigned char> a, b;
    int inner = static_cast<int>(std::max<size_t>(1, (8u << 20) / bytes));
    std::vector<double> ratios, cpuRatios, ours, peers;
    for (int r = 0; r < repetitions; ++r) {
      double o = 0, oCpu = 0, p = 0, pCpu = 0;
      auto runOurs = [&] {
        auto start = Clock::now();
        double cpu = ProcessorSeconds();
        for (int i = 0; i < inner; ++i) WriteAnswer(bytes, nullptr);
        o = Seconds(start) / inner;
        oCpu = ProcessorSeconds() - cpu;
      };
      auto runPeer = [&] {
        auto start = Clock::now();
        double cpu = ProcessorSeconds();
        for (int i = 0; i < inner; ++i) PeerAnswer(cipher, plaintext, a, b);
        p = Seconds(start) / inner;
        pCpu = ProcessorSeconds() - cpu;
      };
      if (r == 0) runPeer();  // the peer's warm-up (ours had its own above)
      // Which side goes first swaps every repetition.
      if (r % 2 == 0) {
        runOurs();
        runPeer();
      } else {
        runPeer();
        runOurs();
      }
      ours.push_back(o);
      peers.push_back(p);
      ratios.push_back(o / p);
      cpuRatios.push_back(oCpu / pCpu);
    }
    Spread s = Summarise(ratios), c = Summarise(cpuRatios);
    std::printf("%-26s %9.3f %9.3f %8.2f (%.2f-%.2f) %11.2f (%.2f-%.2f) %10.2f\n",
                ("Node items, " + std::to_string(bytes >> 10) + " KiB").c_str(), Summarise(ours).median * 1e3,
                Summarise(peers).median * 1e3, s.median, s.min, s.max, c.median, c.min, c.max,
                Summarise(ours).median * 1e9 / plaintext.size());
    bench::TableRow("wire node items / libcrypto", bytes, Summarise(ours).median / static_cast<double>(bytes),
                    Summarise(peers).median / static_cast<double>(bytes), {s.median, s.min, s.max});
    if (bytes == size_t{1} << 20) oneMegabyte = plaintext;
  }
  EVP_CIPHER_free(cipher);

  // `openssl enc` as a program on the same 1 MiB: encrypt, then decrypt.
  char folder[] = "/tmp/varn-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) Die("mkdtemp");
  std::string dir = folder;
  oneMegabyte.append((8 - oneMegabyte.size() % 8) % 8, '\0');
  if (FILE* f = std::fopen((dir + "/plain").c_str(), "wb")) {
    std::fwrite(oneMegabyte.data(), 1, oneMegabyte.size(), f);
    std::fclose(f);
  }
  std::fclose(std::fopen((dir + "/empty").c_str(), "wb"));
  std::string enc = "openssl enc -provider legacy -provider default -bf-ecb -nopad -K 30303030414243443030303041424344 ";
  std::vector<double> whole, startup;
  for (int r = 0; r < repetitions; ++r) {
    double t = RunCommand(enc + "-in " + dir + "/plain -out " + dir + "/cipher") +
               RunCommand(enc + "-d -in " + dir + "/cipher -out " + dir + "/back");
    double s = RunCommand(enc + "-in " + dir + "/empty -out " + dir + "/e2") * 2;
    whole.push_back(t);
    startup.push_back(s);
  }
  std::printf("%-26s %9s %9.3f   (of which start-up %.3f ms)\n", "openssl enc program, 1 MiB", "",
              Summarise(whole).median * 1e3, Summarise(startup).median * 1e3);
  std::system(("rm -rf " + dir).c_str());
}

// ---- 2. Round trip of a tiny request --------------------------------------------------------

int32_t Version(NListRec* answer, NListRec*, std::string_view, std::string_view, ClientRecord*) {
  Text::Holder text(Text::FromString("6.0.0"));
  NList::Add(answer, text.get(), Basics::kZeroId, 0, NList::kText, false);
  return 0;
}

const std::string kRequest = "<VARN><Query task=\"version\"></Query></VARN>";
const std::string kAnswer = "<VARN><Reply task=\"version\"><Text>6.0.0</Text></Reply></VARN>";

struct Connection {
  Connection() {
    int listener = platform::ListenTcp(platform::kLoopbackAddress, 0);
    uint16_t port = 0;
    if (listener < 0 || !platform::LocalPort(listener, port)) Die("listen");
    client = platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000));
    uint32_t address;
    uint16_t peer;
    if (platform::WaitReadable(listener, platform::DeadlineAfter(5000)) != platform::WaitResult::kReady) Die("accept");
    server = platform::AcceptTcp(listener, address, peer);
    platform::CloseSocket(listener);
    if (client < 0 || server < 0) Die("connect");
  }
  int client = -1, server = -1;
};

double OursRoundTrips(int n, bool encrypted) {
  Connection c;
  SessionRec* serverSession = Session::Create(c.server, "", false);
  SessionRec* clientSession = Session::Create(c.client, "localhost", false);
  if (encrypted) {
    Session::InstallKey(serverSession, KeyNumber().get());
    Session::UpdateEncrypted(serverSession);
    Session::InstallKey(clientSession, KeyNumber().get());
  }
  std::thread server([&] {
    while (platform::WaitReadable(c.server, platform::DeadlineAfter(10000)) == platform::WaitResult::kReady &&
           VKxml::ServeRequest(nullptr, serverSession)) {
    }
  });
  Text::Holder request(Text::FromString(kRequest));
  auto* stream = new XmlStreamRec;
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (!Session::SendText(request.get(), clientSession)) Die("SendText");
    XmlStream::Reset(*stream, clientSession, nullptr);
    XmlStream::StartDecrypting(*stream);
    std::string got;
    while (got.find("</VARN>") == std::string::npos) {
      if (XmlStream::ReceiveBlock(*stream, platform::DeadlineAfter(10000)) != XmlStream::Receive::kData) Die("answer");
      XmlStream::DecryptBlocks(*stream);
      got.append(reinterpret_cast<char*>(stream->buffer), stream->filled);
    }
    if (got.compare(0, kAnswer.size(), kAnswer) != 0) Die("answer bytes");
  }
  double seconds = Seconds(start) / n;
  delete stream;
  Session::Close(clientSession);
  server.join();
  Session::Close(serverSession);
  return seconds;
}

double PeerRoundTrips(int n) {
  Connection c;
  std::string request = kRequest + std::string((8 - kRequest.size() % 8) % 8, '\0');
  std::thread server([&] {
    std::vector<char> buffer(4096);
    for (;;) {
      size_t got = 0;
      while (got < request.size()) {
        if (platform::WaitReadable(c.server, platform::DeadlineAfter(10000)) != platform::WaitResult::kReady) return;
        long k = platform::ReceiveSome(c.server, buffer.data() + got, buffer.size() - got);
        if (k == 0 || k == -1) return;
        if (k > 0) got += static_cast<size_t>(k);
      }
      if (!platform::SendAll(c.server, kAnswer.data(), kAnswer.size(), platform::DeadlineAfter(10000))) return;
    }
  });
  std::vector<char> buffer(4096);
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (!platform::SendAll(c.client, request.data(), request.size(), platform::DeadlineAfter(10000))) Die("send");
    size_t got = 0;
    while (got < kAnswer.size()) {
      if (platform::WaitReadable(c.client, platform::DeadlineAfter(10000)) != platform::WaitResult::kReady) Die("wait");
      long k = platform::ReceiveSome(c.client, buffer.data() + got, buffer.size() - got);
      if (k > 0) got += static_cast<size_t>(k);
    }
  }
  double seconds = Seconds(start) / n;
  platform::CloseSocket(c.client);
  server.join();
  platform::CloseSocket(c.server);
  return seconds;
}

void RoundTrips(int repetitions) {
  VKxml::Handlers handlers;
  handlers.dispatch = Version;
  VKxml::Install(handlers);
  std::printf("\n%-34s %10s %10s %22s\n", "tiny request round trip", "ours us", "peer us", "ratio median (min-max)");
  for (bool encrypted : {false, true}) {
    constexpr int kTrips = 4000;
    OursRoundTrips(200, encrypted);
    PeerRoundTrips(200);
    std::vector<double> ratios, ours, peers;
    for (int r = 0; r < repetitions; ++r) {
      double o, p;
      if (r % 2 == 0) {
        o = OursRoundTrips(kTrips, encrypted);
        p = PeerRoundTrips(kTrips);
      } else {
        p = PeerRoundTrips(kTrips);
        o = OursRoundTrips(kTrips, encrypted);
      }
      ours.push_back(o);
      peers.push_back(p);
      ratios.push_back(o / p);
    }
    Spread s = Summarise(ratios);
    std::printf("%-34s %10.2f %10.2f %8.2f (%.2f-%.2f)\n", encrypted ? "loopback TCP, encrypted" : "loopback TCP, plain",
                Summarise(ours).median * 1e6, Summarise(peers).median * 1e6, s.median, s.min, s.max);
    bench::TableRow(encrypted ? "wire round trip encrypted / TCP" : "wire round trip plain / TCP", kTrips,
                    Summarise(ours).median, Summarise(peers).median, {s.median, s.min, s.max});
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  LargeAnswers(repetitions);
  RoundTrips(repetitions);
  return 0;
}
