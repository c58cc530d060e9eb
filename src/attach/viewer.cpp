#include "attach/viewer.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "attach/console_client.h"
#include "platform/host/key_decoder.h"
#include "platform/host/screen_painter.h"
#include "platform/host/terminal_mode.h"
#include "platform/host/terminfo_caps.h"
#include "platform/host/visible_text.h"

namespace attach {

namespace {

namespace wire = pc::wire;

constexpr int64_t kEscapeDelayMicros = 25000;  // a lone ESC is the Escape key after this

// The terminal's own mode, put back on every way out, signals included.
struct TerminalRestore {
  termios original{};
  volatile sig_atomic_t raw = 0;
};
TerminalRestore gRestore;
volatile sig_atomic_t gResized = 0;
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\r\n";

void RestoreMode() {
  if (!gRestore.raw) return;
  gRestore.raw = 0;
  tcsetattr(0, TCSANOW, &gRestore.original);
}

void OnEndSignal(int sig) {
  if (gRestore.raw) pc::WriteFully(1, kLeave, sizeof kLeave - 1);
  RestoreMode();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) {
  gResized = 1;
}

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// One line on standard error; text from the door or from a file name is passed through
// pc::VisibleText by the caller, so that nothing from a peer reaches the terminal raw.
void Say(const std::string& text) {
  std::string line = "tollbell-attach: " + text + "\n";
  pc::WriteFully(2, line.data(), line.size());
}

class Viewer {
 public:
  explicit Viewer(Connection& connection) : connection_(connection) {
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
  }

  void Take(const wire::Frame& frame) { HandleFrame(frame); }
  int Run();

 private:
  enum class Outcome { Going, Detached, Ended, Refused, Broken };

  void HandleFrame(const wire::Frame& frame);
  void HandleInput();
  void SendKeys(std::string_view bytes, bool delayPassed);
  void Paint();
  void Write(const std::string& bytes) { pc::WriteFully(1, bytes.data(), bytes.size()); }

  Connection& connection_;
  std::vector<pc::TerminalKeySequence> keys_;
  pc::ScreenPainter painter_;
  std::array<uint8_t, wire::kCellCount * 2> cells_{};
  pc::ScreenView view_{nullptr, 0, 0, 0x06, 0x07};
  bool welcomed_ = false;
  bool dirty_ = false;
  bool inShell_ = false;
  std::string pending_;  // the start of a key sequence still arriving
  int64_t lastInput_ = 0;
  Outcome outcome_ = Outcome::Going;
  std::string reason_;
};

void Viewer::HandleFrame(const wire::Frame& frame) {
  switch (frame.type) {
    case wire::Type::Welcome:
      welcomed_ = true;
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
      if (!inShell_) Write("\a");
      return;
    case wire::Type::Status:
      return;  // the node list shows it; the screen says the same
    case wire::Type::ChildStart:
      inShell_ = true;
      Write(painter_.Leave(-1) + "\x1b[H\x1b[2J");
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
  if (!decoded.keys.empty() && !SendAll(connection_, wire::EncodeKeys(decoded.keys))) {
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
  std::string_view before = bytes.substr(0, detach);
  if (inShell_) {
    if (!before.empty()) SendAll(connection_, wire::Encode(wire::Type::ChildInput, before));
  } else {
    lastInput_ = MonotonicMicros();
    SendKeys(before, detach != std::string_view::npos);
  }
  if (detach != std::string_view::npos) outcome_ = Outcome::Detached;
}

void Viewer::Paint() {
  auto [columns, rows] = pc::TerminalSizeOf(1);
  Write(painter_.PaintAtSize(view_, columns, rows));
}

int Viewer::Run() {
  while (outcome_ == Outcome::Going) {
    if (gResized) {
      gResized = 0;
      if (!inShell_ && welcomed_) {
        painter_.Invalidate();
        dirty_ = true;
      }
    }
    if (dirty_ && welcomed_ && !inShell_) {
      Paint();
      dirty_ = false;
    }
    int timeout = -1;
    if (!pending_.empty()) {
      int64_t left = lastInput_ + kEscapeDelayMicros - MonotonicMicros();
      timeout = left <= 0 ? 0 : int(left / 1000) + 1;
    }
    pollfd polls[2] = {{0, POLLIN, 0}, {connection_.fd, POLLIN, 0}};
    int ready = poll(polls, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      outcome_ = Outcome::Broken;
      reason_ = std::strerror(errno);
      break;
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
  Write(painter_.Leave(painter_.ShowsNotice() || inShell_ ? -1 : pc::kScreenRows - 1));
  RestoreMode();
  switch (outcome_) {
    case Outcome::Detached:
      Say("detached; the door goes on");
      return 0;
    case Outcome::Ended:
      Say(reason_.empty() ? "the door has ended" : reason_);
      return 0;
    case Outcome::Refused:
      Say("refused: " + reason_);
      return 1;
    default:
      Say(reason_);
      return 1;
  }
}

}  // namespace

int RunViewer(const std::string& socketPath) {
  if (!isatty(0) || !isatty(1)) {
    Say("standard input and output must be a terminal");
    return 1;
  }
  wire::Hello hello;
  winsize size{};
  if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    hello.rows = size.ws_row;
    hello.columns = size.ws_col;
  }
  Connection connection;
  std::string why;
  if (!Connect(socketPath, hello, connection, why)) {
    Say(pc::VisibleText(socketPath) + ": " + why);
    return 1;
  }
  // The greeting is answered before the terminal changes, so that a refusal reads plainly.
  std::vector<wire::Frame> first;
  ReadResult result = ReadResult::Nothing;
  for (int waited = 0; first.empty() && waited < 50 && result == ReadResult::Nothing; ++waited) {
    result = ReadFrames(connection, 100, first);
  }
  if (first.empty() || first.front().type != wire::Type::Welcome) {
    if (!first.empty() && first.front().type == wire::Type::Refused) {
      Say("refused: " + pc::VisibleText(first.front().payload));
    } else {
      Say(pc::VisibleText(socketPath) + ": the door did not answer as a Tollbell console");
    }
    Close(connection);
    return 1;
  }

  if (tcgetattr(0, &gRestore.original) != 0) {
    Say("cannot read the terminal's mode");
    Close(connection);
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);  // no SA_RESTART: the wait wakes and repaints
  termios raw = pc::RawTerminalMode(gRestore.original);
  tcsetattr(0, TCSANOW, &raw);
  gRestore.raw = 1;

  Viewer viewer(connection);
  // The frames that came with the welcome (the screen, most often) are the first to show.
  for (const wire::Frame& frame : first) viewer.Take(frame);
  int code = viewer.Run();
  Close(connection);
  return code;
}

}  // namespace attach
