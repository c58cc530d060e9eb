/*
 * Keeps a live list of the node sockets in one directory and hands the terminal to the viewer when
 * the sysop picks one. Run polls the keyboard, an inotify descriptor, a timer and a connection per
 * reachable node; Serve turns each event into a rescan, a retry or a frame read, which update the
 * nodes and set changed_, and Run redraws at the top of its loop. While a node is viewed, Run
 * waits inside Attach and the viewer calls the same AddPolls and Serve through Companion, so the
 * nodes stay current. Start must succeed before Run.
 */
#include "attach/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "attach/console_client.h"
#include "attach/node_list.h"
#include "attach/terminal_session.h"
#include "attach/viewer.h"
#include "platform/core/directory_listing.h"
#include "platform/host/codepage/cp437.h"
#include "platform/host/console/private_directory.h"
#include "platform/host/console/screen_painter.h"
#include "platform/host/console/terminal_mode.h"
#include "platform/host/console/visible_text.h"

namespace attach {

namespace {

namespace wire = pc::wire;

// A socket that has just appeared may not listen yet (its door binds, then listens): it is
// tried again for this long before it counts as one that no door serves.
constexpr int64_t kRetryMicros = 3000000;
// Watch plans a retry only when it falls before the limit: tries come at 0, 0.2, 0.4 s and so on,
// the last at about 2.8 s.
constexpr int64_t kRetryStepMicros = 200000;
// 0x03 and 0x04 are Ctrl-C and Ctrl-D, taken here as plain bytes. The viewer's detach key leaves
// the list too.
constexpr char kQuitKeys[] = {'q', 'Q', 0x03, 0x04, kDetachKey};

// The cast keeps bytes from 0x80 up positive where char is signed.
std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += pc::EncodeUtf8(pc::Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// The node number in a socket's name: its trailing digits (node12 is 12); 0 when it has none.
int NumberInName(const std::string& name) {
  // Walks back from the end: for node12, digits goes from 6 to 4 and leaves "12".
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  // More than six digits count as no number, which keeps std::stoi within int. A name ending in a
  // lone 0 also gives 0 and is numbered by Scan like one without digits.
  if (digits == name.size() || name.size() - digits > 6) return 0;
  return std::stoi(name.substr(digits));
}

// A node is either connected and waiting for its first status (answered false, trouble empty),
// reporting (answered true), waiting for its next try (retryAt set), or given up (retryAt 0 and
// trouble set) until a Scan tries it again.
struct Node {
  std::string name;   // the socket's file name
  std::string shown;  // the name as it may be shown
  int number = 0;
  Connection connection;
  bool answered = false;
  wire::NodeStatus status;
  std::string trouble;                  // why it does not answer, shown instead of its status
  int64_t retryUntil = 0, retryAt = 0;  // trying to connect again until then, next at
  int64_t pagingSince = 0;              // 0 while not paging

  bool Paging() const { return answered && status.activity == wire::Activity::Paging; }
};

// Takes over directoryFd and closes it in the destructor. The Node pointers that Ordered,
// PagingNode and NumberedNode hand out last only until a Scan drops that node, which any call of
// Serve can bring about.
class Monitor {
 public:
  Monitor(int directoryFd, std::string shownDirectory)
      : directory_(directoryFd), shownDirectory_(std::move(shownDirectory)) {}
  ~Monitor();

  bool Start(std::string& why);
  int Run();

  // For the viewer while it shows one node.
  void AddPolls(std::vector<pollfd>& polls) const;
  void Serve(const pollfd* polls, size_t count);
  std::string Notice(const std::string& attached, uint64_t& serial) const;

 private:
  void Scan();
  void Watch(Node& node, int64_t now);
  void TakeFrames(Node& node);
  void Forget(Node& node, const std::string& trouble);
  void ArmTimer();
  void Retry();
  std::vector<Node*> Ordered();
  Node* PagingNode(const std::string& except) const;
  Node* NumberedNode(int number);
  void Draw();
  bool HandleKeys(const char* bytes, size_t count);  // false: the sysop leaves
  void Attach(Node* node);
  void Write(const std::string& bytes) { pc::WriteFully(1, bytes.data(), bytes.size()); }

  int directory_;
  std::string shownDirectory_;
  int inotify_ = -1;
  int timer_ = -1;
  std::map<std::string, std::unique_ptr<Node>> nodes_;
  // Never goes down, so it doubles as the serial of Notice: a changed value tells the viewer that
  // a page has started, not just that the text differs.
  uint64_t pages_ = 0;   // pages started since the monitor began
  bool changed_ = true;  // the list needs drawing
  bool rang_ = false;    // a page started: ring with the next drawing
  std::string typed_;    // digits of a node number
  std::string message_;  // how the last viewing ended
};

Monitor::~Monitor() {
  for (auto& [name, node] : nodes_) Close(node->connection);
  if (inotify_ >= 0) close(inotify_);
  if (timer_ >= 0) close(timer_);
  close(directory_);
}

// On false the destructor closes whatever was opened.
bool Monitor::Start(std::string& why) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (inotify_ < 0 || timer_ < 0) {
    why = std::string("cannot watch the directory: ") + std::strerror(errno);
    return false;
  }
  // The directory already opened and checked, not its path again.
  std::string self = "/proc/self/fd/" + std::to_string(directory_);
  // IN_ATTRIB reports a changed mode, which may be what kept a socket from being used; IN_ONLYDIR
  // refuses anything but a directory.
  uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF |
                  IN_MOVE_SELF | IN_ONLYDIR;
  if (inotify_add_watch(inotify_, self.c_str(), mask) < 0) {
    why = std::string("cannot watch the directory: ") + std::strerror(errno);
    return false;
  }
  // Comes after the watch is in place: a socket made between the two steps still raises an event,
  // where the other order would miss it.
  Scan();
  return true;
}

// Brings nodes_ in line with the directory: vanished sockets go, new ones are connected, given-up
// ones are tried again, and the numbers are dealt out anew.
void Monitor::Scan() {
  std::set<std::string> present;
  std::vector<std::string> names;
  pc::ListDirectory(directory_, names);
  for (const std::string& name : names) {
    if (name[0] == '.') continue;
    // The entry itself is judged, not what it points to, so a symbolic link to a socket is left
    // out.
    struct stat info {};
    if (fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(info.st_mode)) {
      continue;
    }
    present.insert(name);
  }
  int64_t now = MonotonicMicros();
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (present.count(it->first) == 0) {
      // Connection has no destructor to close its descriptor, so this must come before the erase.
      Close(it->second->connection);
      it = nodes_.erase(it);
      changed_ = true;
    } else {
      ++it;
    }
  }
  for (const std::string& name : present) {
    auto found = nodes_.find(name);
    if (found == nodes_.end()) {
      auto node = std::make_unique<Node>();
      node->name = name;
      node->shown = pc::VisibleText(name);
      node->number = NumberInName(name);
      node->retryUntil = now + kRetryMicros;
      // Taken before the move empties the pointer; it stays valid because the map takes over the
      // same heap object.
      Node& added = *node;
      nodes_[name] = std::move(node);
      Watch(added, now);
      changed_ = true;
    } else if (found->second->connection.fd < 0 && found->second->retryAt == 0) {
      // Changed (made again, its mode set): worth another try.
      found->second->retryUntil = now + kRetryMicros;
      // A node with a try already planned is left to the timer, so a burst of events does not keep
      // pushing its limit out.
      Watch(*found->second, now);
    }
  }
  // Names without a number get the next free ones, in name order.
  std::set<int> used;
  // The map runs in name order, and the first node to claim a number keeps it. With a1, b1 and
  // main, a1 takes 1, b1 finds it used and is set to 0, and main has none; the second loop then
  // gives b1 2 and main 3. A number dealt out this way can change when nodes come or go.
  for (auto& [name, node] : nodes_) {
    int own = NumberInName(name);
    if (own > 0 && used.insert(own).second) {
      node->number = own;
    } else {
      node->number = 0;
    }
  }
  for (auto& [name, node] : nodes_) {
    if (node->number != 0) continue;
    int next = 1;
    while (used.count(next)) ++next;
    node->number = next;
    used.insert(next);
  }
  ArmTimer();
}

// Makes one attempt to connect. Success only means that the request went out: the status comes
// later through TakeFrames. The timer is not armed here; Scan and Retry do that once, after their
// loops.
void Monitor::Watch(Node& node, int64_t now) {
  wire::Hello hello;
  hello.want = wire::Want::Watch;
  std::string why;
  node.retryAt = 0;
  if (ConnectAt(directory_, node.name, hello, node.connection, why)) {
    node.trouble.clear();
    return;
  }
  node.trouble = pc::VisibleText(why);
  // Past the limit retryAt stays 0: the node is given up and its trouble stays in the list.
  if (now + kRetryStepMicros < node.retryUntil) node.retryAt = now + kRetryStepMicros;
  changed_ = true;
}

// Plans no retry, so the node stays in the list with its trouble until a change in the directory
// brings a Scan.
void Monitor::Forget(Node& node, const std::string& trouble) {
  Close(node.connection);
  node.answered = false;
  node.pagingSince = 0;
  node.trouble = trouble;
  changed_ = true;
}

// Handles the frames before the read result, so that a last status or a reason that arrived
// together with the close still counts. Refused and Ended return at once, or the Closed result
// would overwrite the door's own reason.
void Monitor::TakeFrames(Node& node) {
  std::vector<wire::Frame> frames;
  ReadResult result = ReadFrames(node.connection, 0, frames);
  for (const wire::Frame& frame : frames) {
    if (frame.type == wire::Type::Status) {
      // Decoded into a local first, so a payload that fails to decode leaves the node's last
      // status as it was.
      wire::NodeStatus status;
      if (!wire::DecodeStatus(frame.payload, status)) continue;
      bool wasPaging = node.Paging();
      node.status = status;
      node.answered = true;
      node.trouble.clear();
      // Only the change into paging counts as a page. Statuses of paging, paging, not paging,
      // paging make two pages, and the repeat does not restart pagingSince.
      if (node.Paging() && !wasPaging) {
        node.pagingSince = MonotonicMicros();
        ++pages_;
        rang_ = true;
      } else if (!node.Paging()) {
        node.pagingSince = 0;
      }
      changed_ = true;
    } else if (frame.type == wire::Type::Refused) {
      Forget(node, "refused: " + pc::VisibleText(frame.payload));
      return;
    } else if (frame.type == wire::Type::Ended) {
      Forget(node, "ended: " + pc::VisibleText(frame.payload));
      return;
    }
  }
  if (result == ReadResult::Closed) {
    // The argument is worked out before Forget clears answered, so a door that never sent a status
    // gets the second text.
    Forget(node, node.answered ? "the door has ended" : "does not report what it does");
  } else if (result == ReadResult::Garbage) {
    Forget(node, "not a Tollbell console");
  }
}

// One timer serves every wait: it is set to the earliest planned retry or, while a page has yet to
// ring, to the bell's next turn if that comes sooner.
void Monitor::ArmTimer() {
  int64_t due = 0;
  for (auto& [name, node] : nodes_) {
    if (node->retryAt != 0 && (due == 0 || node->retryAt < due)) due = node->retryAt;
  }
  if (rang_ && NextBellTurn() != 0 && (due == 0 || NextBellTurn() < due)) due = NextBellTurn();
  itimerspec when{};
  if (due != 0) {
    // At least a millisecond, because a zero time would disarm the timer instead of firing at
    // once. 1200000 microseconds become 1 s and 200000000 ns.
    int64_t left = std::max<int64_t>(due - MonotonicMicros(), 1000);
    when.it_value.tv_sec = time_t(left / 1000000);
    when.it_value.tv_nsec = long(left % 1000000) * 1000;
  }
  timerfd_settime(timer_, 0, &when, nullptr);  // all zero: disarmed
}

void Monitor::Retry() {
  uint64_t expirations = 0;
  // Reading resets the timer's count; without it poll would report the descriptor as ready again
  // and again.
  ssize_t ignored = read(timer_, &expirations, sizeof expirations);
  (void)ignored;
  int64_t now = MonotonicMicros();
  for (auto& [name, node] : nodes_) {
    if (node->retryAt != 0 && node->retryAt <= now) Watch(*node, now);
  }
  if (rang_) changed_ = true;  // its bell's turn has come
  ArmTimer();
}

// The caller passes these entries on to Serve after its poll. Serve finds each by its descriptor,
// not by its position.
void Monitor::AddPolls(std::vector<pollfd>& polls) const {
  polls.push_back(pollfd{inotify_, POLLIN, 0});
  polls.push_back(pollfd{timer_, POLLIN, 0});
  for (const auto& [name, node] : nodes_) {
    if (node->connection.fd >= 0) polls.push_back(pollfd{node->connection.fd, POLLIN, 0});
  }
}

void Monitor::Serve(const pollfd* polls, size_t count) {
  bool rescan = false;
  for (size_t i = 0; i < count; ++i) {
    if (polls[i].revents == 0) continue;
    if (polls[i].fd == inotify_) {
      alignas(inotify_event) char buffer[4096];
      // The events themselves are not looked at, since Scan reads the whole directory again. The
      // descriptor does not block, so the loop ends once it is empty.
      while (read(inotify_, buffer, sizeof buffer) > 0) {
      }
      rescan = true;
    } else if (polls[i].fd == timer_) {
      Retry();
    } else {
      for (auto& [name, node] : nodes_) {
        if (node->connection.fd == polls[i].fd) {
          TakeFrames(*node);
          break;
        }
      }
    }
  }
  // Waits until every entry is handled: a Scan in the middle could close a connection and open
  // another under the same descriptor number, which a later entry would then be taken for.
  if (rescan) Scan();
}

// Scan leaves no two nodes with the same number, so the order is definite.
std::vector<Node*> Monitor::Ordered() {
  std::vector<Node*> order;
  for (auto& [name, node] : nodes_) order.push_back(node.get());
  std::sort(order.begin(), order.end(), [](const Node* a, const Node* b) {
    if (a->Paging() != b->Paging()) return a->Paging();
    return a->number < b->number;
  });
  return order;
}

// The node that has paged longest, other than the one named.
Node* Monitor::PagingNode(const std::string& except) const {
  // An empty name excludes no node, as no file name is empty. When two pages started at the same
  // moment, the first by name wins.
  Node* found = nullptr;
  for (auto& [name, node] : nodes_) {
    if (!node->Paging() || name == except) continue;
    if (found == nullptr || node->pagingSince < found->pagingSince) found = node.get();
  }
  return found;
}

Node* Monitor::NumberedNode(int number) {
  for (auto& [name, node] : nodes_) {
    if (node->number == number) return node.get();
  }
  return nullptr;
}

// The serial is set even when no text is returned, so the viewer can note which pages it already
// knows of.
std::string Monitor::Notice(const std::string& attached, uint64_t& serial) const {
  serial = pages_;
  Node* paging = PagingNode(attached);
  if (paging == nullptr) return "";
  std::string caller =
      paging->status.caller.empty() ? "a caller" : pc::VisibleText(Utf8(paging->status.caller));
  return "Node " + std::to_string(paging->number) + " (" + paging->shown + "): " + caller +
         " pages you. Ctrl-P goes there.";
}

void Monitor::Draw() {
  auto [columns, rows] = pc::TerminalSizeOf(1);
  // A page that starts within a second of the last bell rings once that second is over.
  std::string out;
  // TakeBellTurn uses up the turn when it returns true, so it is asked only while a page waits to
  // ring. If refused, the timer brings Retry, which has the list drawn again.
  if (rang_ && TakeBellTurn()) {
    out = "\a";
    rang_ = false;
  } else if (rang_) {
    ArmTimer();
  }
  out += "\x1b[0m\x1b[H\x1b[2J\x1b]2;tollbell-attach: " + shownDirectory_ + kTitleEnd;
  out += "Tollbell nodes in " + shownDirectory_ + "\r\n\r\n";
  std::vector<Node*> order = Ordered();
  if (order.empty()) {
    out += "  No node is running; waiting for one to start.\r\n";
  } else {
    out += "  Node  Caller                    Doing             Where\r\n";
  }
  int shown = 0;
  for (Node* node : order) {
    // Title, header, hints and prompt take up to seven rows, so 24 rows show 16 nodes, and a tiny
    // terminal still shows one. Paging nodes sort first and are the last to be cut off.
    if (rows > 0 && shown >= std::max(1, rows - 8)) break;
    ++shown;
    char number[16];
    std::snprintf(number, sizeof number, "%4d", node->number);
    std::string caller = node->answered && !node->status.caller.empty()
                             ? pc::VisibleText(Utf8(node->status.caller))
                             : "-";
    // A node that is connected but has not sent a status yet has no trouble, and shows as asking.
    std::string doing =
        !node->answered
            ? "(" + node->shown + ": " + (node->trouble.empty() ? "asking" : node->trouble) + ")"
        : node->Paging() ? "PAGING THE SYSOP"
                         : wire::ActivityName(node->status.activity);
    std::string line = std::string(node->Paging() ? "* " : "  ") + number + "  ";
    // A name of 10 bytes gets 14 spaces of padding; one of 24 or more still gets one, so the
    // columns never touch.
    line += caller + std::string(caller.size() < 24 ? 24 - caller.size() : 1, ' ') + "  " + doing;
    if (node->answered) {
      line += std::string(doing.size() < 16 ? 16 - doing.size() : 1, ' ') + "  " +
              CallerWhere(node->status, node->number);
    }
    if (node->Paging()) line = "\x1b[7m" + line + "\x1b[0m";
    out += line + "\r\n";
  }
  out += "\r\n";
  if (PagingNode("") != nullptr) {
    out += "P attaches to the node that pages; a number and Enter to that node; Q leaves.\r\n";
  } else {
    out += "A node's number (and Enter) attaches to it; Q leaves.\r\n";
  }
  if (!message_.empty()) out += "Last: " + message_ + "\r\n";
  out += "> " + typed_;
  Write(out);
  changed_ = false;
}

// Keys left in the buffer after an Attach are dropped, as they were typed for the list before the
// viewer opened.
bool Monitor::HandleKeys(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (std::find(std::begin(kQuitKeys), std::end(kQuitKeys), c) != std::end(kQuitKeys)) {
      return false;
    }
    changed_ = true;
    if (c == 'p' || c == 'P') {
      typed_.clear();
      if (Node* paging = PagingNode("")) {
        Attach(paging);
      } else {
        message_ = "no node is paging";
      }
      return true;
    }
    // Six digits at most keep std::stoi within int; a seventh is ignored.
    if (c >= '0' && c <= '9' && typed_.size() < 6) {
      typed_ += c;
      // A number no other node's number goes on from is taken at once.
      int number = std::stoi(typed_);
      bool longer = false;
      // With nodes 1, 12 and 3, typing 3 attaches at once, while 1 waits because 12 begins with
      // it: Enter then takes node 1, and a 2 takes node 12.
      for (auto& [name, node] : nodes_) {
        std::string other = std::to_string(node->number);
        longer = longer ||
                 (other.size() > typed_.size() && other.compare(0, typed_.size(), typed_) == 0);
      }
      Node* node = NumberedNode(number);
      if (node != nullptr && !longer) {
        typed_.clear();
        Attach(node);
        return true;
      }
    } else if (c == '\r' || c == '\n') {
      // Enter alone does nothing; std::stoi would throw on an empty string.
      if (typed_.empty()) continue;
      Node* node = NumberedNode(std::stoi(typed_));
      if (node == nullptr) message_ = "no node numbered " + typed_;
      typed_.clear();
      if (node != nullptr) {
        Attach(node);
        return true;
      }
    } else if (c == 0x7F || c == 0x08) {
      // Terminals send either DEL or BS for the Backspace key.
      if (!typed_.empty()) typed_.pop_back();
    } else if (c == 0x1B) {
      typed_.clear();
      break;  // the rest is a key sequence (an arrow, a function key): nothing here
    }
  }
  return true;
}

// Lets the viewer serve the monitor's descriptors while it shows a node.
class Companion final : public ViewerCompanion {
 public:
  // attached is the socket name of the node on view, which Notice leaves out so that its own page
  // does not offer a switch to itself.
  Companion(Monitor& monitor, std::string attached)
      : monitor_(monitor), attached_(std::move(attached)) {}
  void AddPolls(std::vector<pollfd>& polls) override { monitor_.AddPolls(polls); }
  void Serve(const pollfd* polls, size_t count) override { monitor_.Serve(polls, count); }
  std::string Notice(uint64_t& serial) const override { return monitor_.Notice(attached_, serial); }

 private:
  Monitor& monitor_;
  std::string attached_;
};

// Shows the node and, each time the viewer ends with a wish to switch, goes on to the node that
// has paged longest.
void Monitor::Attach(Node* node) {
  // Kept as a copy and looked up again on each turn: the viewer calls Serve, whose Scan may delete
  // the Node.
  std::string name = node->name;
  for (;;) {
    Node* target = nullptr;
    auto found = nodes_.find(name);
    if (found != nodes_.end()) target = found->second.get();
    if (target == nullptr) {
      message_ = "that node has gone";
      break;
    }
    std::string shown = "node " + std::to_string(target->number) + " (" + target->shown + ")";
    // The viewer waits for the door's greeting before it enters raw mode itself, and leaves that
    // mode at its end; the list takes it back afterwards.
    LeaveRawMode();
    Companion companion(*this, name);
    ViewerEnd end = ViewNode(directory_, name, shown, &companion);
    EnterRawMode();
    message_ = shown + ": " + end.message;
    if (!end.toPaging) break;
    Node* paging = PagingNode(name);
    // The page may have ended by now; then the list comes back.
    if (paging == nullptr) break;
    name = paging->name;
  }
  rang_ = false;  // what rang meanwhile was heard in the viewer
  changed_ = true;
}

int Monitor::Run() {
  if (!EnterRawMode()) return 1;
  Write("\x1b[22;2t");  // keep the terminal's title, for the end
  for (;;) {
    if (changed_) Draw();
    std::vector<pollfd> polls = {{0, POLLIN, 0}};
    AddPolls(polls);
    // No time limit is needed, since retries and late bells come through the timer's descriptor.
    int ready = poll(polls.data(), polls.size(), -1);
    if (ready < 0) {
      if (errno == EINTR) {
        // A resize signal interrupts poll, and the list is drawn again for the new size.
        if (TakeResized()) changed_ = true;
        continue;
      }
      break;
    }
    // Entry 0 is the keyboard. The nodes are served first, so that a key acts on their latest
    // state.
    Serve(polls.data() + 1, polls.size() - 1);
    if ((polls[0].revents & (POLLHUP | POLLERR)) != 0) break;
    if ((polls[0].revents & POLLIN) != 0) {
      char buffer[256];
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0 || !HandleKeys(buffer, size_t(n))) break;
    }
  }
  // Gives back the title saved at the start.
  Write("\x1b[0m\r\n\x1b[23;2t");
  LeaveRawMode();
  return 0;
}

}  // namespace

int RunMonitor(const std::string& directory) {
  std::string why;
  int fd = pc::OpenWatchedDirectory(directory, why);
  if (fd < 0) {
    std::string line = "tollbell-attach: not safe to use: " + pc::VisibleText(why) + "\n";
    pc::WriteFully(2, line.data(), line.size());
    return 1;
  }
  // The monitor owns fd from here on, so neither return below closes it.
  Monitor monitor(fd, pc::VisibleText(directory));
  if (!monitor.Start(why)) {
    std::string line = "tollbell-attach: " + pc::VisibleText(directory) + ": " + why + "\n";
    pc::WriteFully(2, line.data(), line.size());
    return 1;
  }
  return monitor.Run();
}

}  // namespace attach
