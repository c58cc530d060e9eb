#include "attach/viewer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "attach/console_client.h"
#include "attach/terminal_session.h"
#include "platform/host/console/key_decoder.h"
#include "platform/host/console/screen_painter.h"
#include "platform/host/console/terminal_mode.h"
#include "platform/host/console/terminfo_caps.h"
#include "platform/host/console/visible_text.h"

namespace attach {

namespace {

namespace wire = pc::wire;

constexpr int64_t kEscapeDelayMicros = 25000;  // a lone ESC is the Escape key after this
constexpr int64_t kNoticeMicros = 6000000;     // a notice over the door's screen goes after this
constexpr int kShortRows = 24;                 // the fewest rows that show the door
constexpr int kRowBytes = pc::kScreenColumns * 2;
constexpr uint8_t kHomeScan = 0x47;
const std::string kSaveCursor =
    "\x1b"
    "7";  // DECSC: position and colour
const std::string kRestoreCursor =
    "\x1b"
    "8";

// One line on standard error; text from the door or from a file name is passed through
// pc::VisibleText by the caller, so that nothing from a peer reaches the terminal raw.
void Say(const std::string& text) {
  std::string line = "tollbell-attach: " + text + "\n";
  pc::WriteFully(2, line.data(), line.size());
}

// text cut to at most columns characters (UTF-8: continuation bytes take no column).
std::string FitColumns(const std::string& text, size_t columns) {
  std::string out;
  size_t used = 0;
  for (char c : text) {
    bool continuation = (uint8_t(c) & 0xC0) == 0x80;
    if (!continuation && used == columns) break;
    if (!continuation) ++used;
    out += c;
  }
  return out + std::string(columns - used, ' ');
}

class Viewer {
 public:
  Viewer(Connection& connection, const std::string& shownName, ViewerCompanion* companion)
      : connection_(connection), shownName_(shownName), companion_(companion) {
    view_.cells = cells_.data();
    for (size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = 0x07;
    }
    pc::TerminfoCaps caps = pc::ReadTerminfo(1);
    keys_ = caps.keys;
    pc::PainterOptions options;
    options.brightByBold = caps.colors >= 0 && caps.colors < 16;
    options.cursorShape = caps.cursorShape;
    painter_ = pc::ScreenPainter(options);
    if (companion_ != nullptr) companion_->Notice(noticeSerial_);  // pages before now are known
  }

  void Take(const wire::Frame& frame) { HandleFrame(frame); }
  ViewerEnd Run();

 private:
  enum class Outcome { Going, Detached, Switch, Ended, Refused, Broken };

  void HandleFrame(const wire::Frame& frame);
  void HandleInput();
  void SendKeys(std::string_view bytes, bool delayPassed);
  void Paint();
  void ShowNotice(bool ring);
  void HideNotice();
  int WaitMillis() const;
  std::string DetachMessage() const;
  void Write(const std::string& bytes) { pc::WriteFully(1, bytes.data(), bytes.size()); }
  bool ShortTerminal() const { return rows_ >= kShortRows && rows_ < pc::kScreenRows; }

  Connection& connection_;
  std::string shownName_;
  ViewerCompanion* companion_;
  std::vector<pc::TerminalKeySequence> keys_;
  pc::ScreenPainter painter_;
  std::array<uint8_t, wire::kCellCount * 2> cells_{};
  std::array<uint8_t, wire::kCellCount * 2> shortCells_{};
  pc::ScreenView view_{nullptr, 0, 0, 0x06, 0x07};
  int columns_ = pc::kScreenColumns, rows_ = pc::kScreenRows;
  int statusRow_ = 23;  // the door's status row a 24-row terminal shows (0-based)
  bool welcomed_ = false;
  bool dirty_ = false;
  bool inShell_ = false;
  wire::Activity activity_ = wire::Activity::Starting;
  int viewers_ = -1;     // attached viewers, this one included; -1 when the door does not say
  std::string pending_;  // the start of a key sequence still arriving
  int64_t lastInput_ = 0;
  uint64_t noticeSerial_ = 0;
  std::string notice_;             // shown now, or empty
  int64_t noticeCoversUntil_ = 0;  // the notice lies over the door's last row until then
  Outcome outcome_ = Outcome::Going;
  std::string reason_;
};

void Viewer::HandleFrame(const wire::Frame& frame) {
  switch (frame.type) {
    case wire::Type::Welcome:
      welcomed_ = true;
      if (frame.payload.size() >= 2 && (uint8_t(frame.payload[1]) & wire::kTakesTerminal) != 0) {
        // The door takes the terminal's type for the sysop's shell, and says how many watch.
        const char* term = std::getenv("TERM");
        std::string name = term != nullptr && wire::IsTerminalName(term) ? term : "";
        SendAll(connection_, wire::Encode(wire::Type::Terminal, name));
      }
      return;
    case wire::Type::Refused:
      outcome_ = Outcome::Refused;
      reason_ = pc::VisibleText(frame.payload);
      return;
    case wire::Type::Cells:
      if (!wire::ApplyCells(frame.payload, cells_.data())) break;
      dirty_ = true;
      return;
    case wire::Type::Cursor:
      if (!wire::DecodeCursor(frame.payload, view_)) break;
      dirty_ = true;
      return;
    case wire::Type::Bell:
      if (!inShell_ && TakeBellTurn()) Write("\a");
      return;
    case wire::Type::Status: {
      wire::NodeStatus status;
      if (wire::DecodeStatus(frame.payload, status)) activity_ = status.activity;
      return;
    }
    case wire::Type::Viewers:
      if (frame.payload.size() == 1) viewers_ = uint8_t(frame.payload[0]);
      return;
    case wire::Type::ChildStart:
      // The shell starts below the door's last line ("Type EXIT to return to the door"), as
      // on the PC's screen, rather than on a cleared one.
      if (dirty_ && welcomed_) Paint();
      dirty_ = false;
      inShell_ = true;
      Write(painter_.Leave(view_.cursorRow > 0 ? view_.cursorRow - 1 : -1));
      return;
    case wire::Type::ChildOutput:
      if (inShell_) Write(frame.payload);
      return;
    case wire::Type::ChildEnd:
      inShell_ = false;
      painter_.Invalidate();
      dirty_ = true;
      return;
    case wire::Type::Ended:
      outcome_ = Outcome::Ended;
      reason_ = pc::VisibleText(frame.payload);
      return;
    default:
      break;
  }
  outcome_ = Outcome::Broken;
  reason_ = "the door sent something that is not the console protocol";
}

void Viewer::SendKeys(std::string_view bytes, bool delayPassed) {
  pending_.append(bytes);
  if (pending_.empty()) return;
  pc::KeyDecodeResult decoded = pc::DecodeTerminalKeys(pending_, keys_, delayPassed);
  pending_.erase(0, decoded.consumed);
  std::vector<pc::KeyPair> keys;
  for (const pc::KeyPair& key : decoded.keys) {
    if (ShortTerminal() && key.ch == 0 && key.scan == kHomeScan) {
      // Home shows the other status row here; the door's key help would not fit either.
      statusRow_ = statusRow_ == 23 ? 24 : 23;
      dirty_ = true;
      continue;
    }
    keys.push_back(key);
  }
  if (!keys.empty() && !SendAll(connection_, wire::EncodeKeys(keys))) {
    outcome_ = Outcome::Broken;
    reason_ = "the connection to the door broke";
  }
}

void Viewer::HandleInput() {
  char buffer[512];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) {
    if (n == 0) {  // the terminal went away: leave the door as it is
      outcome_ = Outcome::Detached;
    }
    return;
  }
  std::string_view bytes(buffer, size_t(n));
  size_t detach = bytes.find(kDetachKey);
  size_t toPaging = notice_.empty() ? std::string_view::npos : bytes.find(kSwitchKey);
  size_t stop = std::min(detach, toPaging);
  std::string_view before = bytes.substr(0, stop);
  if (inShell_) {
    if (!before.empty()) SendAll(connection_, wire::Encode(wire::Type::ChildInput, before));
  } else {
    lastInput_ = MonotonicMicros();
    SendKeys(before, stop != std::string_view::npos);
  }
  if (stop == std::string_view::npos) return;
  outcome_ = stop == detach ? Outcome::Detached : Outcome::Switch;
}

void Viewer::Paint() {
  auto [columns, rows] = pc::TerminalSizeOf(1);
  columns_ = columns;
  rows_ = rows;
  pc::ScreenView shown = view_;
  if (ShortTerminal()) {
    // The door's rows 1 to 23, then one status row.
    std::memcpy(shortCells_.data(), cells_.data(), size_t(23 * kRowBytes));
    std::memcpy(shortCells_.data() + 23 * kRowBytes, cells_.data() + statusRow_ * kRowBytes,
                size_t(kRowBytes));
    shown.cells = shortCells_.data();
  }
  bool full = !painter_.Valid();
  Write(painter_.PaintAtSize(shown, columns, rows, kShortRows));
  // A full paint cleared the notice's row below the screen with the rest.
  if (!notice_.empty() && full && !painter_.ShowsNotice() && rows > pc::kScreenRows) {
    ShowNotice(false);
  }
}

// The notice goes in the terminal's title and on a row of its own: below the door's screen when
// the terminal has one to spare, else over the door's last row for a few seconds. The cursor
// and colour are saved around it, so that the painter's idea of them holds.
void Viewer::ShowNotice(bool ring) {
  std::string out = ring && TakeBellTurn() ? "\a" : "";
  out += "\x1b]2;" + notice_ + kTitleEnd;
  if (!painter_.ShowsNotice() && !inShell_) {
    bool spare = rows_ > pc::kScreenRows;
    int row = spare ? pc::kScreenRows : std::min(rows_, pc::kScreenRows) - 1;
    out += kSaveCursor + "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0;30;43m" +
           FitColumns(notice_, pc::kScreenColumns) + kRestoreCursor;
    if (!spare) noticeCoversUntil_ = MonotonicMicros() + kNoticeMicros;
  }
  Write(out);
}

void Viewer::HideNotice() {
  std::string out = "\x1b]2;tollbell-attach: " + shownName_ + kTitleEnd;
  if (rows_ > pc::kScreenRows && !inShell_ && !painter_.ShowsNotice()) {
    out += kSaveCursor + "\x1b[" + std::to_string(pc::kScreenRows + 1) + ";1H\x1b[0m\x1b[2K" +
           kRestoreCursor;
  }
  if (noticeCoversUntil_ != 0) {
    painter_.ForgetRow(std::min(rows_, pc::kScreenRows) - 1);
    dirty_ = true;
  }
  noticeCoversUntil_ = 0;
  Write(out);
}

int Viewer::WaitMillis() const {
  int64_t due = -1;
  if (!pending_.empty()) due = lastInput_ + kEscapeDelayMicros;
  if (noticeCoversUntil_ != 0 && (due < 0 || noticeCoversUntil_ < due)) due = noticeCoversUntil_;
  if (due < 0) return -1;
  int64_t left = due - MonotonicMicros();
  return left <= 0 ? 0 : int(left / 1000) + 1;
}

std::string Viewer::DetachMessage() const {
  if (activity_ != wire::Activity::Chat) return "detached; the door goes on";
  if (viewers_ == 1) return "detached; the chat ends as with ESC, and the door goes on";
  if (viewers_ > 1) return "detached; the chat goes on with the other viewer, and so does the door";
  return "detached; the door goes on (a chat ends when its last viewer goes)";
}

ViewerEnd Viewer::Run() {
  while (outcome_ == Outcome::Going) {
    if (TakeResized() && !inShell_ && welcomed_) {
      painter_.Invalidate();
      dirty_ = true;
    }
    if (noticeCoversUntil_ != 0 && MonotonicMicros() >= noticeCoversUntil_) {
      painter_.ForgetRow(std::min(rows_, pc::kScreenRows) - 1);
      noticeCoversUntil_ = 0;
      dirty_ = true;
    }
    if (dirty_ && welcomed_ && !inShell_) {
      dirty_ = false;
      Paint();
    }
    std::vector<pollfd> polls = {{0, POLLIN, 0}, {connection_.fd, POLLIN, 0}};
    if (companion_ != nullptr) companion_->AddPolls(polls);
    int ready = poll(polls.data(), polls.size(), WaitMillis());
    if (ready < 0) {
      if (errno == EINTR) continue;
      outcome_ = Outcome::Broken;
      reason_ = std::strerror(errno);
      break;
    }
    if (companion_ != nullptr) {
      companion_->Serve(polls.data() + 2, polls.size() - 2);
      uint64_t serial = noticeSerial_;
      std::string notice = companion_->Notice(serial);
      if (!notice.empty() && (serial != noticeSerial_ || notice != notice_)) {
        bool ring = serial != noticeSerial_;
        notice_ = notice;
        ShowNotice(ring);
      } else if (notice.empty() && !notice_.empty()) {
        notice_.clear();
        HideNotice();
      }
      noticeSerial_ = serial;
    }
    if (polls[1].revents != 0) {
      std::vector<wire::Frame> frames;
      ReadResult result = ReadFrames(connection_, 0, frames);
      for (const wire::Frame& frame : frames) {
        HandleFrame(frame);
        if (outcome_ != Outcome::Going) break;
      }
      if (outcome_ == Outcome::Going && result == ReadResult::Closed) {
        outcome_ = Outcome::Broken;
        reason_ = "the door closed the connection";
      } else if (outcome_ == Outcome::Going && result == ReadResult::Garbage) {
        outcome_ = Outcome::Broken;
        reason_ = "the door sent something that is not the console protocol";
      }
    }
    if (outcome_ == Outcome::Going && (polls[0].revents & POLLIN) != 0) HandleInput();
    if (outcome_ == Outcome::Going && (polls[0].revents & (POLLHUP | POLLERR)) != 0) {
      outcome_ = Outcome::Detached;
    }
    if (outcome_ == Outcome::Going && !inShell_ && !pending_.empty() &&
        MonotonicMicros() - lastInput_ >= kEscapeDelayMicros) {
      SendKeys("", true);
    }
  }
  if (outcome_ == Outcome::Ended && dirty_ && !inShell_) Paint();  // the door's last screen
  // The last screen stays; the terminal goes on below it.
  int lastRow = std::min(rows_, pc::kScreenRows) - 1;
  Write(painter_.Leave(painter_.ShowsNotice() || inShell_ ? -1 : lastRow));
  ViewerEnd end;
  switch (outcome_) {
    case Outcome::Detached:
      end.message = DetachMessage();
      break;
    case Outcome::Switch:
      end.toPaging = true;
      end.message = "left " + shownName_ + " for the node that pages";
      break;
    case Outcome::Ended:
      end.message = reason_.empty() ? "the door has ended" : reason_;
      break;
    case Outcome::Refused:
      end.code = 1;
      end.message = "refused: " + reason_;
      break;
    default:
      end.code = 1;
      end.message = reason_;
      break;
  }
  return end;
}

// Connects and waits for the door's answer, before the terminal changes, so that a refusal
// reads plainly. The frames that came with the welcome are left in first.
bool Greet(Connection& connection, const std::string& shownName, std::vector<wire::Frame>& first,
           std::string& why) {
  std::vector<wire::Frame> frames;
  ReadResult result = ReadResult::Nothing;
  for (int waited = 0; frames.empty() && waited < 50 && result == ReadResult::Nothing; ++waited) {
    result = ReadFrames(connection, 100, frames);
  }
  if (frames.empty() || frames.front().type != wire::Type::Welcome) {
    if (!frames.empty() && frames.front().type == wire::Type::Refused) {
      why = "refused: " + pc::VisibleText(frames.front().payload);
    } else {
      why = shownName + ": the door did not answer as a Tollbell console";
    }
    return false;
  }
  first = std::move(frames);
  return true;
}

wire::Hello ViewerHello() {
  wire::Hello hello;
  winsize size{};
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    hello.rows = size.ws_row;
    hello.columns = size.ws_col;
  }
  return hello;
}

ViewerEnd View(Connection& connection, const std::string& shownName, ViewerCompanion* companion) {
  ViewerEnd end;
  std::vector<wire::Frame> first;
  if (!Greet(connection, shownName, first, end.message)) {
    end.code = 1;
    return end;
  }
  if (!EnterRawMode()) {
    end.code = 1;
    end.message = "cannot read the terminal's mode";
    return end;
  }
  Viewer viewer(connection, shownName, companion);
  // The frames that came with the welcome (the screen, most often) are the first to show.
  for (const wire::Frame& frame : first) viewer.Take(frame);
  end = viewer.Run();
  LeaveRawMode();
  return end;
}

}  // namespace

int RunViewer(const std::string& socketPath) {
  if (!isatty(0) || !isatty(1)) {
    Say("standard input and output must be a terminal");
    return 1;
  }
  Connection connection;
  std::string why;
  std::string shown = pc::VisibleText(socketPath);
  if (!Connect(socketPath, ViewerHello(), connection, why)) {
    Say(shown + ": " + why);
    return 1;
  }
  ViewerEnd end = View(connection, shown, nullptr);
  Close(connection);
  Say(end.message);
  return end.code;
}

ViewerEnd ViewNode(int directoryFd, const std::string& name, const std::string& shownName,
                   ViewerCompanion* companion) {
  Connection connection;
  ViewerEnd end;
  std::string why;
  if (!ConnectAt(directoryFd, name, ViewerHello(), connection, why)) {
    end.code = 1;
    end.message = shownName + ": " + why;
    return end;
  }
  end = View(connection, shownName, companion);
  Close(connection);
  return end;
}

}  // namespace attach
