// Start-up of a telnet node to its whole first menu, median over runs, in two ways.
// From a listening node: the caller's connect() to the last byte of the menu (the caller answers
// the option offers and the cursor-position requests at once). The baseline, in the same run: a
// server already waiting in accept() that sends the same bytes, split where the door waits for
// the caller's answers (each cursor-position request), and waits for the same answers; the
// same exchange without any of the door's work.
// From spawn: a door handed a connected caller (telnet-fd), from fork() to its first byte at the
// caller, and to its whole menu; the baseline: a trivial C++ program spawned the same way, from
// fork() to the byte it writes at once.
// Fails when the menu from a listening node takes more than 5 times its baseline, or the door's
// first byte from spawn more than 1.5 times the trivial program's (the whole menu from spawn,
// which waits for two answers of the caller, is printed beside).
#include <cstdio>

#include "bench/door_node.h"

namespace {

constexpr int kRuns = 15;
constexpr int kSpawnRuns = 31;
constexpr double kListeningRatioLimit = 5;
constexpr double kSpawnRatioLimit = 1.5;
const std::string kCursorRequest = "\x1b[6n";

// The bytes the door sent, split after each cursor-position request: the pieces a server that
// does the same exchange sends, waiting for an answer after each but the last.
std::vector<std::string> SplitAtRequests(const std::string& raw) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t at = raw.find(kCursorRequest); at != std::string::npos;
       at = raw.find(kCursorRequest, from)) {
    pieces.push_back(raw.substr(from, at + kCursorRequest.size() - from));
    from = at + kCursorRequest.size();
  }
  pieces.push_back(raw.substr(from));
  return pieces;
}

// A server already in accept() that plays the pieces: each followed, but the last, by a wait
// for the caller's answer (up to its final R).
pid_t StartExchangeServer(int port, const std::vector<std::string>& pieces) {
  return bench::StartLoopbackServer(port, [&pieces](int fd) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
      if (i + 1 == pieces.size()) break;
      char c = 0;
      while (c != 'R' && recv(fd, &c, 1, 0) == 1) {
      }
    }
    char c;
    while (recv(fd, &c, 1, 0) > 0) {
    }
  });
}

// A connected loopback pair: the caller's end in caller, the other end returned (-1: none).
int ConnectedPair(bench::TelnetCaller& caller) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = bench::LoopbackAddress(0);
  socklen_t length = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
      !caller.Connect(ntohs(a.sin_port))) {
    close(listener);
    return -1;
  }
  int fd = accept(listener, nullptr, nullptr);
  close(listener);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

pid_t SpawnTrivialWriter(int socket) {
  pid_t pid = fork();
  if (pid == 0) {
    bench::QuietStandardDescriptors(true);
    dup2(socket, 3);
    execl(TOLLBELL_TRIVIAL_WRITER, TOLLBELL_TRIVIAL_WRITER, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(socket);
  return pid;
}

}  // namespace

int main() {
  // From a listening node.
  std::vector<double> menuMs, listenMs, baseMs;
  std::string raw;
  size_t menuBytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    double t0 = bench::Now();
    bench::Node node = bench::StartTelnetNode(38400);
    bool up = bench::WaitListening(node, 10);
    double listening = bench::Now();
    bench::TelnetCaller caller;
    double connect = bench::Now();
    if (!up || !caller.Connect(node.port) || !caller.ReadUntil("uit To BBS", 10)) {
      std::printf("FAIL: the node did not show its menu\n");
      bench::StopNode(node);
      return 1;
    }
    caller.ReadUntilQuiet(0.3, 5);
    menuBytes = caller.Data().size();
    raw = caller.Raw();
    menuMs.push_back((caller.LastByteAt() - connect) * 1e3);
    listenMs.push_back((listening - t0) * 1e3);
    bench::StopNode(node);
  }

  std::vector<std::string> pieces = SplitAtRequests(raw);
  for (int run = 0; run < kRuns; ++run) {
    int port = bench::FreePort();
    pid_t server = StartExchangeServer(port, pieces);
    bench::SleepSeconds(0.01);  // in accept() by now
    bench::TelnetCaller plain;
    double connect = bench::Now();
    if (server < 0 || !plain.Connect(port) || !plain.ReadUntilSize(menuBytes, 5)) {
      std::printf("FAIL: the baseline server\n");
      bench::Stop(server);
      return 1;
    }
    baseMs.push_back((plain.LastByteAt() - connect) * 1e3);
    bench::Stop(server);
  }

  // From spawn, the door and the trivial program in turn; each pair's ratio is taken, so that a
  // host whose load drifts weighs on both sides of it alike.
  std::vector<double> spawnFirstMs, spawnMenuMs, trivialMs, firstRatios, menuRatios;
  for (int run = 0; run < kSpawnRuns; ++run) {
    bench::TelnetCaller caller;
    int socket = ConnectedPair(caller);
    double t0 = bench::Now();
    bench::Node node = bench::StartTelnetNodeOn(socket, 38400);
    if (socket < 0 || !caller.ReadUntil("uit To BBS", 10)) {
      std::printf("FAIL: the door on a connected caller did not show its menu\n");
      bench::StopNode(node);
      return 1;
    }
    caller.ReadUntilQuiet(0.3, 5);
    spawnFirstMs.push_back((caller.FirstByteAt() - t0) * 1e3);
    spawnMenuMs.push_back((caller.LastByteAt() - t0) * 1e3);
    bench::StopNode(node);

    bench::TelnetCaller plain;
    socket = ConnectedPair(plain);
    t0 = bench::Now();
    pid_t trivial = SpawnTrivialWriter(socket);
    if (socket < 0 || !plain.ReadUntilSize(1, 5)) {
      std::printf("FAIL: the trivial program wrote nothing\n");
      bench::Stop(trivial);
      return 1;
    }
    trivialMs.push_back((plain.FirstByteAt() - t0) * 1e3);
    bench::Stop(trivial);
    firstRatios.push_back(spawnFirstMs.back() / trivialMs.back());
    menuRatios.push_back(spawnMenuMs.back() / trivialMs.back());
  }

  double menu = bench::Percentile(menuMs, 50), base = bench::Percentile(baseMs, 50);
  double first = bench::Percentile(spawnFirstMs, 50), trivial = bench::Percentile(trivialMs, 50);
  bool listeningOk = menu / base <= kListeningRatioLimit;
  double spawnMenu = bench::Percentile(spawnMenuMs, 50);
  double firstRatio = bench::Percentile(firstRatios, 50);
  double menuRatio = bench::Percentile(menuRatios, 50);
  bool spawnOk = firstRatio <= kSpawnRatioLimit;
  std::printf("start to listening: p50 %.1f ms\n", bench::Percentile(listenMs, 50));
  std::printf("connect to the whole first menu (%zu bytes, %zu exchanges): door p50 %.3f ms "
              "(max %.3f); a waiting server doing the same exchange p50 %.3f ms; ratio %.2f; "
              "limit %.1f  %s\n",
              menuBytes, pieces.size(), menu, menuMs.back(), base, menu / base,
              kListeningRatioLimit, listeningOk ? "ok" : "FAIL");
  std::printf("spawn on a connected caller, %d pairs: door to its first byte p50 %.3f ms, to the "
              "whole first menu p50 %.3f ms; a trivial C++ program to its byte p50 %.3f ms; "
              "median of the pairs' ratios %.2f (first byte), %.2f (whole menu, after two "
              "exchanges with the caller); limit %.1f for the first byte  %s\n",
              kSpawnRuns, first, spawnMenu, trivial, firstRatio, menuRatio, kSpawnRatioLimit,
              spawnOk ? "ok" : "FAIL");
  return listeningOk && spawnOk ? 0 : 1;
}
