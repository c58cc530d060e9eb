// The outside world the emulated PC is wired to: its clock, the sysop's screen, keyboard and
// sound, and the waiting between events. The real one is in host/, the simulated one in sim/.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace pc {

// A BIOS key: a plain key gives its character (and some scan code); an extended key gives
// character 0 and its PC scan code.
struct KeyPair {
  uint8_t ch = 0;
  uint8_t scan = 0;
};

// What the host shows of the local screen.
struct ScreenView {
  const uint8_t* cells;  // 80x25 cells of character and attribute, row after row (4000 bytes)
  int cursorColumn;      // 0-based
  int cursorRow;         // 0-based
  uint8_t cursorStart;   // cursor shape: start scan line (bit 5 set: hidden), end scan line
  uint8_t cursorEnd;
};

// What the program says its node is doing (the node driver), for the console's viewers.
enum class NodeActivity : uint8_t { Starting = 0, Menu, Paging, Chat, Message, Shell, Bulletin };

// A page has started (the node driver): the caller's details, and the node it is on.
struct PageNotice {
  std::string caller;  // code page 437, as the program has it
  std::string bbs;
  std::string node;
  bool priority = false;
};

// One event for the sysop's log, with the node it happened on (the drop file's number, else the
// console socket's name, else the caller's line "COMn <line>", else "local") and the caller's
// name where one is known. The texts are code page 437, as the program has them.
struct SysopEvent {
  enum class Kind : uint8_t {
    Event,         // what a visit did: its start, a page, a chat, its end
    Problem,       // something failed: a file error, a run-time error, a machine stop
    SetupFailure,  // the start-up could not go on; the sysop must see the line after the end
  };
  std::string node;
  std::string caller;
  std::string text;
  Kind kind = Kind::Event;
  // The node as the drop file numbers it (the host sets it once it is told); 0: none given,
  // and the node is known by its name.
  int nodeNumber = 0;
};

// A descriptor an idle wait watches: for input (or a hang-up), or for room to write.
struct HostWait {
  int fd;
  bool forWriting = false;
};

class Host {
 public:
  virtual ~Host() = default;
  // A monotonic clock in microseconds from an arbitrary start: it never steps, whatever is done
  // to the host's wall clock. Wait deadlines and line events are on this clock.
  virtual int64_t NowMicros() = 0;
  // The host's wall clock as local time, in microseconds since 1970-01-01 00:00 local time.
  // The machine reads it once, when it starts, to set its time of day, as a PC's BIOS reads
  // the real-time clock at boot; after that the machine counts on NowMicros.
  virtual int64_t LocalTimeMicros() = 0;
  // Blocks until the host's own input or one of the descriptors may have news, or NowMicros
  // reaches deadlineMicros, whichever comes first. May return early. The result has bit i set
  // when waits[i] showed news (a host that cannot tell sets them all).
  virtual uint32_t WaitForEvents(int64_t deadlineMicros, const std::vector<HostWait>& waits) = 0;
  // Moves keys typed at the local keyboard since the last call into the queue; never blocks.
  // After a wait that showed the host's own input no news, it does not ask for any.
  virtual void TakeKeys(std::deque<KeyPair>& keys) = 0;
  virtual bool HasLocalScreen() const = 0;
  // Keys can be typed at the console (a local screen's keyboard, or a viewer's).
  virtual bool HasKeyboard() const { return HasLocalScreen(); }
  // Shows the screen. Without force the host may skip it when it drew less than ~20 ms ago.
  virtual void Present(const ScreenView& view, bool force) = 0;
  // The speaker: a tone of hz starts, or (hz = 0) the speaker falls silent.
  virtual void SpeakerTone(unsigned hz) = 0;
  // Text for the standard error device (set-up reports when there is no local screen).
  virtual void StandardError(const char* text, int length) = 0;
  // Around a child program (the sysop's shell): give the terminal away, take it back.
  // SuspendForChild answers the descriptors the child gets as its standard input, output and
  // error: the console's own (the sysop's terminal), never a caller's line; -1 is /dev/null.
  // They stay open until ResumeAfterChild. This is the one place that chooses them.
  struct ChildDescriptors {
    int input = -1;
    int output = -1;
    int error = -1;
    // They are a terminal the host made for the child (a pseudo-terminal whose screen goes
    // elsewhere): the child leads a session of its own with it as its controlling terminal,
    // and the host serves it through WaitWhileChildRuns until the child ends.
    bool hostTerminal = false;
    // Variables the child gets over the program's own (its terminal's type, the user's home).
    std::vector<std::pair<std::string, std::string>> environment;
  };
  virtual ChildDescriptors SuspendForChild() = 0;
  virtual void ResumeAfterChild() = 0;
  // With a host terminal: blocks until processDescriptor (the child's pidfd) is readable or
  // the host has served some of the terminal's traffic; the caller checks the child again.
  virtual void WaitWhileChildRuns(int /*processDescriptor*/) {}
  // The node driver's calls.
  virtual void ReportNode(NodeActivity /*activity*/, const std::string& /*caller*/) {}
  virtual void AnnouncePage(const PageNotice& /*notice*/) {}
  // The node's number from the BBS's drop file, once, before the node reports what it does;
  // not called when the drop file has none (or on a local logon).
  virtual void NameNode(int /*number*/) {}
  // One event for the sysop's log (one line, no line end). The host makes control bytes
  // visible and writes it where the sysop chose; a host without a log drops it.
  virtual void SysopLog(const SysopEvent& /*event*/) {}
  // The caller hung up; the program is ending.
  virtual void ReportCallerGone() {}
  // The caller's line is a network socket and the caller is there (LineBackend::PeerAddress).
  virtual void NoteCallerAddress(const std::string& /*address*/) {}
  // The program is inside a critical section (DOS's int 2Ah): while held, the signals that
  // would end the process from outside (TERM, HUP, INT) wait; when released, those that came
  // meanwhile are acted on as they would have been.
  virtual void HoldEndSignals(bool /*hold*/) {}
  // The program is ending: draw the last screen and leave the terminal below it.
  virtual void Shutdown(const ScreenView& view) = 0;
};

}  // namespace pc
