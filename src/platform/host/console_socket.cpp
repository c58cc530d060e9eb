/*
 * Shares the door's screen with viewers over an owner-only Unix socket, and brings their keys
 * back. The door calls Service regularly: it accepts viewers, flushes their waiting output and
 * turns their frames into keys. Present, Bell and SetStatus send changes out through Broadcast,
 * while the stored screen and status let Greet bring a newcomer up to date. Between StartChild and
 * EndChild a shell on a pseudo-terminal takes over, with ServeChild carrying its traffic. Drop
 * only marks a peer by setting its fd to -1, and Sweep or End removes it later.
 */
#include "platform/host/console_socket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

constexpr size_t kMaxPeers = 16;
constexpr size_t kMaxPendingOutput = size_t{1} << 20;  // a viewer this far behind is dropped
constexpr int kEndFlushMillis = 500;

// Reads errno, so a caller that has run close or umask since the failure puts the saved value back
// first.
std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // One byte of sun_path stays free for the terminating zero that memset left: with Linux's 108
  // bytes, a path may have 107.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Makes every missing directory above path, owner-only.
bool MakeParents(const std::string& path, std::string& why) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string directory = path.substr(0, slash);
  struct stat info {};
  if (stat(directory.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    why = directory + " is not a directory";
    return false;
  }
  // The recursion climbs to the nearest existing directory and creates on the way back. For
  // /run/a/b/sock with only /run present, it makes /run/a, then /run/a/b. Directories that already
  // exist keep their mode.
  if (!MakeParents(directory, why)) return false;
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    why = Reason("cannot make " + directory);
    return false;
  }
  chmod(directory.c_str(), 0700);  // whatever the umask made of it
  return true;
}

// A socket file left at path: a live door answers on it; a dead one's is removed.
bool ClearStale(const std::string& path, const sockaddr_un& address, std::string& why) {
  struct stat info {};
  // lstat judges a symbolic link itself, not its target, so a link is refused below as no socket.
  // When nothing can be looked up, bind is left to report the trouble.
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) {
    why = path + " exists and is not a socket";
    return false;
  }
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    why = Reason("socket");
    return false;
  }
  int connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  close(probe);
  if (connected == 0) {
    why = path + ": another door serves its console there";
    return false;
  }
  // ECONNREFUSED means that the file is there but nobody listens on it, and ENOENT that it has
  // just vanished. Other errors prove nothing about the owner, so the file stays.
  if (error != ECONNREFUSED && error != ENOENT) {
    errno = error;
    why = Reason(path);
    return false;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    why = Reason("cannot remove the stale socket " + path);
    return false;
  }
  return true;
}

void SleepMillis(int millis) {
  // The whole pause goes into the nanoseconds field, so millis must stay below 1000; 10 gives
  // 10,000,000. A signal may end the pause early.
  timespec pause{0, long(millis) * 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace

std::unique_ptr<ConsoleSocket> ConsoleSocket::Open(const std::string& path, std::string& why) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) {
    why = "the socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
          " bytes long";
    return nullptr;
  }
  if (!MakeParents(path, why) || !ClearStale(path, address, why)) return nullptr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = Reason("socket");
    return nullptr;
  }
  // Owner-only from the moment the file exists; the door is single-threaded here.
  mode_t previous = umask(0177);
  // bind creates the file with the mode the umask allows: 0777 without 0177 is 0600.
  int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  umask(previous);
  if (bound != 0) {
    errno = error;
    why = Reason("cannot make the socket " + path);
    close(fd);
    return nullptr;
  }
  struct stat info {};
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0 || stat(path.c_str(), &info) != 0) {
    why = Reason(path);
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  std::unique_ptr<ConsoleSocket> server(new ConsoleSocket());
  server->path_ = path;
  // End compares these with the file then at the path, so that it does not remove a socket another
  // door has since put there.
  server->device_ = info.st_dev;
  server->inode_ = info.st_ino;
  server->listener_ = fd;
  server->view_.cells = server->screen_.data();
  return server;
}

ConsoleSocket::~ConsoleSocket() {
  // The shell goes first, because End disconnects the viewers who should still get its last output
  // and ChildEnd.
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

void ConsoleSocket::AddPolls(std::vector<pollfd>& polls) const {
  if (listener_ >= 0) polls.push_back(pollfd{listener_, POLLIN, 0});
  for (const auto& peer : peers_) {
    if (peer->fd < 0) continue;
    short events = POLLIN;
    // POLLOUT is asked for only while output waits; an idle socket is nearly always writable and
    // would wake poll at once.
    if (!peer->out.empty()) events |= POLLOUT;
    polls.push_back(pollfd{peer->fd, events, 0});
  }
}

void ConsoleSocket::Service(std::deque<KeyPair>& keys) {
  if (ended_) return;
  Accept();
  // A peer dropped in this loop stays in peers_ with fd -1, so the reference remains valid until
  // Sweep. Nothing called from here may use Broadcast, which sweeps as well.
  for (size_t i = 0; i < peers_.size(); ++i) {
    Peer& peer = *peers_[i];
    if (peer.fd < 0) continue;
    if (!peer.out.empty()) Flush(peer);
    if (peer.fd >= 0) Read(peer, keys);
  }
  Sweep();
}

void ConsoleSocket::Accept() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: nobody else is waiting
    }
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    // The file mode keeps others out of the socket; the credentials are checked all the same,
    // since a mode can be loosened by mistake.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    bool allowed = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                   (credentials.uid == geteuid() || credentials.uid == 0);
    if (!allowed) {
      // A refused peer never enters peers_. Send makes one attempt to write the reason, and Drop
      // discards whatever the socket did not take.
      Send(*peer, wire::Encode(wire::Type::Refused,
                               "this console belongs to user " + std::to_string(geteuid()) +
                                   "; only that user or root may attach"));
      Drop(*peer);
      continue;
    }
    if (peers_.size() >= kMaxPeers) {
      Send(*peer, wire::Encode(wire::Type::Refused, "too many viewers are attached"));
      Drop(*peer);
      continue;
    }
    peers_.push_back(std::move(peer));
  }
}

void ConsoleSocket::Read(Peer& peer, std::deque<KeyPair>& keys) {
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      peer.in.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Drop(peer);  // the viewer went away (or the connection broke)
    return;
  }
  std::vector<wire::Frame> frames;
  bool wellFormed = wire::TakeFrames(peer.in, frames);
  // Frames decoded ahead of a malformed one are still handled; the peer is dropped afterwards.
  // Handling a frame can itself drop the peer, hence the check on each turn.
  for (const wire::Frame& frame : frames) {
    if (peer.fd < 0) return;
    Handle(peer, frame, keys);
  }
  if (!wellFormed) Drop(peer);
}

// A peer must open with a Hello of the right version. After that an attached viewer may send only
// Keys and ChildInput; other frames cost it the connection.
void ConsoleSocket::Handle(Peer& peer, const wire::Frame& frame, std::deque<KeyPair>& keys) {
  if (peer.closing) return;
  if (!peer.greeted) {
    std::optional<wire::Hello> hello;
    if (frame.type == wire::Type::Hello) hello = wire::DecodeHello(frame.payload);
    if (!hello) {
      Drop(peer);  // not this protocol at all
      return;
    }
    if (hello->version != wire::kVersion) {
      Send(peer, wire::Encode(wire::Type::Refused,
                              "the door speaks console protocol version " +
                                  std::to_string(wire::kVersion) + ", the viewer version " +
                                  std::to_string(hello->version)));
      // Send ran before closing was set, so Flush has not dropped the peer even if everything went
      // out. An empty buffer therefore has to be handled here; otherwise Flush drops it after the
      // last byte.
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
    // While the shell runs, the viewer types into the shell's terminal instead.
    if (childMaster_ < 0) keys.insert(keys.end(), pairs.begin(), pairs.end());
    return;
  }
  if (frame.type == wire::Type::ChildInput) {
    // Input that arrives when no shell runs is discarded without dropping the viewer, which may
    // have sent it before ChildEnd reached it.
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
  peer.rows = hello.rows;
  peer.columns = hello.columns;
  if (hello.want == wire::Want::Status) {
    Send(peer, wire::EncodeStatus(status_));
    peer.closing = true;
    if (peer.fd >= 0 && peer.out.empty()) Drop(peer);
    return;
  }
  peer.attached = true;
  Send(peer, wire::Encode(wire::Type::Welcome, std::string(1, char(wire::kVersion))));
  Send(peer, wire::EncodeStatus(status_));
  // A newcomer has no earlier cells to compare with, so the stored screen is encoded against
  // nullptr. Any Send here may drop the peer; the later ones then do nothing.
  if (haveScreen_) {
    for (const std::string& cells : wire::EncodeCells(wire::ChangedRuns(nullptr, screen_.data()))) {
      Send(peer, cells);
    }
    Send(peer, wire::EncodeCursor(view_));
  }
  // Shell output is not stored, so a viewer who joins late sees only what the shell prints from
  // now on.
  if (childMaster_ >= 0) Send(peer, wire::Encode(wire::Type::ChildStart, ""));
}

void ConsoleSocket::Send(Peer& peer, const std::string& bytes) {
  if (peer.fd < 0) return;
  peer.out += bytes;
  Flush(peer);
}

void ConsoleSocket::Flush(Peer& peer) {
  while (peer.fd >= 0 && !peer.out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the door.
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
  // The limit counts what is left after the socket took all it could: exactly 1,048,576 bytes may
  // wait, one more drops the peer.
  if (peer.out.size() > kMaxPendingOutput || (peer.closing && peer.out.empty())) Drop(peer);
}

void ConsoleSocket::Broadcast(const std::string& bytes) {
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached && !peer->closing) Send(*peer, bytes);
  }
  Sweep();
}

void ConsoleSocket::Drop(Peer& peer) {
  if (peer.fd < 0) return;
  close(peer.fd);
  peer.fd = -1;
}

void ConsoleSocket::Sweep() {
  peers_.erase(std::remove_if(peers_.begin(), peers_.end(),
                              [](const std::unique_ptr<Peer>& p) { return p->fd < 0; }),
               peers_.end());
}

void ConsoleSocket::Present(const ScreenView& view) {
  if (ended_) return;
  // The comparison must come before the memcpy below overwrites the old cells. The copy is made
  // even with no viewers, since Greet sends it to the next one.
  std::vector<wire::CellRun> runs =
      wire::ChangedRuns(haveScreen_ ? screen_.data() : nullptr, view.cells);
  bool cursorMoved = !haveScreen_ || view.cursorColumn != view_.cursorColumn ||
                     view.cursorRow != view_.cursorRow || view.cursorStart != view_.cursorStart ||
                     view.cursorEnd != view_.cursorEnd;
  std::memcpy(screen_.data(), view.cells, screen_.size());
  view_ = view;
  // The copied view still points at the caller's cells; this turns it to the door's own copy,
  // which outlives the call.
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
  // An unchanged status is not sent again. A changed one is stored even when nobody is attached,
  // for Greet to send later.
  if (status_.activity == activity && status_.caller == caller) return;
  status_.activity = activity;
  status_.caller = caller;
  if (!ended_) Broadcast(wire::EncodeStatus(status_));
}

void ConsoleSocket::End(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  for (const auto& peer : peers_) {
    if (peer->fd >= 0 && peer->attached) Send(*peer, wire::Encode(wire::Type::Ended, reason));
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
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    unlink(path_.c_str());
  }
}

// Returns the terminal end for the shell, or -1 on failure. Both descriptors stay owned here until
// EndChild closes them, so the caller must not close the returned one, and must call EndChild
// before starting another shell.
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
  // Non-blocking, so that RelayChildOutput stops when the output runs dry and a shell that reads
  // nothing cannot stall Handle's write.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // The first attached viewer with a known size decides. If one reports 0 by 0 and the next 50 by
  // 132, the shell gets 50 rows and 132 columns; with none it gets 25 by 80.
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
  // processFd only ends the wait early; its result is not passed on, so the caller has to find out
  // for itself whether the shell has ended. The master comes second, before AddPolls, because
  // polls[1] is read below.
  polls.push_back(pollfd{processFd, POLLIN, 0});
  polls.push_back(pollfd{childMaster_, POLLIN, 0});
  AddPolls(polls);
  int ready = poll(polls.data(), polls.size(), 1000);
  if (ready <= 0) return;
  if (polls[1].revents != 0) RelayChildOutput();
  // This stays empty: Handle queues no keys while childMaster_ is open.
  std::deque<KeyPair> ignored;
  Service(ignored);
}

void ConsoleSocket::EndChild() {
  if (childMaster_ < 0) return;
  // Output still in the terminal would be lost with the close, and it has to reach the viewers
  // before ChildEnd does.
  RelayChildOutput();
  close(childMaster_);
  close(childSlave_);
  childMaster_ = childSlave_ = -1;
  Broadcast(wire::Encode(wire::Type::ChildEnd, ""));
}

}  // namespace pc
