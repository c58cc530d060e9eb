/*
 * Runs the sysop's web console: it listens on TCP, answers HTTP requests for the login and the
 * page, and carries node lists, screens and keys over WebSockets. An accepted socket becomes an
 * HttpConnection, which loops through read, answer and write, asking Server for each answer; an
 * upgrade request moves its stream into a View. NodeWatch events enter Server and fan out to the
 * Views by the node they show, while page messages go back through Server::FromPage(). Server
 * holds its Views weakly, and pending handlers keep Views and connections alive. One thread runs
 * the io_context, so the handlers here take no locks.
 */
#include "web/web_server.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <vector>

#include "platform/host/codepage/cp437.h"
#include "platform/host/console/console_wire.h"
#include "platform/host/console/visible_text.h"
#include "platform/host/console/key_decoder.h"
#include "web/browser_messages.h"
#include "web/connection_slots.h"
#include "web/hash_queue.h"
#include "web/node_watch.h"
#include "web/page_assets.h"
#include "web/password_file.h"
#include "web/peer_user.h"
#include "web/request_rules.h"
#include "web/sessions.h"
#include "web/write_queue.h"

namespace web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The parser enforces this limit and the body's: a larger request makes the read fail, and
// HttpConnection::Read() shuts the connection without an answer.
constexpr size_t kMaxRequestHeader = 8192;
constexpr size_t kMaxRequestBody = 4096;
// A longer message fails the WebSocket read, which ends the page in View::Read().
constexpr size_t kMaxPageMessage = 16384;
// A page this far behind its node's screen is closed; all pages together never hold more.
constexpr size_t kMaxQueuedToPage = size_t{512} << 10;
// 32 pages with full queues reach it (32 x 512 KiB = 16 MiB), a quarter of kMaxPages.
constexpr size_t kMaxQueuedToPages = size_t{16} << 20;
// A closing page that does not even take its last words is cut off after this long.
constexpr auto kCloseGrace = std::chrono::seconds(30);
// Upgrade() compares this and kMaxPages with the views that are not over yet, those still in their
// handshake included.
constexpr size_t kMaxPagesPerSession = 8;
constexpr size_t kMaxPages = 128;
// Checked against the book's open map in Accept(). A page's WebSocket leaves that map when its
// HttpConnection goes after the upgrade, and counts against kMaxPages instead.
constexpr size_t kMaxConnections = 512;  // HTTP ones, of any kind
// A connection without a session has this long for each request; one with a session longer.
constexpr auto kStrangerTimeout = std::chrono::seconds(10);
// Also the time a response has to be written, for strangers too.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// The node list goes out at most this often (changes in between are coalesced), a bell to a
// page at most once a second, page starts and the doors' own bells together.
constexpr int64_t kNodeListMillis = 250;
constexpr int64_t kBellMillis = 1000;

// The steady clock keeps sessions, login waits and bells right when the host's clock is set. Its
// zero is arbitrary, so the values mean something only against each other.
int64_t NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A header's value (Beast of this Boost has a string_view of its own).
template <class Name>
std::string_view Header(const Request& request, Name name) {
  // An absent header gives an empty view. The view points into the request and must not outlive
  // it.
  beast::string_view value = request[name];
  return std::string_view(value.data(), value.size());
}

// Writes the line as it stands, so text from outside (headers, client addresses, node names) goes
// through pc::VisibleText before it is put into one.
void Log(const std::string& line) {
  std::fprintf(stderr, "tollbell-web: %s\n", line.c_str());
}

// The code page's glyphs for the page's script, from the same table the door's terminal uses.
std::string Cp437Script() {
  std::string out = "\"use strict\";\nconst CP437 = [";
  for (int code = 0; code < 256; ++code) {
    // Code 0 becomes a space, so the array starts with 32; code 65 gives 65, the letter A. The
    // index in the array is the code page's byte.
    char32_t c = code == 0 ? U' ' : pc::Cp437ToUnicode(uint8_t(code));
    out += std::to_string(uint32_t(c)) + (code < 255 ? "," : "];\n");
  }
  return out;
}

class Server;

std::string Closed(const std::string& reason) {
  // JsonString() supplies the quotes around the reason, so none are written here.
  return "{\"closed\":" + JsonString(reason) + "}";
}

// One page's WebSocket: the node list, the screen of the node it shows, its keys.
class View : public std::enable_shared_from_this<View> {
 public:
  View(beast::tcp_stream stream, Server& server, std::string token,
       std::shared_ptr<QueueBudget> budget);
  // The hello is the first message the page gets, before the node list.
  void Run(Request request, std::string hello);
  // Queues a message; a page that has fallen this far behind is closed.
  void Send(bool binary, std::string bytes);
  // The page is told why, then the WebSocket ends.
  void Close(const std::string& reason);
  const std::string& Token() const { return token_; }
  bool Over() const { return over_; }
  // Whether the page may hear a bell now: at most one a second, whatever rings. True takes it.
  bool TakeBellTurn(int64_t now) {
    // After a bell at 5000 ms one at 5400 is dropped without moving bellAt_, so the next may ring
    // from 6000 on.
    if (now - bellAt_ < kBellMillis) return false;
    bellAt_ = now;
    return true;
  }
  // Server sets and clears this, and uses it to pick which pages get a node's frames, its bells
  // and the news of its end.
  std::string showing;  // the node it shows, empty in the list

 private:
  void Read();
  WriteQueue::Transport Transport();
  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  std::string token_;
  beast::flat_buffer buffer_;
  asio::steady_timer grace_;
  std::shared_ptr<QueueBudget> budget_;  // before the queue: it goes after it
  WriteQueue queue_;
  // joined_ is set once the handshake has succeeded, over_ once the queue reports its end.
  // Messages are taken only after the first, and the second takes the page out of the caps.
  bool joined_ = false, over_ = false;
  // One interval in the past, so that the first bell passes even with the clock at zero.
  int64_t bellAt_ = -kBellMillis;
};

// The HTTP connections open, and which of them hold a stranger's place; shared, since a
// connection still open when the server stops goes after the server.
class HttpConnection;
struct ConnectionBook {
  // Places are held by connection id. Take() returns the ids that have to go for a newcomer, and
  // whoever calls it must cut them.
  ConnectionSlots strangers;
  // Weak, so that the book does not keep a connection alive; the connection's destructor removes
  // its entry.
  std::map<uint64_t, std::weak_ptr<HttpConnection>> open;
  uint64_t next = 1;
};

// One HTTP connection, with one request in flight at a time: the next read starts only when the
// last answer is written. Its pending handler holds the shared pointer, so it goes away when a
// handler returns without starting another operation. After an upgrade its stream belongs to the
// View.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, Server& server, std::shared_ptr<ConnectionBook> book);
  ~HttpConnection();
  void Run();
  void Cut();  // closes it now (its place is wanted)
  const std::string& Peer() const { return peer_; }

 private:
  void Read();
  void Answer();
  void Write(Response response);
  beast::tcp_stream stream_;
  Server& server_;
  std::shared_ptr<ConnectionBook> book_;
  uint64_t id_;
  std::string peer_;
  std::string strangerKey_;  // the client as the connection limits count it
  beast::flat_buffer buffer_;
  // Optional so that it can be built anew for each request, since a Beast parser handles a single
  // message.
  std::optional<http::request_parser<http::string_body>> parser_;
};

// Joins the watched nodes to the browsers and decides who may see or type what. Its handlers
// capture a bare this, so it must live as long as the io_context runs. Handlers still pending at
// the stop are destroyed with the io_context, after the server, which is why what Views and
// connections need in their destructors is shared.
class Server {
 public:
  using Answer = std::function<void(Response)>;

  // The watch's events are given by position, so their order here must match the members of
  // NodeWatch::Events.
  Server(asio::io_context& io, const ServerOptions& options)
      : io_(io),
        options_(options),
        acceptor_(io),
        watch_(io, NodeWatch::Events{[this] { NodesChanged(); },
                                     [this](const std::string& node, const std::string& frames) {
                                       ScreenFrames(node, frames);
                                     },
                                     [this](const std::string& node, const std::string& reason) {
                                       NodeEnded(node, reason);
                                     },
                                     [](const std::string& line) { Log(line); },
                                     [this](const std::string& node) { DoorBell(node); },
                                     [this](const std::string& node) { LeaveNode(node); }}),
        hashes_(io, options.passwordHash),
        listTimer_(io),
        cp437_(Cp437Script()) {
    budget_->limit = kMaxQueuedToPages;
  }

  bool Start(std::string& why);
  // Answers a request (a login's answer comes once its hash has been checked).
  void Handle(const Request& request, const std::string& peer, Answer answer);
  // Whether the request carries a session (its connection then holds no stranger's place).
  bool HasSession(const Request& request);
  // Takes the stream for good: it ends up in a View or carries one refusal and is closed.
  void Upgrade(beast::tcp_stream stream, Request request, const std::string& peer);
  void Joined(const std::shared_ptr<View>& view);
  void FromPage(View& view, const std::string& text);
  void Left(View& view);
  std::shared_ptr<ConnectionBook> book = std::make_shared<ConnectionBook>();

 private:
  // What a request's headers say about its sender, worked out afresh for each request, since a
  // session can end between two requests of one connection.
  struct Context {
    bool https = false;
    bool hostAllowed = false;
    // Empty when the Host header yields no origin; Handle() refuses such a request first.
    std::string origin;  // the page's own
    std::string token;
    bool session = false;
    std::string known;  // the browser's known-browser token, when it has one
  };
  Context ContextOf(const Request& request);
  Response Page(const Request& request, http::status status, std::string_view type,
                std::string body);
  Response LoginPage(const Request& request, http::status status, const std::string& notice);
  Response Redirect(const Request& request, const std::string& cookie);
  void Login(const Request& request, const Context& context, const std::string& peer,
             Answer answer);
  void Accept();
  void NodesChanged();
  void SendNodes();
  void Ring(const std::string& node, bool toAll);
  void DoorBell(const std::string& node);
  void ScreenFrames(const std::string& node, const std::string& frames);
  void NodeEnded(const std::string& node, const std::string& reason);
  void LeaveNode(const std::string& node);
  std::vector<std::shared_ptr<View>> Views();

  asio::io_context& io_;
  ServerOptions options_;
  tcp::acceptor acceptor_;
  NodeWatch watch_;
  SessionTable sessions_;
  KnownBrowsers known_;
  LoginLimiter limiter_;
  HashQueue hashes_;
  std::vector<std::string> addresses_;  // the addresses served, for the Host check
  // Shared because a View kept by a pending handler is destroyed after the server, and its queue
  // still points at the budget.
  std::shared_ptr<QueueBudget> budget_ = std::make_shared<QueueBudget>();
  std::vector<std::weak_ptr<View>> views_;
  // Compared with the new list in SendNodes(), so that a change that alters nothing a page sees is
  // not sent.
  std::string nodes_;  // the node list last sent
  // Kept in pc::VisibleText form, the form NodesChanged() looks names up in.
  std::set<std::string> paging_;  // the nodes paging at the last change
  asio::steady_timer listTimer_;
  int64_t listSentAt_ = -kNodeListMillis;
  // True while listTimer_ is pending; further changes then wait for that one sending.
  bool listWaiting_ = false;
  std::string cp437_;
};

// --- View ---

View::View(beast::tcp_stream stream, Server& server, std::string token,
           std::shared_ptr<QueueBudget> budget)
    : ws_(std::move(stream)),
      server_(server),
      token_(std::move(token)),
      grace_(ws_.get_executor()),
      budget_(std::move(budget)),
      queue_(Transport(), kMaxQueuedToPage, budget_.get()) {}

WriteQueue::Transport View::Transport() {
  // The queue is a member of the View, so its callbacks hold a bare this. The asynchronous
  // operations capture self, which keeps the View alive until done has run. shared_from_this()
  // stands inside the callbacks because Transport() itself runs in the constructor, where it
  // cannot be used yet.
  WriteQueue::Transport transport;
  transport.write = [this](const WriteQueue::Message& message, WriteQueue::Done done) {
    // Text messages are JSON and binary ones carry console frames; the flag must be set before the
    // write starts.
    ws_.binary(message.binary);
    // The buffer only points at the message's bytes, so the message has to stay in place until
    // done is called.
    ws_.async_write(asio::buffer(message.bytes),
                    [self = shared_from_this(), done](beast::error_code error, size_t) {
                      done(error);
                    });
  };
  transport.finish = [this](WriteQueue::Done done) {
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this(), done](beast::error_code error) { done(error); });
  };
  transport.shut = [this] {
    // Cancelling the timer and closing the socket makes the pending operations finish with an
    // error, which drops the references they hold on the View. Errors are ignored, since the other
    // end may be gone already.
    grace_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  };
  transport.ended = [this] {
    // From here the page no longer counts against the caps, and Close() starts no grace timer for
    // it. A page that ended in its handshake never chose a node, so it has nothing to leave.
    over_ = true;
    if (joined_) server_.Left(*this);
  };
  return transport;
}

void View::Run(Request request, std::string hello) {
  // The WebSocket's own timeouts take over here; Answer() turned off those of the TCP stream, and
  // the two must not run together.
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // The handshake's response is built by Beast and not by Page(), so the security headers are
  // added to it here.
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    for (const HeaderLine& header : kSecurityHeaders) response.set(header.name, header.value);
  }));
  ws_.read_message_max(kMaxPageMessage);
  ws_.async_accept(request, [self = shared_from_this(), hello](beast::error_code error) {
    if (error) {
      self->queue_.Shut();
      return;
    }
    // This comes first because Send() drops whatever is queued before it. Then follow the hello,
    // the node list and the first read, so the page has its settings before its first message is
    // handled.
    self->joined_ = true;
    self->Send(false, hello);
    self->server_.Joined(self);
    self->Read();
  });
}

void View::Read() {
  // One read is pending at a time, and each path that goes on starts the next one itself.
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
    if (error) {
      self->queue_.Shut();
      return;
    }
    std::string text = beast::buffers_to_string(self->buffer_.data());
    // Must be emptied before the next read, which would otherwise append its message to this one.
    self->buffer_.consume(self->buffer_.size());
    if (self->queue_.Closing()) {
      self->Read();  // until the close handshake ends it
      return;
    }
    // got_text() speaks of the message just read, so it is asked before another read starts.
    // Reading goes on after Close(), since the page's half of the close handshake arrives through
    // a read.
    if (!self->ws_.got_text()) {
      self->Close("the page sent a message that is not text");
      self->Read();
      return;
    }
    // May close the view, for instance when its session has ended; the read after it then serves
    // the close handshake.
    self->server_.FromPage(*self, text);
    self->Read();
  });
}

void View::Send(bool binary, std::string bytes) {
  if (!joined_) return;  // the page gets its first messages once its handshake is done
  // Close() hands its last message to queue_.Close() and not to Send(), so a full queue does not
  // lead back here.
  if (queue_.Push(WriteQueue::Message{binary, std::move(bytes)}) == WriteQueue::Pushed::Behind) {
    Log("a page fell behind its node's screen and was closed");
    Close("the page fell behind the node's screen (a slow or stalled connection)");
  }
}

void View::Close(const std::string& reason) {
  // The first reason stands; later calls change nothing.
  if (queue_.Closing()) return;
  if (!joined_) {
    queue_.Shut();  // mid-handshake: nothing can be said on it yet
    return;
  }
  queue_.Close(WriteQueue::Message{false, Closed(reason)});
  // The queue may have ended the page inside Close() already. A timer started then would only hold
  // the View in memory for the whole grace time.
  if (queue_.Closing() && !over_) {
    grace_.expires_after(kCloseGrace);
    grace_.async_wait([self = shared_from_this()](beast::error_code error) {
      // transport.shut cancels the timer, which ends the wait with an error, so this runs only
      // when the grace time has really passed.
      if (!error) self->queue_.Shut();
    });
  }
}

// --- HttpConnection ---

HttpConnection::HttpConnection(tcp::socket socket, Server& server,
                               std::shared_ptr<ConnectionBook> book)
    : stream_(std::move(socket)), server_(server), book_(std::move(book)), id_(book_->next++) {
  beast::error_code error, localError;
  tcp::endpoint remote = stream_.socket().remote_endpoint(error);
  tcp::endpoint local = stream_.socket().local_endpoint(localError);
  // A client that is gone before its address could be read is listed as "?", and all such clients
  // share one key.
  peer_ = error ? "?" : remote.address().to_string();
  // The connection limits count strangers by address, and on this host by user as well.
  uid_t user = 0;
  strangerKey_ = peer_;
  if (!error && !localError && IsLoopback(peer_) && LocalPeerUser(local.data(), remote.data(), user)) {
    strangerKey_ += " user " + std::to_string(user);
  }
}

HttpConnection::~HttpConnection() {
  // Gives back a place it may still hold, however the connection ended. The book is shared, so
  // this works after the server is gone too.
  book_->strangers.Give(id_);
  book_->open.erase(id_);
}

void HttpConnection::Run() {
  // Done here and not in the constructor, because weak_from_this() is empty until make_shared has
  // finished.
  book_->open[id_] = weak_from_this();
  for (uint64_t gone : book_->strangers.Take(id_, strangerKey_)) {
    // Each id is looked up afresh: a connection that goes away erases its own entry from the map.
    auto it = book_->open.find(gone);
    if (it == book_->open.end()) continue;
    if (auto connection = it->second.lock()) connection->Cut();
  }
  Read();
}

void HttpConnection::Cut() {
  // The place is free at once. The object itself goes later, when its pending operation fails on
  // the closed socket and lets go of it.
  book_->strangers.Give(id_);
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

void HttpConnection::Read() {
  // buffer_ is kept across requests, since it may already hold the beginning of the next one; the
  // parser and its limits are set up anew.
  parser_.emplace();
  parser_->header_limit(kMaxRequestHeader);
  parser_->body_limit(kMaxRequestBody);
  // A stranger has a short while for each request, the whole of it; the sysop's page longer.
  stream_.expires_after(book_->strangers.Holds(id_) ? kStrangerTimeout : kRequestTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, size_t) {
                     // Covers a client that hung up, a timeout and a request over the limits
                     // alike. No further operation starts, so the connection is destroyed after
                     // this.
                     if (error) {
                       beast::error_code ignored;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                       return;
                     }
                     self->Answer();
                   });
}

void HttpConnection::Answer() {
  // Asked at each request, because a session may have begun or ended since the last one on this
  // connection.
  bool session = server_.HasSession(parser_->get());
  if (session) {
    book_->strangers.Give(id_);
  } else if (!book_->strangers.Holds(id_)) {
    // A page whose session ended goes back among the strangers.
    for (uint64_t gone : book_->strangers.Take(id_, strangerKey_)) {
      auto it = book_->open.find(gone);
      if (it == book_->open.end()) continue;
      if (auto connection = it->second.lock()) connection->Cut();
    }
  }
  if (websocket::is_upgrade(parser_->get())) {
    // The WebSocket keeps its own time, so the stream's deadline must be off before it moves.
    // After Upgrade() this object must not touch stream_, and with no operation pending it is
    // destroyed.
    stream_.expires_never();
    book_->strangers.Give(id_);
    server_.Upgrade(std::move(stream_), parser_->release(), peer_);
    return;
  }
  // A login waits for its hash without a stranger's place (the queue bounds how many wait);
  // its connection ends with the answer.
  if (parser_->get().method() == http::verb::post && parser_->get().target() == "/login") {
    book_->strangers.Give(id_);
  }
  stream_.expires_after(kRequestTimeout);
  // The callback may run before Handle() returns or, for a login, much later; self keeps the
  // connection alive until then. The request is lent for the length of the call only, so Login()
  // copies what it needs afterwards.
  server_.Handle(parser_->get(), peer_, [self = shared_from_this()](Response response) {
    self->Write(std::move(response));
  });
}

void HttpConnection::Write(Response answer) {
  // async_write() refers to the response until it completes, so the handler shares its ownership.
  auto response = std::make_shared<Response>(std::move(answer));
  // A login may have waited long for its hash, so the time for the write starts anew.
  stream_.expires_after(kRequestTimeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response](beast::error_code error, size_t) {
                      if (error || !response->keep_alive()) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                        return;
                      }
                      self->Read();
                    });
}

// --- Server ---

// The addresses a listening address serves: itself, or every address of the host's
// interfaces when it is the wildcard.
std::vector<std::string> ServedAddresses(const asio::ip::address& address) {
  if (!address.is_unspecified()) return {address.to_string()};
  // Loopback is listed first, so it is served even when the interfaces cannot be read. It may
  // appear a second time from the loop below.
  std::vector<std::string> served = {"127.0.0.1", "::1"};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return served;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
      asio::ip::address_v4::bytes_type bytes;
      // Both sides hold the address in network order, so the bytes are copied without swapping.
      std::memcpy(bytes.data(), &in->sin_addr, 4);
      served.push_back(asio::ip::address_v4(bytes).to_string());
    } else if (entry->ifa_addr->sa_family == AF_INET6 && !address.is_v4()) {
      auto* in = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in->sin6_addr, 16);
      served.push_back(asio::ip::address_v6(bytes).to_string());
    }
  }
  freeifaddrs(list);
  return served;
}

bool Server::Start(std::string& why) {
  // The watch starts before the port opens, so that a failure here leaves nothing listening.
  if (!watch_.Start(options_.directory, why)) return false;
  beast::error_code error;
  asio::ip::address address = asio::ip::make_address(options_.address, error);
  if (error) {
    why = "not an address to listen on: " + pc::VisibleText(options_.address);
    return false;
  }
  tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), error);
  // Each step runs only if those before it succeeded, so error still holds the first failure when
  // it is reported below.
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    why = "cannot listen on " + pc::VisibleText(options_.address) + " port " +
          std::to_string(options_.port) + ": " + error.message();
    return false;
  }
  // Taken once: an address that an interface gets later is not in the list until the next start.
  addresses_ = ServedAddresses(address);
  tcp::endpoint bound = acceptor_.local_endpoint();
  std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                             : bound.address().to_string();
  Log("serving the nodes in " + pc::VisibleText(options_.directory) + " on http://" + host + ":" +
      std::to_string(bound.port()) + "/" +
      (options_.allowShell ? " (the page may start the sysop's shell)" : ""));
  Accept();
  return true;
}

void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (!error) {
      // Over the cap the socket is closed unanswered. Run() enters a connection into the map at
      // once, so the next accept already counts it.
      if (book->open.size() >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<HttpConnection>(std::move(socket), *this, book)->Run();
      }
    }
    if (error == asio::error::no_descriptors) {
      // Out of descriptors: wait a moment rather than spin, then accept again.
      auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(500));
      // The handler holds the timer, which would otherwise be destroyed, and its wait cancelled,
      // on leaving this block.
      timer->async_wait([this, timer](beast::error_code) { Accept(); });
      return;
    }
    // An aborted accept means the acceptor is closed; after other errors, such as a client that
    // gave up early, accepting goes on.
    if (error != asio::error::operation_aborted) Accept();
  });
}

Server::Context Server::ContextOf(const Request& request) {
  Context context;
  // Believed only behind a proxy the options name as trusted, since a client can write this header
  // itself. It decides the origin and which cookie names are read.
  context.https = options_.trustProxy && Header(request, "X-Forwarded-Proto") == "https";
  std::string_view host = Header(request, http::field::host);
  context.hostAllowed = HostAllowed(host, addresses_, options_.hostNames);
  context.origin = OwnOrigin(host, context.https);
  std::string_view cookies = Header(request, http::field::cookie);
  context.token = CookieValue(cookies, context.https ? kSecureCookie : kPlainCookie);
  // Having the cookie is not enough; the table must still know the token at this moment.
  context.session = !context.token.empty() && sessions_.Valid(context.token, NowMillis());
  context.known = CookieValue(cookies, context.https ? kSecureKnownCookie : kPlainKnownCookie);
  return context;
}

bool Server::HasSession(const Request& request) {
  return ContextOf(request).session;
}

Response Server::Page(const Request& request, http::status status, std::string_view type,
                      std::string body) {
  Response response{status, request.version()};
  for (const HeaderLine& header : kSecurityHeaders) response.set(header.name, header.value);
  response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  // Follows the client's wish; callers that want the connection to end set it to false afterwards.
  response.keep_alive(request.keep_alive());
  response.body() = request.method() == http::verb::head ? "" : std::move(body);
  // Computes Content-Length from the body, so it has to come after the body is set.
  response.prepare_payload();
  return response;
}

Response Server::LoginPage(const Request& request, http::status status, const std::string& notice) {
  const PageAsset* login = FindPageAsset("/login.html");
  std::string body(login->body);
  size_t mark = body.find("<!--notice-->");
  // 13 is the length of the mark "<!--notice-->". The notice goes in unescaped, so it must not
  // hold text from a request.
  if (mark != std::string::npos) body.replace(mark, 13, notice);  // our own words only
  return Page(request, status, login->type, std::move(body));
}

Response Server::Redirect(const Request& request, const std::string& cookie) {
  // 303 makes the browser fetch "/" with GET, so reloading the page afterwards does not send the
  // form again.
  Response response = Page(request, http::status::see_other, "text/plain; charset=utf-8", "");
  response.set(http::field::location, "/");
  if (!cookie.empty()) response.set(http::field::set_cookie, cookie);
  return response;
}

void Server::Login(const Request& request, const Context& context, const std::string& peer,
                   Answer answer) {
  // A login ends in one of three ways: held back by the limiter, turned away by a full hash queue,
  // or judged later in a callback. Each answer given here closes the connection, because Answer()
  // has already given up its stranger's place.
  std::string client = ClientAddress(peer, Header(request, "X-Forwarded-For"), options_.trustProxy);
  bool known = !context.known.empty() && known_.Known(context.known, NowMillis());
  // A known browser is not held back by anyone's failures, its own included: it still needs
  // the password, and its turn at the hash comes first.
  int64_t wait = 0;
  if (!known && !limiter_.Allow(client, NowMillis(), wait)) {
    Log("login refused from " + pc::VisibleText(client) + ": too many wrong passwords");
    // Rounded up so that the client is not told to come back too early: 1500 ms becomes 2 s, and 1
    // ms becomes 1 s.
    int64_t seconds = (wait + 999) / 1000;
    Response response =
        LoginPage(request, http::status::too_many_requests,
                  "Too many attempts: try again in " + std::to_string(seconds) + " s.");
    response.set(http::field::retry_after, std::to_string(seconds));
    response.keep_alive(false);
    answer(std::move(response));
    return;
  }
  std::string password = FormField(request.body(), "password");
  // The request belongs to the connection and is lent only for this call. The copy serves to build
  // the answer later, which needs no password, so its body is wiped.
  auto held = std::make_shared<Request>(request);
  sodium_memzero(held->body().data(), held->body().size());
  bool https = context.https;
  std::string knownToken = known ? context.known : "";
  // Runs after Login() has returned, so it captures its values by copy.
  auto judged = [this, held, client, known, https, knownToken, answer](bool right) {
    // Each attempt that Allow() let through is reported back, here or below when the queue has no
    // room.
    if (!known) limiter_.Judged(client, right, NowMillis());
    if (!right) {
      Log("wrong password from " + pc::VisibleText(client));
      Response response = LoginPage(*held, http::status::forbidden, "Wrong password.");
      response.keep_alive(false);
      answer(std::move(response));
      return;
    }
    Log("logged in from " + pc::VisibleText(client) + (known ? " (a known browser)" : ""));
    Response response = Redirect(*held, SessionCookie(sessions_.Open(NowMillis()), https));
    // insert() adds a second Set-Cookie line; set() would replace the session's cookie.
    if (!known) response.insert(http::field::set_cookie, KnownCookie(known_.Add(NowMillis()), https));
    response.keep_alive(false);
    answer(std::move(response));
  };
  // The password moves into the queue, and known puts this check ahead of those from strangers.
  if (!hashes_.Check(std::move(password), known, judged)) {
    if (!known) limiter_.Judged(client, true, NowMillis());  // not judged: no failure
    Log("login from " + pc::VisibleText(client) + " turned away: too many logins wait");
    Response response = LoginPage(request, http::status::service_unavailable,
                                  "Too many logins at once: try again in a moment.");
    response.set(http::field::retry_after, "5");
    response.keep_alive(false);
    answer(std::move(response));
  }
}

void Server::Handle(const Request& request, const std::string& peer, Answer answer) {
  Context context = ContextOf(request);
  // The comparisons below are exact, query included: "/login?x" is not "/login".
  std::string target(request.target());
  http::verb method = request.method();
  if (context.origin.empty()) {
    answer(Page(request, http::status::bad_request, "text/plain; charset=utf-8",
                "A request needs a Host header.\n"));
    return;
  }
  // A browser that came by a foreign name resolving to this address would treat that name's pages
  // as ours. Refusing the name here, before a session or a path is looked at, prevents that.
  if (!context.hostAllowed) {
    Log("refused a request for another host: " +
        pc::VisibleText(std::string(Header(request, http::field::host))));
    Response response = Page(request, http::status::misdirected_request,
                             "text/plain; charset=utf-8",
                             "Refused: this server does not answer to that host name (see "
                             "tollbell-web --host).\n");
    response.keep_alive(false);
    answer(std::move(response));
    return;
  }
  if (method == http::verb::post) {
    // Nothing that changes anything comes from another site's page.
    if (!FromOwnPage(Header(request, http::field::origin), Header(request, "Sec-Fetch-Site"),
                     context.origin)) {
      Log("refused a request from another origin: " +
          pc::VisibleText(std::string(Header(request, http::field::origin))));
      answer(Page(request, http::status::forbidden, "text/plain; charset=utf-8",
                  "Refused: this request does not come from the console's own page.\n"));
      return;
    }
    if (target == "/login") {
      Login(request, context, peer, std::move(answer));
      return;
    }
    if (target == "/logout") {
      if (!context.session) {
        answer(Page(request, http::status::unauthorized, "text/plain; charset=utf-8",
                    "Not logged in.\n"));
        return;
      }
      // The session ends before its pages are closed, so a message still arriving from one of them
      // is no longer obeyed.
      sessions_.End(context.token);
      for (const auto& view : Views()) {
        // Pages opened from the same login share its token, so all of them close together.
        if (view->Token() == context.token) view->Close("logged out");
      }
      Log("logged out");
      answer(Redirect(request, SessionCookie("", context.https)));
      return;
    }
    answer(Page(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n"));
    return;
  }
  if (method != http::verb::get && method != http::verb::head) {
    Response response = Page(request, http::status::method_not_allowed, "text/plain; charset=utf-8",
                             "Method not allowed.\n");
    response.set(http::field::allow, "GET, HEAD, POST");
    answer(std::move(response));
    return;
  }
  if (target == "/") {
    // The same address gives the login page or the console, depending on the session.
    if (!context.session) {
      answer(LoginPage(request, http::status::ok, ""));
      return;
    }
    const PageAsset* app = FindPageAsset("/app.html");
    answer(Page(request, http::status::ok, app->type, std::string(app->body)));
    return;
  }
  if (target == "/cp437.js") {
    answer(Page(request, http::status::ok, "text/javascript; charset=utf-8", cp437_));
    return;
  }
  // Real upgrades are taken out in HttpConnection::Answer(), so only a plain request for this path
  // gets here.
  if (target == "/ws") {
    answer(Page(request, context.session ? http::status::bad_request : http::status::unauthorized,
                "text/plain; charset=utf-8", "A WebSocket of a logged-in page only.\n"));
    return;
  }
  // The assets need no session, as the login page uses them too. The .html pages are withheld,
  // since app.html is for a session and is served through "/" alone.
  if (const PageAsset* asset = FindPageAsset(target);
      asset != nullptr && target.find(".html") == std::string::npos) {
    answer(Page(request, http::status::ok, asset->type, std::string(asset->body)));
    return;
  }
  answer(Page(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n"));
}

void Server::Upgrade(beast::tcp_stream stream, Request request, const std::string& peer) {
  Context context = ContextOf(request);
  std::string refusal;
  http::status status = http::status::forbidden;
  size_t ofSession = 0, all = 0;
  // Counted before the decision: with eight live pages of one login the ninth is refused.
  for (const auto& view : Views()) {
    if (view->Over()) continue;
    ++all;
    if (view->Token() == context.token) ++ofSession;
  }
  if (request.target() != "/ws") {
    refusal = "No WebSocket here.\n";
    status = http::status::not_found;
  } else if (!context.hostAllowed) {
    refusal = "Refused: this server does not answer to that host name.\n";
    status = http::status::misdirected_request;
    Log("refused a WebSocket for another host: " +
        pc::VisibleText(std::string(Header(request, http::field::host))));
  } else if (!FromOwnPage(Header(request, http::field::origin), Header(request, "Sec-Fetch-Site"),
                          context.origin)) {
    refusal = "Refused: this WebSocket does not come from the console's own page.\n";
    Log("refused a WebSocket from another origin: " +
        pc::VisibleText(std::string(Header(request, http::field::origin))) + " (" +
        pc::VisibleText(peer) + ")");
  } else if (!context.session) {
    refusal = "Not logged in.\n";
    status = http::status::unauthorized;
  } else if (ofSession >= kMaxPagesPerSession) {
    refusal = "Too many pages of this login are open (" + std::to_string(kMaxPagesPerSession) +
              "): close one.\n";
    status = http::status::too_many_requests;
  } else if (all >= kMaxPages) {
    refusal = "Too many pages are open.\n";
    status = http::status::service_unavailable;
  }
  if (refusal.empty()) {
    std::string hello = std::string("{\"hello\":{\"allow_shell\":") +
                        (options_.allowShell ? "true" : "false") + "}}";
    // Counted from its handshake on, so that handshakes at once do not pass the caps.
    auto view = std::make_shared<View>(std::move(stream), *this, context.token, budget_);
    // Kept weakly: the handshake's handler, and later the reads, hold the View alive.
    views_.push_back(view);
    view->Run(std::move(request), hello);
    return;
  }
  request.keep_alive(false);
  auto response = std::make_shared<Response>(
      Page(request, status, "text/plain; charset=utf-8", std::move(refusal)));
  // Nothing else owns the stream now, so the handler keeps it and the response until the refusal
  // is written or its time is up.
  auto held = std::make_shared<beast::tcp_stream>(std::move(stream));
  held->expires_after(kStrangerTimeout);
  http::async_write(*held, *response, [held, response](beast::error_code, size_t) {
    beast::error_code ignored;
    held->socket().shutdown(tcp::socket::shutdown_both, ignored);
  });
}

std::vector<std::shared_ptr<View>> Server::Views() {
  // The strong references keep each view alive while a caller goes through them, even when sending
  // to one closes it. Entries of views that are gone are dropped on the way.
  std::vector<std::shared_ptr<View>> live;
  std::vector<std::weak_ptr<View>> kept;
  for (const auto& weak : views_) {
    if (auto view = weak.lock()) {
      live.push_back(view);
      kept.push_back(weak);
    }
  }
  views_ = std::move(kept);
  return live;
}

void Server::Joined(const std::shared_ptr<View>& view) {
  // Sent to this page directly, because SendNodes() would stay silent as long as the list has not
  // changed.
  view->Send(false, NodeListJson(watch_.Nodes()));
}

bool IsShellKey(const pc::KeyPair& key) {
  pc::KeyPair shell = pc::AltKeyPair('d');
  return key.ch == shell.ch && key.scan == shell.scan;
}

void Server::FromPage(View& view, const std::string& text) {
  // A WebSocket outlives the request that opened it, so the session is checked again at each
  // message.
  if (!sessions_.Valid(view.Token(), NowMillis())) {
    view.Close("the login has ended");  // logged out or expired: not a key more
    return;
  }
  BrowserMessage message = DecodeBrowserMessage(text);
  switch (message.kind) {
    case BrowserMessage::Kind::Open: {
      std::string frames;
      // Opening the node already shown does nothing; its screen is not sent a second time.
      if (view.showing == message.node) return;
      // The old node is left before the new one is looked up, so a failed opening leaves the page
      // with no node.
      if (!view.showing.empty()) Left(view);
      if (!watch_.ScreenFrames(message.node, frames)) {
        view.Send(false, "{\"ended\":" + JsonString(message.node) +
                             ",\"reason\":\"no such node is running\"}");
        return;
      }
      view.showing = message.node;
      // The page learns which node it shows before that node's screen reaches it.
      view.Send(false, "{\"view\":" + JsonString(message.node) + "}");
      if (!frames.empty()) view.Send(true, frames);
      return;
    }
    case BrowserMessage::Kind::Leave:
      Left(view);
      return;
    case BrowserMessage::Kind::Keys: {
      if (view.showing.empty()) return;
      std::vector<pc::KeyPair> keys;
      bool refused = false;
      // Only Alt-D is taken out; the other keys keep their order. From a, Alt-D, b the node gets
      // a, b and the page gets one refusal.
      for (const pc::KeyPair& key : message.keys) {
        if (!options_.allowShell && IsShellKey(key)) {
          refused = true;
        } else {
          keys.push_back(key);
        }
      }
      if (refused) {
        Log("Alt-D from a page refused: the shell is not allowed (--allow-shell)");
        view.Send(false, "{\"refused\":\"Alt-D: the sysop's shell is off for the web console "
                         "(tollbell-web --allow-shell turns it on)\"}");
      }
      if (!keys.empty()) watch_.SendKeys(view.showing, keys);
      return;
    }
    case BrowserMessage::Kind::ShellInput:
      // Checked apart from Alt-D, since a shell may have been started elsewhere; input is dropped
      // silently when it is not allowed.
      if (!view.showing.empty() && options_.allowShell) {
        watch_.SendShellInput(view.showing, message.bytes);
      }
      return;
    case BrowserMessage::Kind::Bad:
      return;
  }
}

void Server::Left(View& view) {
  std::string node = std::move(view.showing);
  // Cleared before LeaveNode(), which looks for pages still showing the node and would otherwise
  // find this one.
  view.showing.clear();
  if (!node.empty()) LeaveNode(node);
}

void Server::LeaveNode(const std::string& node) {
  // A chat that no one watches any more would strand the caller: when neither a page nor
  // another viewer (a terminal's) is left, it ends as if the sysop had pressed ESC, as the
  // door ends it when its last viewer goes.
  pc::NodeActivity activity;
  if (!watch_.Activity(node, activity) || activity != pc::NodeActivity::Chat) return;
  for (const auto& other : Views()) {
    if (other->showing == node && !other->Over()) return;
  }
  // The loop above covers the pages and this count the other viewers: with two the chat goes on,
  // with one it ends.
  if (watch_.ViewersOf(node) > 1) return;
  Log(pc::VisibleText(node) + ": the chat ends, since no page or viewer shows it any more");
  watch_.SendKeys(node, {pc::KeyPair{27, 0x01}});
}

void Server::NodesChanged() {
  // A node that starts paging rings once (within the bell's pace), whatever the list's pace.
  std::set<std::string> paging;
  std::string started;
  for (const NodeSummary& node : watch_.Nodes()) {
    if (node.activity != pc::NodeActivity::Paging) continue;
    std::string name = pc::VisibleText(node.name);
    // A node counts as new when it was not paging at the last change: from {A} to {A, B} rings for
    // B. Only the first one rings, since the bell goes to every page and a second would fall
    // within the same second.
    if (paging_.count(name) == 0 && started.empty()) started = name;
    paging.insert(name);
  }
  // Replaced as a whole, so a node that stops paging and starts again rings again.
  paging_ = std::move(paging);
  if (!started.empty()) Ring(started, true);
  int64_t now = NowMillis();
  if (now - listSentAt_ >= kNodeListMillis) {
    SendNodes();
    return;
  }
  if (listWaiting_) return;
  listWaiting_ = true;
  // With the last list sent at 1000 ms, a change at 1100 waits 150 ms and goes out at 1250. The
  // list is read when the timer fires, so changes made meanwhile are in it.
  listTimer_.expires_after(std::chrono::milliseconds(kNodeListMillis - (now - listSentAt_)));
  listTimer_.async_wait([this](beast::error_code error) {
    listWaiting_ = false;
    if (!error) SendNodes();
  });
}

void Server::SendNodes() {
  std::string nodes = NodeListJson(watch_.Nodes());
  // An unchanged list does not move listSentAt_, so it does not delay the next real change.
  if (nodes == nodes_) return;
  listSentAt_ = NowMillis();
  nodes_ = nodes;
  for (const auto& view : Views()) view->Send(false, nodes);
}

void Server::Ring(const std::string& node, bool toAll) {
  int64_t now = NowMillis();
  std::string bell = pc::wire::Encode(pc::wire::Type::Bell, "");
  for (const auto& view : Views()) {
    // TakeBellTurn() stands last because it uses up the page's turn, which a bell meant for
    // another node's pages must not do.
    if ((toAll || view->showing == node) && view->TakeBellTurn(now)) view->Send(true, bell);
  }
}

void Server::DoorBell(const std::string& node) {
  Ring(node, false);
}

void Server::ScreenFrames(const std::string& node, const std::string& frames) {
  for (const auto& view : Views()) {
    if (view->showing == node) view->Send(true, frames);
  }
}

void Server::NodeEnded(const std::string& node, const std::string& reason) {
  for (const auto& view : Views()) {
    if (view->showing != node) continue;
    // Cleared directly and not through Left(): the node is gone, so there is no chat left to end.
    view->showing.clear();
    view->Send(false, "{\"ended\":" + JsonString(node) + ",\"reason\":" + JsonString(reason) + "}");
  }
}

// Every connection is a descriptor: the soft limit goes up to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  // A failure here or in setrlimit() is not fatal: the server runs with the old limit, and
  // Accept() pauses when descriptors run out.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int RunServer(const ServerOptions& options) {
  // Must come before any other use of libsodium; a positive result only means it was already
  // started.
  if (sodium_init() < 0) {
    Log("libsodium cannot start");
    return 1;
  }
  RaiseDescriptorLimit();
  // Declared before the server, so that it outlives the sockets and timers the server keeps on it.
  asio::io_context io(1);
  Server server(io, options);
  std::string why;
  if (!server.Start(why)) {
    Log(why);
    return 1;
  }
  asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
  // stop() makes run() return without waiting for pending work, so open pages get no closing
  // message.
  signals.async_wait([&io](beast::error_code, int) { io.stop(); });
  io.run();
  Log("stopped");
  return 0;
}

}  // namespace web
