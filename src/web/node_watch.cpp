/*
 * Follows a directory of console sockets and keeps one Door, with a copy of its status and screen,
 * for each socket it is attached to. Start sets an inotify watch and scans what is there; both
 * lead to Connect, which checks the socket and its peer, sends Hello and begins the chain of
 * reads. Read hands bytes to Take, which updates the Door and calls the events; a failed
 * connection ends in Drop, which may try the socket again. doors_ has no lock, so the methods and
 * the handlers must run on one thread.
 */
#include "web/node_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>

#include "platform/core/directory_listing.h"
#include "platform/host/console/console_wire.h"
#include "platform/host/console/private_directory.h"
#include "platform/host/console/visible_text.h"
#include "web/write_queue.h"

namespace web {

namespace asio = boost::asio;
namespace wire = pc::wire;

namespace {

// A socket that appears before its door listens refuses at first; it is tried again a few
// times, then left (a socket left behind by a door that was killed).
constexpr int kConnectAttempts = 20;
// With 20 attempts, a new socket that keeps refusing is tried over 19 waits, about 4.75 seconds,
// before it is left.
constexpr auto kConnectRetry = std::chrono::milliseconds(250);
constexpr size_t kMaxQueuedBytes = size_t{1} << 20;
// A door that refused or spoke another protocol is asked again this much later.
constexpr auto kRetryRefused = std::chrono::seconds(30);
// Keys go in frames of at most this many pairs (the door bounds what waits from a viewer).
constexpr size_t kKeysPerFrame = 256;

}  // namespace

// One attached door. Pending handlers hold a shared_ptr to it, so it can outlive its entry in
// doors_; closed tells them that it was dropped. name is the file name and the key in doors_,
// shown is the printable form that events carry and Find compares. A door is listed once both
// welcomed and hasStatus are set.
struct NodeWatch::Door : std::enable_shared_from_this<NodeWatch::Door> {
  // Transport runs while the Door is still being built. That works because its lambdas call
  // shared_from_this later, when make_shared already owns the object.
  Door(asio::io_context& io, NodeWatch& watch) : socket(io), out(Transport(watch), kMaxQueuedBytes) {}
  WriteQueue::Transport Transport(NodeWatch& watch);
  std::string name, shown;
  asio::local::stream_protocol::socket socket;
  std::array<char, 16384> buffer{};
  std::string in;
  WriteQueue out;  // keys and the like for the door
  bool closed = false, welcomed = false, hasStatus = false;
  wire::NodeStatus status;
  std::array<uint8_t, wire::kCellCount * 2> screen{};
  pc::ScreenView view{nullptr, 0, 0, 0x06, 0x07};
  bool hasScreen = false, inShell = false;
  int viewers = -1;  // as the door counts them, once it tells
  ino_t inode = 0;  // the socket file attached to
};

WriteQueue::Transport NodeWatch::Door::Transport(NodeWatch& watch) {
  WriteQueue::Transport transport;
  transport.write = [this](const WriteQueue::Message& message, WriteQueue::Done done) {
    // asio::buffer points at message.bytes without copying, so the message must stay in place
    // until done runs. Holding self keeps the socket alive for the same time.
    asio::async_write(socket, asio::buffer(message.bytes),
                      [self = shared_from_this(), done](boost::system::error_code error, size_t) {
                        done(error);
                      });
  };
  transport.shut = [this] {
    boost::system::error_code ignored;
    socket.close(ignored);
  };
  transport.ended = [this, &watch] {
    // Drop and the destructor set closed before they shut the queue, so an end they cause
    // themselves does not lead back into Drop.
    if (!closed) watch.Drop(shared_from_this(), "the door closed the connection");
  };
  return transport;
}

// Owns the inotify descriptor, which closes with it, and the buffer a pending read fills.
struct NodeWatch::Watcher {
  explicit Watcher(asio::io_context& io) : descriptor(io) {}
  asio::posix::stream_descriptor descriptor;
  std::array<char, 8192> buffer{};
};

NodeWatch::NodeWatch(asio::io_context& io, Events events) : io_(io), events_(std::move(events)) {}

NodeWatch::~NodeWatch() {
  for (auto& [name, door] : doors_) {
    // Set before Shut, so that the queue's ended callback cannot call Drop, which would erase from
    // doors_ during this loop.
    door->closed = true;
    door->out.Shut();
  }
  if (directory_ >= 0) close(directory_);
}

bool NodeWatch::Start(const std::string& directory, std::string& why) {
  directoryPath_ = directory;
  directory_ = pc::OpenWatchedDirectory(directory, why);
  if (directory_ < 0) return false;
  int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The watch is put on the directory already opened and checked, through its descriptor.
  std::string self = "/proc/self/fd/" + std::to_string(directory_);
  if (inotify < 0 ||
      inotify_add_watch(inotify, self.c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    // The message takes errno before close, which could overwrite it.
    why = directory + ": cannot watch it: " + std::strerror(errno);
    if (inotify >= 0) close(inotify);
    return false;
  }
  watcher_ = std::make_unique<Watcher>(io_);
  watcher_->descriptor.assign(inotify);
  // The watch is in place before the scan, so a socket made in between is not missed. One found
  // both ways is attached once, since Connect skips names already in doors_.
  WatchDirectory();
  Scan();
  return true;
}

void NodeWatch::Scan() {
  std::vector<std::string> names;
  pc::ListDirectory(directory_, names);
  // Starting at the last attempt means no retry: 19 + 1 < 20 is false. A socket that was already
  // here and refuses is left alone.
  for (const std::string& name : names) Connect(name, kConnectAttempts - 1);
}

void NodeWatch::WatchDirectory() {
  watcher_->descriptor.async_read_some(
      asio::buffer(watcher_->buffer), [this](boost::system::error_code error, size_t length) {
        if (error) return;
        size_t at = 0;
        bool gone = false;
        // A read can return several events, each a fixed header followed by event.len bytes of
        // null-padded name, so the step is the sum of both. The header is copied out because its
        // place in the char buffer need not be aligned.
        while (at + sizeof(inotify_event) <= length) {
          inotify_event event;
          std::memcpy(&event, watcher_->buffer.data() + at, sizeof event);
          if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) gone = true;
          if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len > 0) {
            std::string name(watcher_->buffer.data() + at + sizeof event);
            Connect(name, 0);
          }
          at += sizeof event + event.len;
        }
        if (gone && events_.log) {
          events_.log(pc::VisibleText(directoryPath_) +
                      " was removed or moved; no new nodes will be seen");
        }
        WatchDirectory();
      });
}

void NodeWatch::Connect(const std::string& name, int attempt) {
  if (doors_.count(name) != 0) return;
  struct stat info {};
  // The lookup is relative to the opened directory and does not follow links, so a symbolic link
  // to a socket fails the S_ISSOCK test.
  if (fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISSOCK(info.st_mode) || !pc::IsTrustedIn(directory_, info.st_uid)) {
    return;  // not a console socket, or one no door of ours made
  }
  int fd = pc::ConnectIn(directory_, name, true);
  if (fd < 0) {
    if ((errno == ECONNREFUSED || errno == EAGAIN) && attempt + 1 < kConnectAttempts) {
      auto timer = std::make_shared<asio::steady_timer>(io_, kConnectRetry);
      // The handler holds the timer, which would otherwise be destroyed, and the wait cancelled,
      // on return. The retry goes through all checks again, so it stops if the file has gone or
      // was attached meanwhile.
      timer->async_wait([this, timer, name, attempt](boost::system::error_code error) {
        if (!error) Connect(name, attempt + 1);
      });
    }
    return;
  }
  std::string why;
  if (!pc::PeerIsTrustedIn(fd, directory_, why)) {
    // Whoever serves it is not the door's user: not a byte goes to it.
    close(fd);
    if (events_.log) events_.log(pc::VisibleText(name) + ": not safe to use: " + why);
    return;
  }
  auto door = std::make_shared<Door>(io_, *this);
  door->name = name;
  door->shown = pc::VisibleText(name);
  door->view.cells = door->screen.data();
  door->inode = info.st_ino;
  door->socket.assign(asio::local::stream_protocol(), fd);
  // Entered before Hello is sent, because a failing Send calls Drop, which expects to remove the
  // entry. From the assign above on, the socket owns fd.
  doors_[name] = door;
  wire::Hello hello;
  Send(door, wire::EncodeHello(hello));
  Read(door);
}

void NodeWatch::Read(const std::shared_ptr<Door>& door) {
  door->socket.async_read_some(asio::buffer(door->buffer),
                               [this, door](boost::system::error_code error, size_t length) {
                                 // Closing the socket in Drop completes the pending read with an
                                 // error; this test comes first so the door is not reported twice.
                                 if (door->closed) return;
                                 if (error) {
                                   Drop(door, "the door closed the connection");
                                   return;
                                 }
                                 door->in.append(door->buffer.data(), length);
                                 Take(door);
                                 if (!door->closed) Read(door);
                               });
}

void NodeWatch::Take(const std::shared_ptr<Door>& door) {
  std::vector<wire::Frame> frames;
  if (!wire::TakeFrames(door->in, frames)) {
    Drop(door, "the door sent something that is not the console protocol", kRetryRefused);
    return;
  }
  std::string forward;
  bool changed = false;
  std::vector<std::string> viewersChanged;
  for (const wire::Frame& frame : frames) {
    // In this switch, continue means the frame was handled, while break reaches the Drop below it.
    // An unknown type or a payload that does not decode therefore ends the connection.
    switch (frame.type) {
      case wire::Type::Welcome:
        door->welcomed = true;
        // A door that takes a Terminal frame then tells how many viewers it has; no terminal
        // type is given (this is no terminal for the sysop's shell).
        if (frame.payload.size() >= 2 && (uint8_t(frame.payload[1]) & wire::kTakesTerminal)) {
          Send(door, wire::Encode(wire::Type::Terminal, ""));
        }
        continue;
      case wire::Type::Viewers:
        if (frame.payload.size() != 1) break;
        door->viewers = uint8_t(frame.payload[0]);
        viewersChanged.push_back(door->shown);
        continue;
      case wire::Type::Refused:
        Drop(door, "refused: " + pc::VisibleText(frame.payload), kRetryRefused);
        return;
      case wire::Type::Status:
        if (!wire::DecodeStatus(frame.payload, door->status)) break;
        door->hasStatus = true;
        changed = true;
        continue;
      case wire::Type::Cells:
        // The frame is applied to the kept copy before it is forwarded, so a page that opens the
        // node later can be given the same screen through ScreenFrames.
        if (!wire::ApplyCells(frame.payload, door->screen.data())) break;
        door->hasScreen = true;
        forward += wire::Encode(frame.type, frame.payload);
        continue;
      case wire::Type::Cursor:
        if (!wire::DecodeCursor(frame.payload, door->view)) break;
        forward += wire::Encode(frame.type, frame.payload);
        continue;
      case wire::Type::ChildStart:
      case wire::Type::ChildEnd:
        door->inShell = frame.type == wire::Type::ChildStart;
        forward += wire::Encode(frame.type, frame.payload);
        continue;
      case wire::Type::Bell:
        if (events_.bell) events_.bell(door->shown);
        continue;
      case wire::Type::ChildOutput:
        forward += wire::Encode(frame.type, frame.payload);
        continue;
      case wire::Type::Ended:
        // Frames gathered so far go out first, so the last screen changes arrive before nodeEnded.
        if (!forward.empty() && events_.screenFrames) events_.screenFrames(door->shown, forward);
        // The zero retry keeps Drop from trying the same socket again.
        Drop(door, frame.payload.empty() ? "the door has ended" : pc::VisibleText(frame.payload),
             std::chrono::milliseconds(0));
        return;
      default:
        break;
    }
    Drop(door, "the door sent something that is not the console protocol", kRetryRefused);
    return;
  }
  // Events wait for the end of the batch: many frames in one read cause one screenFrames call and
  // at most one nodesChanged.
  if (!forward.empty() && events_.screenFrames) events_.screenFrames(door->shown, forward);
  if (changed && door->welcomed && events_.nodesChanged) events_.nodesChanged();
  if (!viewersChanged.empty() && events_.viewersChanged) events_.viewersChanged(door->shown);
}

void NodeWatch::Send(const std::shared_ptr<Door>& door, std::string bytes) {
  if (door->closed) return;
  // A queue that reports Behind costs the door its connection, so after a Send the door may be
  // closed and gone from doors_.
  if (door->out.Push(WriteQueue::Message{false, std::move(bytes)}) ==
      WriteQueue::Pushed::Behind) {
    Drop(door, "the door does not take its keys");
  }
}

void NodeWatch::Drop(const std::shared_ptr<Door>& door, const std::string& reason,
                     std::chrono::milliseconds retry) {
  if (door->closed) return;
  // Set first, since Shut and the callbacks below may come back here; the test above then makes a
  // second Drop do nothing.
  door->closed = true;
  door->out.Shut();
  bool listed = door->welcomed && door->hasStatus;
  doors_.erase(door->name);
  // A door that never reached the list leaves a log line; a listed one is followed by nodesChanged
  // instead. nodeEnded is called for both.
  if (events_.log && !listed) events_.log(door->shown + ": " + reason);
  if (events_.nodeEnded) events_.nodeEnded(door->shown, reason);
  if (listed && events_.nodesChanged) events_.nodesChanged();
  // A new door may have made its socket under the same name before this one's end was read.
  // The same socket is tried again a while later unless its door said it ended: the door may
  // have let this connection go and still run (or it was killed, and its socket refuses).
  struct stat info {};
  if (fstatat(directory_, door->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  // Another inode means another socket under the same name, so it is tried at once, without
  // repeats.
  if (info.st_ino != door->inode) {
    Connect(door->name, kConnectAttempts - 1);
  } else if (retry.count() > 0) {
    auto timer = std::make_shared<asio::steady_timer>(io_, retry);
    std::string name = door->name;
    timer->async_wait([this, timer, name](boost::system::error_code error) {
      if (!error) Connect(name, 0);
    });
  }
}

// Compares the printable name, not the key of doors_. The pointer is borrowed and holds until the
// door is dropped.
NodeWatch::Door* NodeWatch::Find(const std::string& node) const {
  for (const auto& [name, door] : doors_) {
    if (door->shown == node && door->welcomed && !door->closed) return door.get();
  }
  return nullptr;
}

std::vector<NodeSummary> NodeWatch::Nodes() const {
  std::vector<NodeSummary> nodes;
  for (const auto& [name, door] : doors_) {
    if (!door->welcomed || !door->hasStatus) continue;
    nodes.push_back(NodeSummary{door->name, door->status.caller, door->status.activity,
                                door->status.node, door->status.from});
  }
  SortNodes(nodes);
  return nodes;
}

// Rebuilds the current picture from the kept copy. True with empty frames means the node is known
// but has sent no cells and is not in the shell; false means there is no such node, and frames is
// left untouched.
bool NodeWatch::ScreenFrames(const std::string& node, std::string& frames) const {
  Door* door = Find(node);
  if (door == nullptr) return false;
  frames.clear();
  if (door->hasScreen) {
    for (const std::string& cells :
         wire::EncodeCells(wire::ChangedRuns(nullptr, door->screen.data()))) {
      frames += cells;
    }
    frames += wire::EncodeCursor(door->view);
  }
  if (door->inShell) frames += wire::Encode(wire::Type::ChildStart, "");
  return true;
}

// The answer -1 covers both an unknown node and a door that has not told its count.
int NodeWatch::ViewersOf(const std::string& node) const {
  Door* door = Find(node);
  return door == nullptr ? -1 : door->viewers;
}

bool NodeWatch::Activity(const std::string& node, pc::NodeActivity& activity) const {
  Door* door = Find(node);
  if (door == nullptr) return false;
  activity = door->status.activity;
  return true;
}

void NodeWatch::SendKeys(const std::string& node, const std::vector<pc::KeyPair>& keys) {
  Door* door = Find(node);
  if (door == nullptr) return;
  // A copy, not a reference into doors_: a failing Send erases that entry, and the loop must still
  // have a valid door, whose closed flag makes the remaining Sends do nothing.
  std::shared_ptr<Door> held = doors_.at(door->name);
  // 600 pairs go out as three frames: 0 to 255, 256 to 511 and 512 to 599.
  for (size_t at = 0; at < keys.size(); at += kKeysPerFrame) {
    size_t end = std::min(keys.size(), at + kKeysPerFrame);
    Send(held, wire::EncodeKeys(
                   std::vector<pc::KeyPair>(keys.begin() + long(at), keys.begin() + long(end))));
  }
}

void NodeWatch::SendShellInput(const std::string& node, const std::string& bytes) {
  Door* door = Find(node);
  // Input longer than one payload is dropped whole rather than split.
  if (door == nullptr || bytes.empty() || bytes.size() > wire::kMaxPayload) return;
  Send(doors_.at(door->name), wire::Encode(wire::Type::ChildInput, bytes));
}

}  // namespace web
