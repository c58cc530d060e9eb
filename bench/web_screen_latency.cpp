// How soon a change of a door's screen reaches a browser through tollbell-web: the door's own
// console server (pc::ConsoleSocket, as the door runs it) presents a changed cell and the time
// is taken until a WebSocket client logged in to tollbell-web has the message with it, over
// loopback; against a plain WebSocket echo (Boost.Beast) measured in the same run, the round
// trip of a small message through one other process. Then how often tollbell-web wakes while
// the door is idle with that client attached, against a process blocked in poll(). Fails when
// the median delivery takes more than kGoalRatio times the echo's median, or the idle server
// wakes more than once a second.
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <thread>

#include "bench/door_node.h"
#include "platform/host/console/console_socket.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr int kRounds = 300;
constexpr double kGoalRatio = 4.0;
constexpr double kIdleSeconds = 6;
constexpr char kPassword[] = "bench password";

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The door's side: its console socket served in a thread of its own; each byte on the trigger
// pipe changes one cell and presents the screen, noting the time.
struct Door {
  std::unique_ptr<pc::ConsoleSocket> socket;
  std::array<uint8_t, 4000> cells{};
  int trigger[2] = {-1, -1};
  std::atomic<double> presentedAt{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  bool Start(const std::string& path) {
    std::string why;
    socket = pc::ConsoleSocket::Open(path, why);
    if (!socket) {
      std::printf("FAIL: the console socket: %s\n", why.c_str());
      return false;
    }
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    if (pipe(trigger) != 0) return false;
    Present();
    thread = std::thread([this] { Serve(); });
    return true;
  }
  void Present() {
    pc::ScreenView view{cells.data(), 0, 0, 0x06, 0x07};
    socket->Present(view);
  }
  void Serve() {
    std::deque<pc::KeyPair> keys;
    int round = 0;
    while (!stop) {
      std::vector<pollfd> polls{{trigger[0], POLLIN, 0}};
      socket->AddPolls(polls);
      if (poll(polls.data(), polls.size(), 200) < 0) continue;
      if (polls[0].revents & POLLIN) {
        char byte;
        if (read(trigger[0], &byte, 1) == 1) {
          cells[size_t(round % 80) * 2] = uint8_t('A' + round % 26);
          ++round;
          presentedAt = bench::Now();
          Present();
        }
      }
      socket->Service(keys);
      keys.clear();
    }
  }
  void Change() {
    char byte = 1;
    if (write(trigger[1], &byte, 1) != 1) std::printf("trigger lost\n");
  }
  ~Door() {
    stop = true;
    if (thread.joinable()) thread.join();
    socket.reset();
    if (trigger[0] >= 0) close(trigger[0]), close(trigger[1]);
  }
};

// A plain WebSocket echo server on a loopback port, in a thread of its own.
struct Echo {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;
  uint16_t Port() { return acceptor.local_endpoint().port(); }
  void Start() {
    thread = std::thread([this] {
      beast::error_code error;
      tcp::socket socket(io);
      acceptor.accept(socket, error);
      if (error) return;
      socket.set_option(tcp::no_delay(true));
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept(error);
      beast::flat_buffer buffer;
      while (!error) {
        ws.read(buffer, error);
        if (error) break;
        ws.binary(ws.got_binary());
        ws.write(buffer.data(), error);
        buffer.consume(buffer.size());
      }
    });
  }
  ~Echo() {
    if (thread.joinable()) thread.join();
  }
};

// tollbell-web as a child: its password file made first, then the server on a free port.
struct WebServer {
  pid_t pid = -1;
  uint16_t port = 0;

  bool Start(const std::string& work, const std::string& directory) {
    std::string file = work + "/web.pass";
    std::string make = std::string("printf '%s\\n' '") + kPassword + "' | " + TOLLBELL_WEB_PROGRAM +
                       " --web-password " + file + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) return false;
    int err[2];
    if (pipe(err) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(err[1], 2);
      close(err[0]);
      execl(TOLLBELL_WEB_PROGRAM, TOLLBELL_WEB_PROGRAM, "--web", "127.0.0.1:0", "--web-password",
            file.c_str(), directory.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    std::string said;
    char buffer[256];
    double until = bench::Now() + 10;
    while (bench::Now() < until && said.find("/\n") == std::string::npos) {
      pollfd p{err[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      ssize_t n = read(err[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, size_t(n));
    }
    close(err[0]);
    size_t at = said.find("http://127.0.0.1:");
    if (at == std::string::npos) {
      std::printf("FAIL: tollbell-web did not start: %s\n", said.c_str());
      return false;
    }
    port = uint16_t(std::stoi(said.substr(at + 17)));
    return true;
  }
  ~WebServer() { bench::Stop(pid); }
};

std::string Login(asio::io_context& io, uint16_t port) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  http::request<http::string_body> request{http::verb::post, "/login", 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::origin, origin);
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.body() = "password=bench+password";
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  std::string cookie(response[http::field::set_cookie]);
  return cookie.substr(0, cookie.find(';'));
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench_web_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string work = pattern, directory = work + "/nodes";
  mkdir(directory.c_str(), 0700);
  bool ok = true;
  {
    Door door;
    WebServer server;
    if (!door.Start(directory + "/node1") || !server.Start(work, directory)) return 1;

    // The baseline: a small message's round trip through a plain WebSocket echo.
    Echo echo;
    echo.Start();
    std::vector<double> echoes;
    {
      asio::io_context io;
      tcp::socket socket(io);
      socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), echo.Port()));
      socket.set_option(tcp::no_delay(true));
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.handshake("127.0.0.1", "/");
      ws.binary(true);
      std::string message(24, 'x');
      beast::flat_buffer buffer;
      for (int i = 0; i < kRounds; ++i) {
        double start = bench::Now();
        ws.write(asio::buffer(message));
        ws.read(buffer);
        echoes.push_back(bench::Now() - start);
        buffer.consume(buffer.size());
      }
      ws.close(websocket::close_code::normal);
    }

    // The door's screen through tollbell-web.
    asio::io_context io;
    std::string cookie = Login(io, server.port);
    if (cookie.empty()) {
      std::printf("FAIL: the login to tollbell-web failed\n");
      return 1;
    }
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
    socket.set_option(tcp::no_delay(true));
    websocket::stream<tcp::socket> ws(std::move(socket));
    std::string host = "127.0.0.1:" + std::to_string(server.port);
    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
      request.set(http::field::origin, "http://" + host);
      request.set(http::field::cookie, cookie);
    }));
    ws.handshake(host, "/ws");
    beast::flat_buffer buffer;
    auto next = [&] {
      buffer.consume(buffer.size());
      ws.read(buffer);
      return beast::buffers_to_string(buffer.data());
    };
    while (next().find("\"node1\"") == std::string::npos) {
    }
    ws.text(true);
    ws.write(asio::buffer(std::string("open node1")));
    while (!ws.got_binary()) next();  // the view's first screen
    std::vector<double> deliveries;
    for (int i = 0; i < kRounds; ++i) {
      door.Change();
      do {
        next();
      } while (!ws.got_binary());
      deliveries.push_back(bench::Now() - door.presentedAt.load());
    }

    double web = Median(deliveries), base = Median(echoes);
    double ratio = web / base;
    bool fast = ratio <= kGoalRatio;
    std::printf("plain WebSocket echo, round trip: median %.3f ms\n", base * 1e3);
    std::printf(
        "door's screen change to the browser's WebSocket: median %.3f ms, "
        "90th %.3f ms (%.2fx the echo; goal %.1fx)  %s\n",
        web * 1e3,
        [&] {
          std::vector<double> sorted = deliveries;
          std::sort(sorted.begin(), sorted.end());
          return sorted[sorted.size() * 9 / 10] * 1e3;
        }(),
        ratio, kGoalRatio, fast ? "ok" : "FAIL");
    ok &= fast;

    // Idle: the client attached, the door drawing nothing.
    pid_t blocked = bench::StartBlockedPoll();
    bench::SleepSeconds(0.5);
    long s0 = bench::ContextSwitches(server.pid), b0 = bench::ContextSwitches(blocked);
    double t0 = bench::Now();
    bench::SleepSeconds(kIdleSeconds);
    double wall = bench::Now() - t0;
    double wakeups = double(bench::ContextSwitches(server.pid) - s0) / wall;
    double baseline = double(bench::ContextSwitches(blocked) - b0) / wall;
    bench::Stop(blocked);
    bool quiet = wakeups <= 1.0 + 1 / kIdleSeconds;
    std::printf(
        "tollbell-web idle with a page attached: %.2f wake-ups/s (blocked poll %.2f/s, "
        "%+.2f/s over it)  %s\n",
        wakeups, baseline, wakeups - baseline, quiet ? "ok" : "FAIL");
    ok &= quiet;
    beast::error_code ignored;
    ws.close(websocket::close_code::normal, ignored);
  }
  std::system(("rm -rf '" + work + "'").c_str());
  return ok ? 0 : 1;
}
