// The simulated outside world for tests: a virtual clock that moves only while the program
// waits or polls (a monotonic one, and a wall clock that follows it unless a test steps it), keys and line events scripted at virtual times, and everything the program
// did readable afterwards.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/host.h"
#include "platform/core/line_backend.h"

namespace pc::sim {

// The virtual clock ran past its limit: the program waited for something that never came.
struct SimTimeout {
  int64_t elapsedMicros;
};

struct Tone {
  unsigned hz;
  int64_t startMicros;  // virtual time since the start of the simulation
  int64_t endMicros;    // -1 while still sounding
};

// What the node driver told the host, at a virtual time since the start of the simulation.
struct NodeReport {
  NodeActivity activity;
  std::string caller;
  int64_t atMicros;
};
struct PageAnnouncement {
  PageNotice notice;
  int64_t atMicros;
};

struct DateTime {
  int year = 1996, month = 6, day = 15, hour = 21, minute = 5, second = 0;
};

class SimHost : public Host {
 public:
  explicit SimHost(DateTime start = {}, int64_t limitMicros = int64_t{4} * 3600 * 1000000);

  // Script: keys typed at the local keyboard at a virtual time (milliseconds since the start).
  void KeyAt(int64_t ms, KeyPair key);
  void TextAt(int64_t ms, const std::string& text);  // plain keys, one millisecond apart
  void ExtendedKeyAt(int64_t ms, uint8_t scanCode) { KeyAt(ms, KeyPair{0, scanCode}); }
  // Runs action once the virtual clock has reached ms, while the program waits (to look at the
  // screen and the line at that moment, or to change a file under the running program).
  void ActionAt(int64_t ms, std::function<void()> action);

  // The host's wall clock is stepped by deltaSeconds (back when negative) at a virtual time, as
  // NTP or a daylight-saving change would; the monotonic clock goes on as it was.
  void StepWallClockAt(int64_t ms, int64_t deltaSeconds);
  int64_t WallClockMicros() const;  // local time, with the steps made so far

  int64_t ElapsedMicros() const { return now_ - start_; }
  int Waits() const { return waits_; }  // how often the machine waited for the host
  int64_t StartMicros() const { return start_; }  // on the monotonic clock
  const std::vector<Tone>& Tones() const { return tones_; }
  const std::string& StandardErrorText() const { return stderr_; }
  int ChildRuns() const { return childRuns_; }
  const std::vector<NodeReport>& NodeReports() const { return nodeReports_; }
  const std::vector<PageAnnouncement>& PageAnnouncements() const { return pages_; }
  // The events' texts, and the events whole (with node, caller and kind).
  const std::vector<std::string>& SysopLogLines() const { return sysopLog_; }
  const std::vector<SysopEvent>& SysopEvents() const { return sysopEvents_; }
  // Each change of the end-signal hold, in order (true: held).
  const std::vector<bool>& EndSignalHolds() const { return holds_; }
  // Each child program (the sysop's shell) takes takesMs of virtual time; action, when given,
  // runs while the child has the terminal (to look at the screen then, or script the line).
  void ChildRunsFor(int64_t takesMs, std::function<void()> action = {}) {
    childMicros_ = takesMs * 1000;
    whileChild_ = std::move(action);
  }

  // Host
  int64_t NowMicros() override { return now_; }
  int64_t LocalTimeMicros() override { return WallClockMicros(); }
  uint32_t WaitForEvents(int64_t deadlineMicros, const std::vector<HostWait>& waits) override;
  void TakeKeys(std::deque<KeyPair>& keys) override;
  bool HasLocalScreen() const override { return true; }
  void Present(const ScreenView&, bool) override {}
  void SpeakerTone(unsigned hz) override;
  void StandardError(const char* text, int length) override { stderr_.append(text, length); }
  ChildDescriptors SuspendForChild() override;
  void ResumeAfterChild() override {}
  void Shutdown(const ScreenView&) override {}
  void ReportNode(NodeActivity activity, const std::string& caller) override {
    nodeReports_.push_back({activity, caller, ElapsedMicros()});
  }
  void AnnouncePage(const PageNotice& notice) override {
    pages_.push_back({notice, ElapsedMicros()});
  }
  void SysopLog(const SysopEvent& event) override {
    sysopLog_.push_back(event.text);
    sysopEvents_.push_back(event);
  }
  void NameNode(int number) override { nodeNumbers_.push_back(number); }
  const std::vector<int>& NodeNumbers() const { return nodeNumbers_; }
  void ReportCallerGone() override { callerGone_ = true; }
  bool CallerGoneReported() const { return callerGone_; }
  void HoldEndSignals(bool hold) override { holds_.push_back(hold); }

 private:
  struct ScriptedKey {
    int64_t at;
    KeyPair key;
  };
  struct WallStep {
    int64_t at;  // monotonic
    int64_t deltaMicros;
  };
  int64_t wallStart_;  // local time at the start
  int64_t start_;      // monotonic time at the start: not the wall clock's, as on a real host
  int64_t now_;
  std::vector<WallStep> wallSteps_;
  int64_t limit_;
  std::deque<ScriptedKey> keys_;  // sorted by time
  struct ScriptedAction {
    int64_t at;
    std::function<void()> action;
  };
  std::deque<ScriptedAction> actions_;  // sorted by time
  std::vector<Tone> tones_;
  std::string stderr_;
  int childRuns_ = 0;
  int waits_ = 0;
  int64_t childMicros_ = 0;
  std::function<void()> whileChild_;
  std::vector<NodeReport> nodeReports_;
  std::vector<std::string> sysopLog_;
  std::vector<int> nodeNumbers_;
  bool callerGone_ = false;
  std::vector<SysopEvent> sysopEvents_;
  std::vector<bool> holds_;
  std::vector<PageAnnouncement> pages_;
};

// A scripted serial line: bytes from the caller, carrier and CTS changes at virtual times, and a
// record of everything the door sent.
class SimLine : public LineBackend {
 public:
  explicit SimLine(SimHost& host);

  void BytesAt(int64_t ms, const std::string& bytes);
  void CarrierAt(int64_t ms, bool up);
  void CtsAt(int64_t ms, bool up);

  const std::string& Sent() const { return sent_; }  // every byte the UART transmitted
  const std::vector<int64_t>& SentTimes() const { return sentTimes_; }  // virtual micros
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  int ControlLineReports() const { return controlReports_; }  // calls of SetControlLines
  uint32_t BitsPerSecond() const { return bps_; }
  int DataBits() const { return dataBits_; }
  char Parity() const { return parity_; }
  int StopBits() const { return stopBits_; }
  void ClearSent() { sent_.clear(); sentTimes_.clear(); }
  // As a line with no real speed (telnet, a descriptor): once the UART has taken everything that
  // arrived, the line says so, and no character timeout is waited out. By default the line is
  // a wire with the UART's speed.
  void SetWithoutRealSpeed(bool on) { withoutRealSpeed_ = on; }
  // As a host line that queues what the UART sends: a byte reaches Sent() only when the machine
  // hands the queue over (before it waits, or before a child runs), never at a busy pump.
  void SetQueuesOutput(bool on) { queuesOutput_ = on; }
  // As a host line that queues output and offers the UART room for the next bytes after each
  // one it transmits (see SendRoom); implies SetQueuesOutput.
  void SetOffersRoom(bool on) {
    offersRoom_ = on;
    if (on) queuesOutput_ = true;
  }

  // LineBackend
  void Attach(LineSink* sink) override;
  void Transmit(uint8_t byte) override;
  void SetControlLines(bool dtr, bool rts) override {
    TakeRoom();
    dtr_ = dtr;
    rts_ = rts;
    ++controlReports_;
  }
  void SetLineFormat(uint32_t bps, int dataBits, char parity, int stopBits) override;
  void Pump() override;
  void PumpWhileBusy() override;
  void SendQueued() override;
  int64_t NextEventMicros() const override;

 private:
  struct Event {
    int64_t at;
    enum Kind { Bytes, Carrier, Cts } kind;
    std::string bytes;
    bool up = false;
  };
  void TakeRoom();  // what the room holds goes on the queue; the room closes

  SimHost& host_;
  LineSink* sink_ = nullptr;
  bool offersRoom_ = false;
  uint8_t room_[64] = {};
  std::deque<Event> events_;  // sorted by time
  std::string pending_;       // received bytes the FIFO had no room for yet
  bool withoutRealSpeed_ = false;
  bool queuesOutput_ = false;
  std::string queued_;  // sent by the UART, not yet handed over
  bool dcd_ = true, cts_ = true;
  bool dtr_ = false, rts_ = false;
  int controlReports_ = 0;
  uint32_t bps_ = 0;
  int dataBits_ = 0, stopBits_ = 0;
  char parity_ = 'N';
  std::string sent_;
  std::vector<int64_t> sentTimes_;
};

}  // namespace pc::sim
