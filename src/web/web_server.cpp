#include "web/web_server.h"

#include <sodium.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host/codepage/cp437.h"
#include "platform/host/console/console_wire.h"
#include "platform/host/console/visible_text.h"
#include "web/browser_messages.h"
#include "web/node_watch.h"
#include "web/page_assets.h"
#include "web/password_file.h"
#include "web/request_rules.h"
#include "web/sessions.h"

namespace web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr size_t kMaxRequestHeader = 8192;
constexpr size_t kMaxRequestBody = 4096;
constexpr size_t kMaxPageMessage = 16384;
constexpr size_t kMaxQueuedToPage = size_t{4} << 20;  // a page this far behind is dropped
constexpr size_t kMaxConnections = 128;
constexpr auto kRequestTimeout = std::chrono::seconds(30);

int64_t NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A header's value (Beast of this Boost has a string_view of its own).
template <class Name>
std::string_view Header(const Request& request, Name name) {
  beast::string_view value = request[name];
  return std::string_view(value.data(), value.size());
}

void Log(const std::string& line) {
  std::fprintf(stderr, "tollbell-web: %s\n", line.c_str());
}

// The code page's glyphs for the page's script, from the same table the door's terminal uses.
std::string Cp437Script() {
  std::string out = "\"use strict\";\nconst CP437 = [";
  for (int code = 0; code < 256; ++code) {
    char32_t c = code == 0 ? U' ' : pc::Cp437ToUnicode(uint8_t(code));
    out += std::to_string(uint32_t(c)) + (code < 255 ? "," : "];\n");
  }
  return out;
}

class Server;

// One page's WebSocket: the node list, the screen of the node it shows, its keys.
class View : public std::enable_shared_from_this<View> {
 public:
  View(beast::tcp_stream stream, Server& server, std::string token)
      : ws_(std::move(stream)), server_(server), token_(std::move(token)) {}
  void Run(Request request, std::string hello);
  void Send(bool binary, std::string bytes);
  void Close();
  const std::string& Token() const { return token_; }
  std::string showing;  // the node it shows, empty in the list

 private:
  void Read();
  void Write();
  void Gone();
  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  std::string token_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<bool, std::string>> queue_;
  size_t queued_ = 0;
  bool writing_ = false, closing_ = false, gone_ = false;
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, Server& server);
  ~HttpConnection();
  void Run() { Read(); }

 private:
  void Read();
  void Answer();
  beast::tcp_stream stream_;
  Server& server_;
  // Shared, since a connection still open when the server stops goes after the server.
  std::shared_ptr<size_t> connections_;
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

class Server {
 public:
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
                                     [](const std::string& line) { Log(line); }}),
        cp437_(Cp437Script()) {}

  bool Start(std::string& why);
  Response Handle(const Request& request, const std::string& peer);
  void Upgrade(beast::tcp_stream stream, Request request, const std::string& peer);
  void Joined(const std::shared_ptr<View>& view);
  void FromPage(View& view, const std::string& text);
  void Left(View& view);
  std::shared_ptr<size_t> connections = std::make_shared<size_t>(0);  // HTTP ones

 private:
  struct Context {
    bool https = false;
    std::string origin;  // the page's own
    std::string token;
    bool session = false;
  };
  Context ContextOf(const Request& request);
  Response Page(const Request& request, http::status status, std::string_view type,
                std::string body);
  Response LoginPage(const Request& request, http::status status, const std::string& notice);
  Response Redirect(const Request& request, const std::string& cookie);
  Response Login(const Request& request, const Context& context, const std::string& peer);
  void Accept();
  void NodesChanged();
  void ScreenFrames(const std::string& node, const std::string& frames);
  void NodeEnded(const std::string& node, const std::string& reason);
  void LeaveNode(const std::string& node);
  std::vector<std::shared_ptr<View>> Views();

  asio::io_context& io_;
  ServerOptions options_;
  tcp::acceptor acceptor_;
  NodeWatch watch_;
  SessionTable sessions_;
  LoginLimiter limiter_;
  std::vector<std::weak_ptr<View>> views_;
  std::string nodes_;  // the node list last sent
  std::string cp437_;
};

// --- View ---

// hello is the page's first message: what it may offer (Alt-D only from a server started with
// --allow-shell).
void View::Run(Request request, std::string hello) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    for (const HeaderLine& header : kSecurityHeaders) response.set(header.name, header.value);
  }));
  ws_.read_message_max(kMaxPageMessage);
  ws_.async_accept(request, [self = shared_from_this(), hello](beast::error_code error) {
    if (error) return;
    self->Send(false, hello);
    self->server_.Joined(self);
    self->Read();
  });
}

void View::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
    if (error) {
      self->Gone();
      return;
    }
    std::string text = beast::buffers_to_string(self->buffer_.data());
    self->buffer_.consume(self->buffer_.size());
    if (!self->ws_.got_text()) {
      self->Close();
      return;
    }
    self->server_.FromPage(*self, text);
    if (!self->closing_) self->Read();
  });
}

void View::Send(bool binary, std::string bytes) {
  if (closing_ || gone_) return;
  queued_ += bytes.size();
  queue_.emplace_back(binary, std::move(bytes));
  if (queued_ > kMaxQueuedToPage) {
    Close();
    return;
  }
  if (!writing_) Write();
}

void View::Write() {
  writing_ = true;
  ws_.binary(queue_.front().first);
  ws_.async_write(asio::buffer(queue_.front().second),
                  [self = shared_from_this()](beast::error_code error, size_t) {
                    self->writing_ = false;
                    if (error) {
                      self->Gone();
                      return;
                    }
                    self->queued_ -= self->queue_.front().second.size();
                    self->queue_.pop_front();
                    if (!self->queue_.empty() && !self->closing_) self->Write();
                  });
}

void View::Close() {
  if (closing_ || gone_) return;
  closing_ = true;
  queue_.clear();
  ws_.async_close(websocket::close_code::policy_error,
                  [self = shared_from_this()](beast::error_code) { self->Gone(); });
}

void View::Gone() {
  if (gone_) return;
  gone_ = true;
  server_.Left(*this);
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

// --- HttpConnection ---

HttpConnection::HttpConnection(tcp::socket socket, Server& server)
    : stream_(std::move(socket)), server_(server), connections_(server.connections) {
  ++*connections_;
  beast::error_code error;
  tcp::endpoint remote = stream_.socket().remote_endpoint(error);
  peer_ = error ? "?" : remote.address().to_string();
}

HttpConnection::~HttpConnection() {
  --*connections_;
}

void HttpConnection::Read() {
  parser_.emplace();
  parser_->header_limit(kMaxRequestHeader);
  parser_->body_limit(kMaxRequestBody);
  stream_.expires_after(kRequestTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, size_t) {
                     if (error) {
                       beast::error_code ignored;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                       return;
                     }
                     self->Answer();
                   });
}

void HttpConnection::Answer() {
  if (websocket::is_upgrade(parser_->get())) {
    stream_.expires_never();
    server_.Upgrade(std::move(stream_), parser_->release(), peer_);
    return;
  }
  auto response = std::make_shared<Response>(server_.Handle(parser_->get(), peer_));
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

bool Server::Start(std::string& why) {
  if (!watch_.Start(options_.directory, why)) return false;
  beast::error_code error;
  asio::ip::address address = asio::ip::make_address(options_.address, error);
  if (error) {
    why = "not an address to listen on: " + pc::VisibleText(options_.address);
    return false;
  }
  tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    why = "cannot listen on " + pc::VisibleText(options_.address) + " port " +
          std::to_string(options_.port) + ": " + error.message();
    return false;
  }
  tcp::endpoint bound = acceptor_.local_endpoint();
  std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                             : bound.address().to_string();
  Log("serving the nodes in " + pc::VisibleText(options_.directory) + " on http://" + host + ":" +
      std::to_string(bound.port()) + "/");
  Accept();
  return true;
}

void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (!error) {
      if (*connections >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<HttpConnection>(std::move(socket), *this)->Run();
      }
    }
    if (error == asio::error::no_descriptors) {
      // Out of descriptors: wait a moment rather than spin, then accept again.
      auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(500));
      timer->async_wait([this, timer](beast::error_code) { Accept(); });
      return;
    }
    if (error != asio::error::operation_aborted) Accept();
  });
}

Server::Context Server::ContextOf(const Request& request) {
  Context context;
  context.https = options_.trustProxy && Header(request, "X-Forwarded-Proto") == "https";
  context.origin = OwnOrigin(Header(request, http::field::host), context.https);
  context.token = CookieValue(Header(request, http::field::cookie),
                              context.https ? kSecureCookie : kPlainCookie);
  context.session = !context.token.empty() && sessions_.Valid(context.token, NowMillis());
  return context;
}

Response Server::Page(const Request& request, http::status status, std::string_view type,
                      std::string body) {
  Response response{status, request.version()};
  for (const HeaderLine& header : kSecurityHeaders) response.set(header.name, header.value);
  response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  response.keep_alive(request.keep_alive());
  response.body() = request.method() == http::verb::head ? "" : std::move(body);
  response.prepare_payload();
  return response;
}

Response Server::LoginPage(const Request& request, http::status status, const std::string& notice) {
  const PageAsset* login = FindPageAsset("/login.html");
  std::string body(login->body);
  size_t mark = body.find("<!--notice-->");
  if (mark != std::string::npos) body.replace(mark, 13, notice);  // our own words only
  return Page(request, status, login->type, std::move(body));
}

Response Server::Redirect(const Request& request, const std::string& cookie) {
  Response response = Page(request, http::status::see_other, "text/plain; charset=utf-8", "");
  response.set(http::field::location, "/");
  if (!cookie.empty()) response.set(http::field::set_cookie, cookie);
  return response;
}

Response Server::Login(const Request& request, const Context& context, const std::string& peer) {
  std::string client = ClientAddress(peer, Header(request, "X-Forwarded-For"), options_.trustProxy);
  int64_t wait = 0;
  if (!limiter_.Allow(client, NowMillis(), wait)) {
    Log("login refused from " + pc::VisibleText(client) + ": too many attempts");
    int64_t seconds = (wait + 999) / 1000;
    Response response =
        LoginPage(request, http::status::too_many_requests,
                  "Too many attempts: try again in " + std::to_string(seconds) + " s.");
    response.set(http::field::retry_after, std::to_string(seconds));
    return response;
  }
  std::string password = FormField(request.body(), "password");
  bool right = !password.empty() && PasswordMatches(options_.passwordHash, password);
  if (!password.empty()) sodium_memzero(password.data(), password.size());
  if (!right) {
    Log("wrong password from " + pc::VisibleText(client));
    return LoginPage(request, http::status::forbidden, "Wrong password.");
  }
  Log("logged in from " + pc::VisibleText(client));
  return Redirect(request, SessionCookie(sessions_.Open(NowMillis()), context.https));
}

Response Server::Handle(const Request& request, const std::string& peer) {
  Context context = ContextOf(request);
  std::string target(request.target());
  http::verb method = request.method();
  if (context.origin.empty()) {
    return Page(request, http::status::bad_request, "text/plain; charset=utf-8",
                "A request needs a Host header.\n");
  }
  if (method == http::verb::post) {
    // Nothing that changes anything comes from another site's page.
    if (!FromOwnPage(Header(request, http::field::origin), Header(request, "Sec-Fetch-Site"),
                     context.origin)) {
      Log("refused a request from another origin: " +
          pc::VisibleText(std::string(Header(request, http::field::origin))));
      return Page(request, http::status::forbidden, "text/plain; charset=utf-8",
                  "Refused: this request does not come from the console's own page.\n");
    }
    if (target == "/login") return Login(request, context, peer);
    if (target == "/logout") {
      if (!context.session) {
        return Page(request, http::status::unauthorized, "text/plain; charset=utf-8",
                    "Not logged in.\n");
      }
      sessions_.End(context.token);
      for (const auto& view : Views()) {
        if (view->Token() == context.token) view->Close();
      }
      Log("logged out");
      return Redirect(request, SessionCookie("", context.https));
    }
    return Page(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
  }
  if (method != http::verb::get && method != http::verb::head) {
    Response response = Page(request, http::status::method_not_allowed, "text/plain; charset=utf-8",
                             "Method not allowed.\n");
    response.set(http::field::allow, "GET, HEAD, POST");
    return response;
  }
  if (target == "/") {
    if (!context.session) return LoginPage(request, http::status::ok, "");
    const PageAsset* app = FindPageAsset("/app.html");
    return Page(request, http::status::ok, app->type, std::string(app->body));
  }
  if (target == "/cp437.js") {
    return Page(request, http::status::ok, "text/javascript; charset=utf-8", cp437_);
  }
  if (target == "/ws") {
    return Page(request, context.session ? http::status::bad_request : http::status::unauthorized,
                "text/plain; charset=utf-8", "A WebSocket of a logged-in page only.\n");
  }
  if (const PageAsset* asset = FindPageAsset(target);
      asset != nullptr && target.find(".html") == std::string::npos) {
    return Page(request, http::status::ok, asset->type, std::string(asset->body));
  }
  return Page(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
}

void Server::Upgrade(beast::tcp_stream stream, Request request, const std::string& peer) {
  Context context = ContextOf(request);
  std::string refusal;
  http::status status = http::status::forbidden;
  if (request.target() != "/ws") {
    refusal = "No WebSocket here.\n";
    status = http::status::not_found;
  } else if (!FromOwnPage(Header(request, http::field::origin), Header(request, "Sec-Fetch-Site"),
                          context.origin)) {
    refusal = "Refused: this WebSocket does not come from the console's own page.\n";
    Log("refused a WebSocket from another origin: " +
        pc::VisibleText(std::string(Header(request, http::field::origin))) + " (" +
        pc::VisibleText(peer) + ")");
  } else if (!context.session) {
    refusal = "Not logged in.\n";
    status = http::status::unauthorized;
  }
  if (refusal.empty()) {
    std::string hello = std::string("{\"hello\":{\"allow_shell\":") +
                        (options_.allowShell ? "true" : "false") + "}}";
    std::make_shared<View>(std::move(stream), *this, context.token)
        ->Run(std::move(request), hello);
    return;
  }
  request.keep_alive(false);
  auto response = std::make_shared<Response>(
      Page(request, status, "text/plain; charset=utf-8", std::move(refusal)));
  auto held = std::make_shared<beast::tcp_stream>(std::move(stream));
  held->expires_after(kRequestTimeout);
  http::async_write(*held, *response, [held, response](beast::error_code, size_t) {
    beast::error_code ignored;
    held->socket().shutdown(tcp::socket::shutdown_both, ignored);
  });
}

std::vector<std::shared_ptr<View>> Server::Views() {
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
  views_.push_back(view);
  view->Send(false, NodeListJson(watch_.Nodes()));
}

void Server::FromPage(View& view, const std::string& text) {
  if (!sessions_.Valid(view.Token(), NowMillis())) {
    view.Close();  // logged out or expired: not a key more
    return;
  }
  BrowserMessage message = DecodeBrowserMessage(text);
  switch (message.kind) {
    case BrowserMessage::Kind::Open: {
      std::string frames;
      if (view.showing == message.node) return;
      if (!view.showing.empty()) Left(view);
      if (!watch_.ScreenFrames(message.node, frames)) {
        view.Send(false, "{\"ended\":" + JsonString(message.node) +
                             ",\"reason\":\"no such node is running\"}");
        return;
      }
      view.showing = message.node;
      view.Send(false, "{\"view\":" + JsonString(message.node) + "}");
      if (!frames.empty()) view.Send(true, frames);
      return;
    }
    case BrowserMessage::Kind::Leave:
      Left(view);
      return;
    case BrowserMessage::Kind::Keys:
      if (!view.showing.empty()) watch_.SendKeys(view.showing, message.keys);
      return;
    case BrowserMessage::Kind::ShellInput:
      if (!view.showing.empty()) watch_.SendShellInput(view.showing, message.bytes);
      return;
    case BrowserMessage::Kind::Bad:
      return;
  }
}

void Server::Left(View& view) {
  std::string node = std::move(view.showing);
  view.showing.clear();
  if (!node.empty()) LeaveNode(node);
}

void Server::LeaveNode(const std::string& node) {
  // A chat that no one watches any more would strand the caller: it ends as if the sysop had
  // pressed ESC.
  pc::NodeActivity activity;
  if (!watch_.Activity(node, activity) || activity != pc::NodeActivity::Chat) return;
  for (const auto& other : Views()) {
    if (other->showing == node) return;
  }
  Log(pc::VisibleText(node) + ": the chat ends, since no page shows it any more");
  watch_.SendKeys(node, {pc::KeyPair{27, 0x01}});
}

void Server::NodesChanged() {
  std::string nodes = NodeListJson(watch_.Nodes());
  if (nodes == nodes_) return;
  nodes_ = nodes;
  for (const auto& view : Views()) view->Send(false, nodes);
}

void Server::ScreenFrames(const std::string& node, const std::string& frames) {
  for (const auto& view : Views()) {
    if (view->showing == node) view->Send(true, frames);
  }
}

void Server::NodeEnded(const std::string& node, const std::string& reason) {
  for (const auto& view : Views()) {
    if (view->showing != node) continue;
    view->showing.clear();
    view->Send(false, "{\"ended\":" + JsonString(node) + ",\"reason\":" + JsonString(reason) + "}");
  }
}

}  // namespace

int RunServer(const ServerOptions& options) {
  if (sodium_init() < 0) {
    Log("libsodium cannot start");
    return 1;
  }
  asio::io_context io(1);
  Server server(io, options);
  std::string why;
  if (!server.Start(why)) {
    Log(why);
    return 1;
  }
  asio::signal_set signals(io, SIGTERM, SIGINT, SIGHUP);
  signals.async_wait([&io](beast::error_code, int) { io.stop(); });
  io.run();
  Log("stopped");
  return 0;
}

}  // namespace web
