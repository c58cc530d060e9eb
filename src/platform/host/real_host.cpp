#include "platform/host/real_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/host/console/console_socket.h"
#include "platform/host/codepage/cp437.h"
#include "platform/host/console/key_decoder.h"
#include "platform/host/process/page_command.h"
#include "platform/host/console/private_directory.h"
#include "platform/host/console/screen_painter.h"
#include "platform/host/line/standard_descriptors.h"
#include "platform/host/line/startup_wait.h"
#include "platform/host/line/terminal_hang_up.h"
#include "platform/host/console/terminal_mode.h"
#include "platform/host/console/terminfo_caps.h"
#include "platform/machine/machine_config.h"

namespace pc {
namespace {

constexpr int64_t kEscapeDelayMicros = 25000;  // a lone ESC is the Escape key after this
constexpr int64_t kMinDrawIntervalMicros = 20000;
constexpr int64_t kLongestWaitMicros = 60 * int64_t{1000000};
// How long a page command still running at the door's end has between SIGTERM and SIGKILL.
constexpr int kPageCommandGraceMillis = 1000;

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// The terminal's original mode and what puts it back, kept where signal handlers, the
// terminate handler and exit can reach it. Only async-signal-safe calls touch it there.
struct TerminalGuard {
  int fd = -1;
  termios original{};
  volatile sig_atomic_t raw = 0;        // the terminal is in the door's mode
  volatile sig_atomic_t suspended = 0;  // a child program has the terminal
  char leave[64] = {};                  // attributes reset, cursor shown, below the screen
  size_t leaveLength = 0;
  std::terminate_handler previousTerminate = nullptr;
  bool atexitInstalled = false;
};
TerminalGuard gTerminal;

volatile sig_atomic_t gWindowChanged = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction gPreviousEndActions[4];
struct sigaction gPreviousWinchAction;

void RestoreTerminal() {
  if (!gTerminal.raw) return;
  gTerminal.raw = 0;
  WriteFully(gTerminal.fd, gTerminal.leave, gTerminal.leaveLength);
  tcsetattr(gTerminal.fd, TCSANOW, &gTerminal.original);
}

void OnEndSignal(int sig) {
  // While a child program runs, Ctrl+C and Ctrl+\ are meant for it.
  if (gTerminal.suspended && (sig == SIGINT || sig == SIGQUIT)) return;
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// While the console is served on a socket, a signal that ends the door tells the viewers and
// removes the socket first (ConsoleSocket::EndedBySignal). A broken pipe never ends the door: a
// write to a reader that went away fails with EPIPE and is handled where it was made.
struct sigaction gPreviousSocketActions[4];
struct sigaction gPreviousPipeAction;
bool gSocketHandlers = false;

void OnEndSignalWithSocket(int sig) {
  // The hang-up of a caller on a terminal ends the visit as a lost carrier does.
  if (NoteTerminalHangUp(sig)) return;
  ConsoleSocket::EndedBySignal(sig);
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnBrokenPipe(int) {}

void InstallSocketSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnEndSignalWithSocket;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &action, &gPreviousSocketActions[i]);
  }
  gSocketHandlers = true;
}

void RemoveSocketSignalHandlers() {
  if (!gSocketHandlers) return;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &gPreviousSocketActions[i], nullptr);
  }
  gSocketHandlers = false;
}

// Caught rather than ignored, so that programs the door starts get the usual SIGPIPE.
void InstallPipeHandler() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, &gPreviousPipeAction);
}

// What a shell on a viewer's pseudo-terminal needs that the door's own environment may lack (a
// door started by inetd or a BBS has no terminal and often HOME=/): the viewer's terminal type
// and the door user's home, shell and names.
std::vector<std::pair<std::string, std::string>> ShellSettings(const std::string& terminal) {
  std::vector<std::pair<std::string, std::string>> settings;
  if (!terminal.empty()) settings.emplace_back("TERM", terminal);
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return settings;
  }
  auto add = [&](const char* name, const char* value) {
    if (value != nullptr && *value != '\0') settings.emplace_back(name, value);
  };
  add("HOME", found->pw_dir);
  add("SHELL", found->pw_shell);
  add("USER", found->pw_name);
  add("LOGNAME", found->pw_name);
  return settings;
}

void OnWindowChange(int) {
  gWindowChanged = 1;
}

void OnTerminate() {
  RestoreTerminal();
  if (gTerminal.previousTerminate != nullptr) gTerminal.previousTerminate();
  std::abort();
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes elsewhere carry on; the idle wait (ppoll) still wakes.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &action, &gPreviousEndActions[i]);
  }
  action.sa_handler = OnWindowChange;
  sigaction(SIGWINCH, &action, &gPreviousWinchAction);
  gTerminal.previousTerminate = std::set_terminate(OnTerminate);
  if (!gTerminal.atexitInstalled) {
    std::atexit(RestoreTerminal);
    gTerminal.atexitInstalled = true;
  }
}

void RemoveSignalHandlers() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &gPreviousEndActions[i], nullptr);
  }
  sigaction(SIGWINCH, &gPreviousWinchAction, nullptr);
  std::set_terminate(gTerminal.previousTerminate);
}

class RealHost final : public Host {
 public:
  RealHost(const RealHostOptions& options, std::unique_ptr<ConsoleSocket> console,
           int consoleDirectory);
  ~RealHost() override;

  int64_t NowMicros() override { return MonotonicMicros(); }
  int64_t LocalTimeMicros() override;
  uint32_t WaitForEvents(int64_t deadlineMicros, const std::vector<HostWait>& waits) override;
  void TakeKeys(std::deque<KeyPair>& keys) override;
  bool HasLocalScreen() const override { return tty_ >= 0; }
  bool HasKeyboard() const override {
    return tty_ >= 0 || console_ != nullptr || consoleDirectory_ >= 0;
  }
  void Present(const ScreenView& view, bool force) override;
  void SpeakerTone(unsigned hz) override;
  void StandardError(const char* text, int length) override;
  ChildDescriptors SuspendForChild() override;
  void ResumeAfterChild() override;
  void Shutdown(const ScreenView& view) override;
  void WaitWhileChildRuns(int processDescriptor) override;
  void ReportNode(NodeActivity activity, const std::string& caller) override;
  void NameNode(int number) override;
  void AnnouncePage(const PageNotice& notice) override;
  void ReportCallerGone() override { callerGone_ = true; }
  void NoteCallerAddress(const std::string& address) override;
  void SysopLog(const SysopEvent& event) override;
  void HoldEndSignals(bool hold) override;

 private:
  bool TerminalUsable() const { return tty_ >= 0 && !gone_ && !suspended_ && !shutDown_; }
  void Write(const std::string& bytes) { WriteFully(tty_, bytes.data(), bytes.size()); }
  void Draw();  // the last view, or the notice while the terminal is too small
  void Leave();
  void WriteHeldErrors();
  // Text for standard error, written without waiting; the sysop's log hears of what is dropped.
  void WriteErrorText(const std::string& text);
  void ReportDroppedErrors();

  RealHostOptions options_;
  int tty_ = -1;
  bool gone_ = false;       // the terminal hung up
  bool suspended_ = false;  // a child program has it
  bool shutDown_ = false;
  std::vector<TerminalKeySequence> terminalKeys_;
  ScreenPainter painter_;
  termios raw_{};

  std::vector<pollfd> polls_;  // WaitForEvents' descriptors
  std::string pendingInput_;  // the start of a key sequence still arriving
  int64_t lastInputMicros_ = 0;
  bool terminalQuiet_ = false;  // the last wait showed no input from the terminal
  bool consoleQuiet_ = false;   // nor anything from the console socket's viewers

  std::array<uint8_t, kScreenColumns * kScreenRows * 2> cells_{};
  ScreenView view_{cells_.data(), 0, 0, 0x06, 0x07};
  bool haveView_ = false;
  int64_t lastDrawMicros_ = 0;

  bool sounding_ = false;
  // Standard error text that came while the door's screen was up: it goes out below the screen
  // once the terminal is given back, where the sysop can read it.
  std::string heldErrors_;
  // Set-up failure lines, written on the terminal below the last screen.
  std::string heldForTerminal_;

  std::unique_ptr<ConsoleSocket> console_;  // the console served to viewers, or none
  // A directory of sockets where the node's console is still to be made, and the screen until
  // then, for its first viewers.
  void OpenNodeConsole(int number);
  int consoleDirectory_ = -1;
  std::array<uint8_t, kScreenColumns * kScreenRows * 2> earlyCells_{};
  ScreenView earlyView_{earlyCells_.data(), 0, 0, 0x06, 0x07};
  bool haveEarlyView_ = false;
  int childTerminal_ = -1;
  bool callerGone_ = false;
  PageCommand pageCommand_;
  bool holdingEndSignals_ = false;
  // The host's own events (its page command, its standard error) are the node's and caller's
  // of the program's last event.
  void HostEvent(const std::string& text);
  std::string lastNode_, lastCaller_;
  int nodeNumber_ = 0;         // the drop file's, once told
  std::string callerAddress_;  // where a caller on a network socket is
  bool errorsStalled_ = false;  // the last text for standard error was dropped
  sigset_t maskBeforeHold_{};
};

RealHost::RealHost(const RealHostOptions& options, std::unique_ptr<ConsoleSocket> console,
                   int consoleDirectory)
    : options_(options),
      console_(std::move(console)),
      consoleDirectory_(consoleDirectory),
      pageCommand_(options.onPage, [this](const std::string& event) { HostEvent(event); }) {
  InstallPipeHandler();
  if (console_) {
    InstallSocketSignalHandlers();
    // Viewers are answered while the lines wait for their callers, before the machine runs;
    // keys typed then are for no one.
    SetStartupCompanion({[this](std::vector<pollfd>& polls) { console_->AddPolls(polls); },
                         [this] {
                           std::deque<KeyPair> unused;
                           console_->Service(unused);
                         }});
  }
  if (options_.console != RealHostOptions::Console::Tty) return;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios original{};
  if (fd < 0 || tcgetattr(fd, &original) != 0) {
    if (fd >= 0) close(fd);
    SaySysopLine("no terminal; running without a local screen");
    options_.console = RealHostOptions::Console::None;
    return;
  }
  tty_ = fd;
  TerminfoCaps caps = ReadTerminfo(fd);
  terminalKeys_ = caps.keys;
  // 90-97 for bright colours unless the entry says the terminal has only eight.
  PainterOptions painterOptions;
  painterOptions.brightByBold = caps.colors >= 0 && caps.colors < 16;
  painterOptions.cursorShape = caps.cursorShape;
  painter_ = ScreenPainter(painterOptions);

  gTerminal.fd = fd;
  gTerminal.original = original;
  std::string leave = "\x18\x1b[0m";  // CAN ends any sequence a signal cut in half
  if (caps.cursorShape) leave += "\x1b[0 q";
  leave += "\x1b[?25h\x1b[25;1H\r\n";
  std::memcpy(gTerminal.leave, leave.data(), leave.size());
  gTerminal.leaveLength = leave.size();

  raw_ = RawTerminalMode(original);
  InstallSignalHandlers();
  tcsetattr(fd, TCSANOW, &raw_);
  gTerminal.raw = 1;
}

RealHost::~RealHost() {
  HoldEndSignals(false);
  pageCommand_.Stop(kPageCommandGraceMillis);
  ReportDroppedErrors();
  if (consoleDirectory_ >= 0) close(consoleDirectory_);
  sigaction(SIGPIPE, &gPreviousPipeAction, nullptr);
  if (console_) {
    SetStartupCompanion({});
    console_.reset();  // tells the viewers, removes the socket
    RemoveSocketSignalHandlers();
  }
  if (tty_ < 0) return;
  if (!shutDown_ && !suspended_ && !gone_) Leave();
  if (gTerminal.raw) tcsetattr(tty_, TCSANOW, &gTerminal.original);
  gTerminal.raw = 0;
  WriteHeldErrors();
  if (!shutDown_) RemoveSignalHandlers();
  close(tty_);
  gTerminal.fd = -1;
}

int64_t RealHost::LocalTimeMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return (int64_t{ts.tv_sec} + local.tm_gmtoff) * 1000000 + ts.tv_nsec / 1000;
}

uint32_t RealHost::WaitForEvents(int64_t deadlineMicros, const std::vector<HostWait>& waits) {
  // A node that waits (for a local logon's name, say) before it has a number is reachable all
  // the same.
  if (consoleDirectory_ >= 0) OpenNodeConsole(0);
  terminalQuiet_ = false;
  consoleQuiet_ = false;
  const uint32_t all = ~uint32_t{0};
  if (gWindowChanged) {
    gWindowChanged = 0;
    if (TerminalUsable() && haveView_) Draw();
  }
  int64_t wait = deadlineMicros - NowMicros();
  bool watchTerminal = TerminalUsable();
  if (watchTerminal && !pendingInput_.empty()) {
    wait = std::min(wait, lastInputMicros_ + kEscapeDelayMicros - MonotonicMicros());
  }
  if (wait <= 0 || (console_ && console_->KeysWaiting())) return all;
  wait = std::min(wait, kLongestWaitMicros);

  std::vector<pollfd>& polls = polls_;  // kept from wait to wait: an idle wait allocates nothing
  polls.clear();
  if (watchTerminal) polls.push_back(pollfd{tty_, POLLIN, 0});
  size_t first = polls.size();
  for (const HostWait& w : waits) {
    // A negative descriptor is skipped by poll and so shows no news.
    polls.push_back(pollfd{w.fd, static_cast<short>(w.forWriting ? POLLOUT : POLLIN), 0});
  }
  size_t consoleFirst = polls.size();
  if (console_) console_->AddPolls(polls);
  size_t consoleEnd = polls.size();
  for (int fd : pageCommand_.Descriptors()) polls.push_back(pollfd{fd, POLLIN, 0});
  timespec timeout{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
  int ready = ppoll(polls.data(), polls.size(), &timeout, nullptr);
  if (ready < 0) return all;  // a signal: look at everything
  if (watchTerminal) {
    if ((polls[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      gone_ = true;  // a hung-up terminal would wake every poll at once
    }
    terminalQuiet_ = polls[0].revents == 0;
  }
  consoleQuiet_ = true;
  for (size_t i = consoleFirst; i < consoleEnd; ++i) {
    if (polls[i].revents != 0) consoleQuiet_ = false;
  }
  uint32_t news = 0;
  for (size_t i = 0; i < waits.size() && i < 32; ++i) {
    if (polls[first + i].revents != 0) news |= uint32_t{1} << i;
  }
  return news;
}

void RealHost::TakeKeys(std::deque<KeyPair>& keys) {
  if (pageCommand_.Running() > 0) pageCommand_.Reap();
  // The viewers are served when the last wait saw something of theirs (or there was none).
  if (console_ && (!consoleQuiet_ || console_->KeysWaiting())) console_->Service(keys);
  consoleQuiet_ = false;
  if (!TerminalUsable()) return;
  bool quiet = terminalQuiet_;
  terminalQuiet_ = false;
  if (quiet && pendingInput_.empty()) return;
  char buffer[512];
  for (;;) {
    if (quiet) break;  // only the key sequence still arriving is looked at again
    ssize_t n = read(tty_, buffer, sizeof buffer);
    if (n > 0) {
      pendingInput_.append(buffer, static_cast<size_t>(n));
      lastInputMicros_ = MonotonicMicros();
      if (static_cast<size_t>(n) == sizeof buffer) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  if (pendingInput_.empty()) return;
  bool delayPassed = MonotonicMicros() - lastInputMicros_ >= kEscapeDelayMicros;
  KeyDecodeResult decoded = DecodeTerminalKeys(pendingInput_, terminalKeys_, delayPassed);
  keys.insert(keys.end(), decoded.keys.begin(), decoded.keys.end());
  pendingInput_.erase(0, decoded.consumed);
}

void RealHost::Present(const ScreenView& view, bool force) {
  if (console_) console_->Present(view);
  if (consoleDirectory_ >= 0) {
    std::memcpy(earlyCells_.data(), view.cells, earlyCells_.size());
    earlyView_ = view;
    earlyView_.cells = earlyCells_.data();
    haveEarlyView_ = true;
  }
  if (!TerminalUsable()) return;
  int64_t now = MonotonicMicros();
  if (!force && haveView_ && now - lastDrawMicros_ < kMinDrawIntervalMicros) return;
  std::memcpy(cells_.data(), view.cells, cells_.size());
  view_ = view;
  view_.cells = cells_.data();
  haveView_ = true;
  Draw();
  lastDrawMicros_ = now;
}

void RealHost::Draw() {
  auto [columns, rows] = TerminalSizeOf(tty_);
  Write(painter_.PaintAtSize(view_, columns, rows));
}

void RealHost::Leave() {
  Write(painter_.Leave(painter_.ShowsNotice() || !haveView_ ? -1 : view_.cursorRow));
  Write(heldForTerminal_);
  heldForTerminal_.clear();
}

void RealHost::SpeakerTone(unsigned hz) {
  if (hz == 0) {
    sounding_ = false;
    return;
  }
  if (sounding_) return;
  sounding_ = true;
  if (options_.sound != RealHostOptions::Sound::Bell) return;
  if (TerminalUsable()) Write("\a");
  if (console_) console_->Bell();
}

// The PC's text is code page 437; the host's terminal and standard error speak UTF-8. Line ends,
// tabs and bells stay control characters.
std::string HostText(const char* text, int length) {
  std::string out;
  for (int i = 0; i < length; ++i) {
    uint8_t code = static_cast<uint8_t>(text[i]);
    if (code == '\r' || code == '\n' || code == '\t' || code == 7) {
      out += static_cast<char>(code);
    } else {
      out += EncodeUtf8(Cp437ToUnicode(code));
    }
  }
  return out;
}

void RealHost::StandardError(const char* text, int length) {
  // What comes here (a set-up failure, a run-time error, a machine stop) is in the sysop's
  // log already: where the log writes on standard error, it is not written again.
  if (LogOnStandardError()) return;
  std::string out = HostText(text, length);
  if (TerminalUsable()) {
    heldErrors_ += out;
  } else if (!out.empty() && !StandardErrorIsCallerLine()) {
    // Nor on the caller's connection.
    WriteErrorText(out);
  }
}

void RealHost::HostEvent(const std::string& text) {
  SysopLog(SysopEvent{lastNode_, lastCaller_, text, SysopEvent::Kind::Event});
}

// The end of a visit whose carrier went with the terminal's hang-up says so.
std::string WithHangUpNoted(const std::string& text) {
  static const std::string kCarrierLost = "end: carrier lost";
  if (!TerminalHungUp() || text.compare(0, kCarrierLost.size(), kCarrierLost) != 0) return text;
  return kCarrierLost + " (hang-up)" + text.substr(kCarrierLost.size());
}

void RealHost::SysopLog(const SysopEvent& given) {
  SysopEvent event = given;
  event.text = WithHangUpNoted(event.text);
  // The node by the drop file's number, else by its socket once it has one.
  event.nodeNumber = nodeNumber_;
  if (nodeNumber_ == 0 && options_.console == RealHostOptions::Console::SocketDir && console_) {
    event.node = console_->Path();
  }
  lastNode_ = event.node;
  lastCaller_ = event.caller;
  if (options_.log) options_.log->Write(event);
  // A set-up failure's line is on the screen for a moment only: it is written again below the
  // door's last screen once the terminal is given back.
  if (event.kind == SysopEvent::Kind::SetupFailure && TerminalUsable()) {
    heldForTerminal_ += HostText(event.text.data(), int(event.text.size())) + "\r\n";
  }
}

void RealHost::WriteHeldErrors() {
  if (!heldErrors_.empty()) WriteErrorText(heldErrors_);
  heldErrors_.clear();
}

void RealHost::WriteErrorText(const std::string& text) {
  bool whole = WriteStandardError(text.data(), text.size());
  if (!whole && !errorsStalled_) {
    HostEvent(
        "standard error takes nothing more (a full pipe, or its reader gone): "
        "its lines are dropped");
  } else if (whole && errorsStalled_) {
    HostEvent("standard error takes text again; " + std::to_string(DroppedStandardErrorWrites()) +
             " lines for it dropped so far");
  }
  errorsStalled_ = !whole;
}

void RealHost::ReportDroppedErrors() {
  if (size_t dropped = DroppedStandardErrorWrites(); dropped > 0) {
    HostEvent("standard error: " + std::to_string(dropped) + " lines for it were dropped");
  }
}

Host::ChildDescriptors RealHost::SuspendForChild() {
  // A socket console gives the child a pseudo-terminal that its viewers see.
  if (console_ && childTerminal_ < 0) childTerminal_ = console_->StartChild();
  if (childTerminal_ >= 0) {
    ChildDescriptors given{childTerminal_, childTerminal_, childTerminal_, true, {}};
    given.environment = ShellSettings(console_->ViewerTerminal());
    return given;
  }
  // Without a console the child has nothing to talk to; the process's own standard
  // descriptors may be a caller's socket (stdio, telnet-fd:0) and are never handed on.
  if (tty_ < 0 || shutDown_) return {};
  if (suspended_) return {tty_, tty_, tty_, false, {}};
  // The child's output starts below the door's cursor, as it would on the PC's screen.
  if (!gone_) Leave();
  tcsetattr(tty_, TCSANOW, &gTerminal.original);
  gTerminal.raw = 0;
  gTerminal.suspended = 1;
  suspended_ = true;
  WriteHeldErrors();
  return {tty_, tty_, tty_, false, {}};
}

void RealHost::ResumeAfterChild() {
  if (console_ && childTerminal_ >= 0) {
    console_->EndChild();
    childTerminal_ = -1;
  }
  if (!suspended_) return;
  suspended_ = false;
  gTerminal.suspended = 0;
  tcsetattr(tty_, TCSANOW, &raw_);
  gTerminal.raw = 1;
  pendingInput_.clear();
  painter_.Invalidate();
  if (TerminalUsable() && haveView_) {
    Draw();
    lastDrawMicros_ = MonotonicMicros();
  }
}

void RealHost::WaitWhileChildRuns(int processDescriptor) {
  if (console_) console_->ServeChild(processDescriptor);
}

void RealHost::ReportNode(NodeActivity activity, const std::string& caller) {
  if (consoleDirectory_ >= 0) OpenNodeConsole(0);
  if (console_) console_->SetStatus(activity, caller);
}

void RealHost::NameNode(int number) {
  if (number > 0) nodeNumber_ = number;
  if (consoleDirectory_ >= 0) OpenNodeConsole(number);
  if (console_) console_->SetNode(nodeNumber_, callerAddress_);
}

void RealHost::NoteCallerAddress(const std::string& address) {
  callerAddress_ = address;
  if (console_) console_->SetNode(nodeNumber_, callerAddress_);
}

void RealHost::OpenNodeConsole(int number) {
  std::string why;
  console_ = ConsoleSocket::OpenNode(consoleDirectory_, options_.socketPath, number, why);
  close(consoleDirectory_);
  consoleDirectory_ = -1;
  if (!console_) {
    // The caller is in already; the door goes on without a console, and the sysop is told.
    std::string line = "TOLLBELL_CONSOLE=socket-dir:" + options_.socketPath + ": " + why;
    HostEvent(line);
    if (!StandardErrorIsCallerLine() && !LogOnStandardError()) {
      WriteErrorText("tollbell: " + line + "\n");
    }
    return;
  }
  InstallSocketSignalHandlers();
  console_->SetNode(nodeNumber_, callerAddress_);
  if (haveEarlyView_) console_->Present(earlyView_);
}

void RealHost::AnnouncePage(const PageNotice& notice) {
  if (options_.console != RealHostOptions::Console::SocketDir || !console_) {
    pageCommand_.Start(notice);
    return;
  }
  PageNotice named = notice;  // the node's own socket, known only once it was made
  named.node = console_->Path();
  pageCommand_.Start(named);
}

// The signals are blocked rather than caught: whatever the process does with them otherwise
// (the terminal's handler, the socket's, or the default end) happens at the release.
void RealHost::HoldEndSignals(bool hold) {
  if (hold == holdingEndSignals_) return;
  if (hold) {
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&endSignals, sig);
    sigprocmask(SIG_BLOCK, &endSignals, &maskBeforeHold_);
  } else {
    sigprocmask(SIG_SETMASK, &maskBeforeHold_, nullptr);
  }
  holdingEndSignals_ = hold;
}

void RealHost::Shutdown(const ScreenView& view) {
  HoldEndSignals(false);
  if (console_) {
    console_->Present(view);
    console_->End(callerGone_ ? "the caller hung up; the door has ended" : "the door has ended");
    RemoveSocketSignalHandlers();
  }
  if (tty_ < 0 || shutDown_) return;
  if (suspended_) ResumeAfterChild();
  if (!gone_) {
    Present(view, true);
    Leave();
  }
  tcsetattr(tty_, TCSANOW, &gTerminal.original);
  gTerminal.raw = 0;
  RemoveSignalHandlers();
  shutDown_ = true;
  WriteHeldErrors();
}

bool SameText(const char* a, const char* b) {
  return strcasecmp(a, b) == 0;
}

// The setting of the line (TOLLBELL_COMn) that has the caller on standard input or output:
// stdio, or a descriptor line on 0 or 1. Empty when no line is there.
std::string CallerOnStandardStreams() {
  for (int n = 1; n <= 4; ++n) {
    std::string name = LineSettingName(n);
    const char* value = std::getenv(name.c_str());
    LineSetting setting;
    std::string why;
    if (value == nullptr || !ParseLineSetting(value, setting, why)) continue;
    using Kind = LineSetting::Kind;
    bool descriptorLine = setting.kind == Kind::TelnetFd || setting.kind == Kind::Fd;
    if (setting.kind == Kind::Stdio || (descriptorLine && (setting.descriptor == STDIN_FILENO ||
                                                           setting.descriptor == STDOUT_FILENO))) {
      return name + "=" + value;
    }
  }
  return {};
}

// The descriptor is the process's controlling terminal, the one /dev/tty opens.
bool IsControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) != -1;
}

}  // namespace

RealHostSettings RealHostSettingsFromEnvironment() {
  RealHostSettings settings;
  const char* console = std::getenv("TOLLBELL_CONSOLE");
  // A caller on standard input and output may be on a terminal (a BBS runs its doors on a
  // pseudo-terminal): that terminal is the caller's screen, never the sysop's.
  std::string callerLine = CallerOnStandardStreams();
  if (console == nullptr || *console == '\0') {
    settings.options.console = callerLine.empty() && isatty(0) && isatty(1)
                                   ? RealHostOptions::Console::Tty
                                   : RealHostOptions::Console::None;
  } else if (SameText(console, "tty")) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      settings.error = "TOLLBELL_CONSOLE=tty, but the process has no terminal";
    } else {
      if (!callerLine.empty() &&
          (IsControllingTerminal(STDIN_FILENO) || IsControllingTerminal(STDOUT_FILENO))) {
        settings.error = "TOLLBELL_CONSOLE=tty: the terminal is the caller's line (" + callerLine +
                         "), so the sysop's screen would be drawn on it; set "
                         "TOLLBELL_CONSOLE=none or socket:PATH";
      }
      close(fd);
    }
    settings.options.console = RealHostOptions::Console::Tty;
  } else if (SameText(console, "none")) {
    settings.options.console = RealHostOptions::Console::None;
  } else if (strncasecmp(console, "socket:", 7) == 0 && console[7] != '\0') {
    settings.options.console = RealHostOptions::Console::Socket;
    settings.options.socketPath = console + 7;
  } else if (strncasecmp(console, "socket-dir:", 11) == 0 && console[11] != '\0') {
    settings.options.console = RealHostOptions::Console::SocketDir;
    settings.options.socketPath = console + 11;
    while (settings.options.socketPath.size() > 1 && settings.options.socketPath.back() == '/') {
      settings.options.socketPath.pop_back();
    }
  } else {
    settings.error = std::string(
                         "TOLLBELL_CONSOLE must be tty, none, socket:PATH or "
                         "socket-dir:DIR, not \"") +
                     console + "\"";
  }
  const char* sound = std::getenv("TOLLBELL_SOUND");
  if (sound == nullptr || *sound == '\0' || SameText(sound, "bell")) {
    settings.options.sound = RealHostOptions::Sound::Bell;
  } else if (SameText(sound, "none")) {
    settings.options.sound = RealHostOptions::Sound::None;
  } else if (settings.error.empty()) {
    settings.error = std::string("TOLLBELL_SOUND must be bell or none, not \"") + sound + "\"";
  }
  const char* onPage = std::getenv("TOLLBELL_ON_PAGE");
  if (onPage != nullptr) settings.options.onPage = onPage;
  return settings;
}

std::unique_ptr<Host> MakeRealHost(const RealHostOptions& options) {
  std::string ignored;
  return MakeRealHost(options, ignored);
}

std::unique_ptr<Host> MakeRealHost(const RealHostOptions& options, std::string& error) {
  std::unique_ptr<ConsoleSocket> console;
  if (options.console == RealHostOptions::Console::Socket) {
    std::string why;
    console = ConsoleSocket::Open(options.socketPath, why);
    if (!console) {
      error = "TOLLBELL_CONSOLE=socket:" + options.socketPath + ": " + why;
      return nullptr;
    }
  }
  int directory = -1;
  if (options.console == RealHostOptions::Console::SocketDir) {
    std::string why;
    directory = OpenPrivateDirectory(options.socketPath, true, why);
    if (directory < 0) {
      error = "TOLLBELL_CONSOLE=socket-dir:" + options.socketPath + ": " + why;
      return nullptr;
    }
  }
  return std::make_unique<RealHost>(options, std::move(console), directory);
}

}  // namespace pc
