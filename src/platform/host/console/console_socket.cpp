#include "platform/host/console/console_socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/console/private_directory.h"

namespace pc {

namespace {

constexpr size_t kMaxViewers = 16;
constexpr size_t kMaxUngreeted = 2 * kMaxViewers;  // beyond this the oldest silent one goes
constexpr int64_t kGreetingMillis = 3000;    // a connection that has not greeted by then goes
constexpr int64_t kAcceptPauseMillis = 500;  // out of descriptors: try again after this
constexpr size_t kMaxPendingOutput = size_t{1} << 20;  // a viewer this far behind is dropped
constexpr size_t kMaxWaitingKeys = 2048;   // key pairs (4 KiB); a viewer sending more is dropped
constexpr size_t kReadBudget = 64 * 1024;  // bytes taken from one peer at a time
constexpr int kEndFlushMillis = 500;
constexpr int kMaxNodeNumber = 9999;  // the highest nodeN a door in a directory of sockets takes
constexpr KeyPair kEscapeKey{0x1B, 0x01};

std::string ViewersFrame(size_t viewers) {
  return wire::Encode(wire::Type::Viewers, std::string(1, char(std::min<size_t>(viewers, 255))));
}

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void SleepMillis(int millis) {
  timespec pause{0, long(millis) * 1000000};
  nanosleep(&pause, nullptr);
}

// What a signal handler needs to end the console: set up once the socket is made, read only
// with async-signal-safe calls. Each viewer's slot holds its descriptor while nothing half-sent
// is waiting for it, so that the "ended" frame does not land inside another frame.
struct SignalTable {
  volatile sig_atomic_t directory = -1;
  char name[128] = {};
  dev_t device = 0;
  ino_t inode = 0;
  volatile sig_atomic_t viewers[kMaxViewers];
  SignalTable() {
    for (auto& fd : viewers) fd = -1;
  }
};
SignalTable gSignalTable;

// Binds fd as name in the directory, owner-only from the moment the file exists (the door is
// single-threaded here). A socket left there by a door that has ended, or one served by a user
// it does not trust, is replaced; one that a live door of its own user or root answers on is not.
// False with why; taken tells a live door's socket from other faults.
bool BindIn(int directory, const std::string& name, const std::string& shown, int fd, bool& taken,
            std::string& why) {
  taken = false;
  sockaddr_un address{};
  socklen_t length = 0;
  if (!SocketAddressIn(directory, name, address, length)) {
    why = shown + ": the socket's name is too long";
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    mode_t previous = umask(0177);
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), length);
    int error = errno;
    umask(previous);
    if (bound == 0) return true;
    if (error != EADDRINUSE) {
      errno = error;
      why = Reason("cannot make the socket " + shown);
      return false;
    }
    struct stat before {};
    if (fstatat(directory, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISSOCK(before.st_mode)) {
      taken = true;
      why = shown + " exists and is not a socket";
      return false;
    }
    int probe = ConnectIn(directory, name.c_str(), true);
    std::string ignored;
    bool stranger = probe >= 0 && !PeerIsTrusted(probe, ignored);
    if (probe >= 0) close(probe);
    if ((probe >= 0 && !stranger) || (probe < 0 && errno == EAGAIN)) {
      taken = true;
      why = shown + ": another door serves its console there";
      return false;
    }
    if (probe < 0 && errno != ECONNREFUSED && errno != ENOENT) {
      why = Reason(shown);
      return false;
    }
    // Dead, or served by another user (who is no door of this one's): removed, but only the
    // file that was looked at.
    struct stat now {};
    if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
        unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT) {
      why = Reason("cannot remove the stale socket " + shown);
      return false;
    }
  }
  why = shown + ": another door serves its console there";
  taken = true;
  return false;
}

}  // namespace

std::unique_ptr<ConsoleSocket> ConsoleSocket::Open(const std::string& path, std::string& why) {
  std::string directoryPath, name;
  if (!SplitSocketPath(path, directoryPath, name)) {
    why = "the socket path must end in a file name";
    return nullptr;
  }
  int directory = OpenPrivateDirectory(directoryPath, true, why);
  if (directory < 0) return nullptr;
  bool taken = false;
  std::unique_ptr<ConsoleSocket> server = OpenAt(directory, path, name, taken, why);
  close(directory);
  return server;
}

std::unique_ptr<ConsoleSocket> ConsoleSocket::OpenNode(int directoryFd,
                                                       const std::string& directory, int number,
                                                       std::string& why) {
  std::string prefix = directory == "/" ? "/" : directory + "/";
  bool taken = false;
  if (number > 0) {
    std::string name = "node" + std::to_string(number);
    std::unique_ptr<ConsoleSocket> server = OpenAt(directoryFd, prefix + name, name, taken, why);
    if (server || !taken) return server;
  }
  for (int n = 1; n <= kMaxNodeNumber; ++n) {
    if (n == number) continue;
    std::string name = "node" + std::to_string(n);
    std::unique_ptr<ConsoleSocket> server = OpenAt(directoryFd, prefix + name, name, taken, why);
    if (server || !taken) return server;
  }
  why = directory + ": every node name up to node" + std::to_string(kMaxNodeNumber) +
        " is served by another door";
  return nullptr;
}

std::unique_ptr<ConsoleSocket> ConsoleSocket::OpenAt(int directoryFd, const std::string& path,
                                                     const std::string& name, bool& taken,
                                                     std::string& why) {
  taken = false;
  if (name.size() >= sizeof gSignalTable.name) {
    why = "the socket's name is too long";
    return nullptr;
  }
  int directory = fcntl(directoryFd, F_DUPFD_CLOEXEC, 0);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  struct stat info {};
  if (directory < 0 || fd < 0 || timer < 0) {
    why = Reason("socket");
  } else if (BindIn(directory, name, path, fd, taken, why)) {
    if (listen(fd, 64) != 0 || fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      why = Reason(path);
      unlinkat(directory, name.c_str(), 0);
    } else {
      std::unique_ptr<ConsoleSocket> server(new ConsoleSocket());
      server->path_ = path;
      server->directory_ = directory;
      server->name_ = name;
      server->device_ = info.st_dev;
      server->inode_ = info.st_ino;
      server->listener_ = fd;
      server->timer_ = timer;
      server->view_.cells = server->screen_.data();
      std::memcpy(gSignalTable.name, name.c_str(), name.size() + 1);
      gSignalTable.device = info.st_dev;
      gSignalTable.inode = info.st_ino;
      gSignalTable.directory = directory;
      return server;
    }
  }
  if (fd >= 0) close(fd);
  if (timer >= 0) close(timer);
  if (directory >= 0) close(directory);
  return nullptr;
}

void ConsoleSocket::EndedBySignal(int sig) {
  // The frames are made here from fixed text: nothing in a handler may allocate.
  const char* name = sig == SIGTERM   ? "SIGTERM"
                     : sig == SIGHUP  ? "SIGHUP"
                     : sig == SIGINT  ? "SIGINT"
                     : sig == SIGQUIT ? "SIGQUIT"
                                      : "a signal";
  char frame[64];
  const char prefix[] = "the door was ended by ";
  size_t length = wire::kHeaderBytes;
  for (const char* p = prefix; *p != '\0'; ++p) frame[length++] = *p;
  for (const char* p = name; *p != '\0'; ++p) frame[length++] = *p;
  size_t payload = length - wire::kHeaderBytes;
  frame[0] = char(wire::Type::Ended);
  frame[1] = char((payload >> 8) & 0xFF);
  frame[2] = char(payload & 0xFF);
  for (auto& slot : gSignalTable.viewers) {
    int fd = slot;
    if (fd >= 0) send(fd, frame, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  int directory = gSignalTable.directory;
  if (directory < 0) return;
  gSignalTable.directory = -1;
  // The directory is the door's own and no one else can write to it: the file looked at is the
  // one removed.
  struct stat info {};
  if (fstatat(directory, gSignalTable.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == gSignalTable.device && info.st_ino == gSignalTable.inode) {
    unlinkat(directory, gSignalTable.name, 0);
  }
}

ConsoleSocket::~ConsoleSocket() {
  EndChild();
  End("the door has ended");
}

size_t ConsoleSocket::Viewers() const {
  size_t n = 0;
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached) ++n;
  }
  return n;
}

size_t ConsoleSocket::Watchers() const {
  size_t n = 0;
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->watching) ++n;
  }
  return n;
}

std::string ConsoleSocket::ViewerTerminal() const {
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached && !peer->terminal.empty()) return peer->terminal;
  }
  return "";
}

void ConsoleSocket::AddPolls(std::vector<pollfd>& polls) const {
  if (listener_ >= 0 && acceptPausedUntil_ < 0) polls.push_back(pollfd{listener_, POLLIN, 0});
  if (timer_ >= 0) polls.push_back(pollfd{timer_, POLLIN, 0});
  for (const auto& peer : peers_) {
    if (peer->fd < 0) continue;
    short events = POLLIN;
    if (!peer->out.empty()) events |= POLLOUT;
    polls.push_back(pollfd{peer->fd, events, 0});
  }
}

void ConsoleSocket::Service(std::deque<KeyPair>& keys) {
  if (ended_) return;
  uint64_t expirations = 0;
  ssize_t ignored = read(timer_, &expirations, sizeof expirations);  // only to clear it
  (void)ignored;
  int64_t now = MonotonicMillis();
  if (acceptPausedUntil_ >= 0 && now >= acceptPausedUntil_) acceptPausedUntil_ = -1;
  if (acceptPausedUntil_ < 0) Accept(keys);
  for (size_t i = 0; i < peers_.size(); ++i) {
    Peer& peer = *peers_[i];
    if (peer.fd < 0) continue;
    if (!peer.out.empty()) Flush(peer);
    if (peer.fd >= 0) Read(peer, keys);
    // Silence is not let to hold a place for long.
    if (peer.fd >= 0 && !peer.greeted && now >= peer.greetBy) Drop(peer);
  }
  Sweep();
  if (endChat_) {
    // Nobody is left to end the chat, and the caller cannot: the caller goes back to the door.
    endChat_ = false;
    if (status_.activity == NodeActivity::Chat) keys.push_back(kEscapeKey);
  }
  ArmTimer();
}

int64_t ConsoleSocket::NextDueMillis() const {
  int64_t due = acceptPausedUntil_;
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && !peer->greeted && (due < 0 || peer->greetBy < due)) due = peer->greetBy;
  }
  return due;
}

void ConsoleSocket::ArmTimer() {
  if (timer_ < 0) return;
  itimerspec when{};
  int64_t due = NextDueMillis();
  if (due >= 0) {
    int64_t left = std::max<int64_t>(due - MonotonicMillis(), 1);
    when.it_value.tv_sec = time_t(left / 1000);
    when.it_value.tv_nsec = long(left % 1000) * 1000000;
  }
  timerfd_settime(timer_, 0, &when, nullptr);  // all zero: disarmed
}

void ConsoleSocket::Accept(std::deque<KeyPair>& keys) {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The waiting connection stays in the queue and would wake every wait at once: the
        // listener is left alone for a while, the caller goes on being served.
        acceptPausedUntil_ = MonotonicMillis() + kAcceptPauseMillis;
      }
      return;  // EAGAIN: nobody else is waiting
    }
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    peer->greetBy = MonotonicMillis() + kGreetingMillis;
    // The directory keeps others away from the socket; the credentials are checked all the
    // same, since a directory's mode can be loosened by mistake.
    std::string why;
    if (!PeerIsTrusted(fd, why)) {
      Refuse(*peer, "this console belongs to user " + UserName(geteuid()) +
                        "; only that user or root may attach");
      continue;
    }
    // Its Hello may be there already: read now, so that a crowd of viewers arriving at once
    // is each welcomed or refused rather than taken for silent connections.
    peers_.push_back(std::move(peer));
    Read(*peers_.back(), keys);
    if (peers_.back()->fd < 0 || peers_.back()->greeted) continue;
    size_t ungreeted = 0;
    for (const auto& other : peers_) {
      if (other->fd >= 0 && !other->greeted) ++ungreeted;
    }
    if (ungreeted > kMaxUngreeted) {
      for (const auto& other : peers_) {
        if (other->fd >= 0 && !other->greeted) {
          // The oldest silent one goes, told why.
          Refuse(*other, "too many connections have not said who they are; try again");
          break;
        }
      }
    }
  }
}

void ConsoleSocket::Refuse(Peer& peer, const std::string& reason) {
  Send(peer, wire::Encode(wire::Type::Refused, reason));
  Drop(peer);
}

void ConsoleSocket::Read(Peer& peer, std::deque<KeyPair>& keys) {
  char buffer[4096];
  // A peer that never stops sending gets its share and no more; the rest waits for the next
  // round, after the caller's line has been served.
  for (size_t taken = 0; taken < kReadBudget && peer.fd >= 0;) {
    ssize_t n = recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Drop(peer);  // the viewer went away (or the connection broke)
      return;
    }
    taken += size_t(n);
    peer.in.append(buffer, size_t(n));
    std::vector<wire::Frame> frames;
    bool wellFormed = wire::TakeFrames(peer.in, frames);
    for (const wire::Frame& frame : frames) {
      if (peer.fd < 0) return;
      Handle(peer, frame, keys);
    }
    if (!wellFormed) Drop(peer);
  }
}

void ConsoleSocket::Handle(Peer& peer, const wire::Frame& frame, std::deque<KeyPair>& keys) {
  if (peer.closing) return;
  if (!peer.greeted) {
    std::optional<wire::Hello> hello;
    if (frame.type == wire::Type::Hello) hello = wire::DecodeHello(frame.payload);
    if (!hello) {
      Drop(peer);  // not this protocol at all
      return;
    }
    if (hello->version < wire::kOldestVersion || hello->version > wire::kVersion) {
      peer.greeted = true;
      Send(peer, wire::Encode(wire::Type::Refused, "the door speaks console protocol versions " +
                                                       std::to_string(wire::kOldestVersion) +
                                                       " to " + std::to_string(wire::kVersion) +
                                                       ", the viewer version " +
                                                       std::to_string(hello->version)));
      peer.closing = true;
      if (peer.out.empty()) Drop(peer);
      return;
    }
    Greet(peer, *hello);
    return;
  }
  if (!peer.attached) {
    Drop(peer);
    return;
  }
  if (frame.type == wire::Type::Keys) {
    std::vector<KeyPair> pairs;
    if (!wire::DecodeKeys(frame.payload, pairs)) {
      Drop(peer);
      return;
    }
    if (keys.size() + pairs.size() > kMaxWaitingKeys) {
      // No one types this fast: a viewer that floods the keyboard is let go, the door's own
      // queue stays small and the caller keeps being answered.
      Send(peer, wire::Encode(wire::Type::Refused,
                              "too many keys at once; the viewer was "
                              "disconnected"));
      peer.closing = true;
      if (peer.fd >= 0 && peer.out.empty()) Drop(peer);
      return;
    }
    // While the shell runs, the viewer types into the shell's terminal instead.
    if (childMaster_ < 0) keys.insert(keys.end(), pairs.begin(), pairs.end());
    return;
  }
  if (frame.type == wire::Type::Terminal) {
    if (wire::IsTerminalName(frame.payload)) peer.terminal = frame.payload;
    peer.takesViewers = true;
    Send(peer, ViewersFrame(Viewers()));
    return;
  }
  if (frame.type == wire::Type::ChildInput) {
    if (childMaster_ >= 0 && !frame.payload.empty()) {
      ssize_t ignored = write(childMaster_, frame.payload.data(), frame.payload.size());
      (void)ignored;  // a shell that takes no input now loses the keys, as a full buffer would
    }
    return;
  }
  Drop(peer);  // a second Hello, or something only the door sends
}

void ConsoleSocket::Greet(Peer& peer, const wire::Hello& hello) {
  peer.greeted = true;
  peer.version = hello.version;
  peer.rows = hello.rows;
  peer.columns = hello.columns;
  if (hello.want == wire::Want::Status) {
    Send(peer, wire::EncodeStatus(status_, peer.version));
    peer.closing = true;
    if (peer.fd >= 0 && peer.out.empty()) Drop(peer);
    return;
  }
  bool watch = hello.want == wire::Want::Watch;
  if (watch ? Watchers() >= kMaxViewers : Viewers() >= kMaxViewers) {
    Send(peer, wire::Encode(wire::Type::Refused,
                            std::string(watch ? "too many watchers are" : "too many viewers are") +
                                " attached (" + std::to_string(kMaxViewers) + ")"));
    peer.closing = true;
    if (peer.fd >= 0 && peer.out.empty()) Drop(peer);
    return;
  }
  if (watch) {
    peer.watching = true;
    Send(peer, wire::EncodeStatus(status_, peer.version));
    return;
  }
  for (size_t slot = 0; slot < kMaxViewers; ++slot) {
    bool used = false;
    for (const auto& other : peers_) used = used || (other->fd >= 0 && other->slot == int(slot));
    if (!used) {
      peer.slot = int(slot);
      break;
    }
  }
  peer.attached = true;
  const char welcome[] = {char(peer.version), char(wire::kTakesTerminal)};
  Send(peer, wire::Encode(wire::Type::Welcome, std::string_view(welcome, sizeof welcome)));
  Send(peer, wire::EncodeStatus(status_, peer.version));
  if (haveScreen_) {
    for (const std::string& cells : wire::EncodeCells(wire::ChangedRuns(nullptr, screen_.data()))) {
      Send(peer, cells);
    }
    Send(peer, wire::EncodeCursor(view_));
  }
  if (childMaster_ >= 0) Send(peer, wire::Encode(wire::Type::ChildStart, ""));
}

void ConsoleSocket::MarkForSignals(Peer& peer) {
  if (peer.slot < 0) return;
  bool clean = peer.fd >= 0 && peer.attached && !peer.closing && peer.out.empty();
  gSignalTable.viewers[peer.slot] = clean ? peer.fd : -1;
}

void ConsoleSocket::Send(Peer& peer, const std::string& bytes) {
  if (peer.fd < 0) return;
  if (peer.slot >= 0) gSignalTable.viewers[peer.slot] = -1;  // mid-frame from here
  peer.out += bytes;
  Flush(peer);
}

void ConsoleSocket::Flush(Peer& peer) {
  while (peer.fd >= 0 && !peer.out.empty()) {
    ssize_t n = send(peer.fd, peer.out.data(), peer.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      peer.out.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop(peer);
    return;
  }
  if (peer.fd < 0) return;
  if (peer.out.size() > kMaxPendingOutput || (peer.closing && peer.out.empty())) {
    Drop(peer);
    return;
  }
  MarkForSignals(peer);
}

void ConsoleSocket::Broadcast(const std::string& bytes) {
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached && !peer->closing) Send(*peer, bytes);
  }
  Sweep();
}

void ConsoleSocket::Drop(Peer& peer) {
  if (peer.fd < 0) return;
  // Out of the signal table before the descriptor can be another file's.
  if (peer.slot >= 0) gSignalTable.viewers[peer.slot] = -1;
  peer.slot = -1;
  close(peer.fd);
  peer.fd = -1;
}

void ConsoleSocket::Sweep() {
  peers_.erase(std::remove_if(peers_.begin(), peers_.end(),
                              [](const std::unique_ptr<Peer>& p) { return p->fd < 0; }),
               peers_.end());
  size_t viewers = Viewers();
  if (viewers == viewersTold_ || ended_) return;
  if (viewers == 0 && status_.activity == NodeActivity::Chat) endChat_ = true;
  viewersTold_ = viewers;
  std::string frame = ViewersFrame(viewers);
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached && peer->takesViewers && !peer->closing) Send(*peer, frame);
  }
}

void ConsoleSocket::SendStatus() {
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && (peer->attached || peer->watching) && !peer->closing) {
      Send(*peer, wire::EncodeStatus(status_, peer->version));
    }
  }
  Sweep();
}

void ConsoleSocket::Present(const ScreenView& view) {
  if (ended_) return;
  std::vector<wire::CellRun> runs =
      wire::ChangedRuns(haveScreen_ ? screen_.data() : nullptr, view.cells);
  bool cursorMoved = !haveScreen_ || view.cursorColumn != view_.cursorColumn ||
                     view.cursorRow != view_.cursorRow || view.cursorStart != view_.cursorStart ||
                     view.cursorEnd != view_.cursorEnd;
  std::memcpy(screen_.data(), view.cells, screen_.size());
  view_ = view;
  view_.cells = screen_.data();
  haveScreen_ = true;
  if (Viewers() == 0) return;
  std::string bytes;
  for (const std::string& cells : wire::EncodeCells(runs)) bytes += cells;
  if (cursorMoved || !runs.empty()) bytes += wire::EncodeCursor(view_);
  if (!bytes.empty()) Broadcast(bytes);
}

void ConsoleSocket::Bell() {
  if (!ended_) Broadcast(wire::Encode(wire::Type::Bell, ""));
}

void ConsoleSocket::SetStatus(NodeActivity activity, const std::string& caller) {
  if (status_.activity == activity && status_.caller == caller) return;
  status_.activity = activity;
  status_.caller = caller;
  if (!ended_) SendStatus();
}

void ConsoleSocket::SetNode(int number, const std::string& from) {
  if (status_.node == number && status_.from == from) return;
  status_.node = number;
  status_.from = from;
  if (!ended_) SendStatus();
}

void ConsoleSocket::End(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && (peer->attached || peer->watching) && !peer->closing) {
      Send(*peer, wire::Encode(wire::Type::Ended, reason));
    }
  }
  // A viewer gets a moment to take its last frames; one that does not read is not waited for.
  for (int waited = 0; waited < kEndFlushMillis; waited += 10) {
    bool pending = false;
    for (const auto& peer : peers_) {
      if (peer->fd >= 0 && !peer->out.empty()) {
        Flush(*peer);
        pending = pending || (peer->fd >= 0 && !peer->out.empty());
      }
    }
    if (!pending) break;
    SleepMillis(10);
  }
  for (const auto& peer : peers_) Drop(*peer);
  peers_.clear();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
  if (timer_ >= 0) close(timer_);
  timer_ = -1;
  gSignalTable.directory = -1;
  // Removed only while it is still the socket this door made (the directory is the door's own,
  // so nothing can come between the look and the removal).
  struct stat info {};
  if (fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == device_ && info.st_ino == inode_) {
    unlinkat(directory_, name_.c_str(), 0);
  }
  close(directory_);
  directory_ = -1;
}

int ConsoleSocket::StartChild() {
  if (ended_) return -1;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return -1;
  }
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return -1;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached && peer->rows > 0 && peer->columns > 0) {
      size.ws_row = peer->rows;
      size.ws_col = peer->columns;
      break;
    }
  }
  ioctl(slave, TIOCSWINSZ, &size);
  childMaster_ = master;
  childSlave_ = slave;
  Broadcast(wire::Encode(wire::Type::ChildStart, ""));
  return slave;
}

void ConsoleSocket::RelayChildOutput() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(childMaster_, buffer, sizeof buffer);
    if (n > 0) {
      Broadcast(wire::Encode(wire::Type::ChildOutput, std::string_view(buffer, size_t(n))));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN, or EIO once nothing holds the terminal any more
  }
}

void ConsoleSocket::ServeChild(int processFd) {
  if (childMaster_ < 0) return;
  std::vector<pollfd> polls;
  polls.push_back(pollfd{processFd, POLLIN, 0});
  polls.push_back(pollfd{childMaster_, POLLIN, 0});
  AddPolls(polls);
  int ready = poll(polls.data(), polls.size(), 1000);
  if (ready <= 0) return;
  if (polls[1].revents != 0) RelayChildOutput();
  std::deque<KeyPair> ignored;
  Service(ignored);
}

void ConsoleSocket::EndChild() {
  if (childMaster_ < 0) return;
  RelayChildOutput();
  close(childMaster_);
  close(childSlave_);
  childMaster_ = childSlave_ = -1;
  Broadcast(wire::Encode(wire::Type::ChildEnd, ""));
}

}  // namespace pc
