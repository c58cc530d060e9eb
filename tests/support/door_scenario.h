// A whole door run on a fresh simulated PC: the configuration file, drop files, command line,
// start time, multitasker, a scripted caller on a COM port and scripted local keys go in; the
// exit code, what the caller received, the local screen, tones, files and virtual time come out.
//
//   DoorRun run;
//   run.config = {"GAP", "C:\\DROP", "Test BBS", "Sysop Sam", "0"};
//   run.dropFiles = {{"DOOR.SYS", DosLines(DoorSysLines())}};
//   run.linePort = 2;
//   DoorScenario s(run);
//   s.line().BytesAt(1000, "Q");
//   s.Run([] { door::GetKey(); });          // the start-up, then the body
//   EXPECT_EQ(s.exitCode(), 0);
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_host.h"
#include "support/sim_pc.h"

namespace tbtest {

constexpr const char* kConfigName = "TOLLBELL.CFG";  // in C:\, the current directory
constexpr const char* kDropDir = "DROP";             // C:\DROP holds the drop files

// Drops every colour sequence (ESC [ digits and semicolons m) from a byte stream; other
// sequences stay.
std::string WithoutColours(const std::string& bytes);

struct DoorRun {
  // Lines of C:\TOLLBELL.CFG, each ended by CR LF; not written when empty.
  std::vector<std::string> config;
  // Files in C:\DROP: name and bytes.
  std::vector<std::pair<std::string, std::string>> dropFiles;
  // The command line after the program's name.
  std::vector<std::string> args = {kConfigName};
  pc::sim::DateTime start;
  std::string multitasker = "none";  // a TOLLBELL_MULTITASKER preset
  int linePort = 0;                  // 1-4: a scripted caller on that COM port
  int lineHandle = -1;  // 0 or more: the scripted caller is attached by this handle instead
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<pc::DriveMapping> moreDrives;  // drives besides C:
};

class DoorScenario {
 public:
  explicit DoorScenario(const DoorRun& run = {});

  // Scripting before Run: local keys on the host, the caller's bytes and lines on the line.
  pc::sim::SimHost& host() { return pc_.host(); }
  pc::sim::SimLine& line() { return pc_.line(); }
  SimPc& pc() { return pc_; }

  // Runs the door's start-up (console, utility layer, door set-up, as the program entry does)
  // and then afterStartup, as the program on a fresh door. Returns the exit code.
  int Run(const std::function<void()>& afterStartup = {});
  // Runs body alone as the program on a fresh door (for example tollbell::PagerMain).
  int RunProgram(const std::function<void()>& body);

  // Results.
  int exitCode() const { return exitCode_.value_or(-1); }
  const std::string& CallerReceived() { return line().Sent(); }
  std::string Row(int row) const { return pc_.RowText(row); }       // all 80 characters
  std::string Text(int column, int row, int length) const;          // length cells from there
  uint8_t CharAt(int column, int row) const { return pc_.CharAt(column, row); }
  uint8_t AttrAt(int column, int row) const { return pc_.AttrAt(column, row); }
  int CursorColumn() const { return pc_.CursorColumn(); }
  int CursorRow() const { return pc_.CursorRow(); }
  const std::vector<pc::sim::Tone>& Tones() const { return pc_.Tones(); }
  std::string FileText(const std::string& relative) const;  // below C:\, '/' separators
  int64_t ElapsedMs() const { return pc_.ElapsedMicros() / 1000; }
  // Virtual milliseconds at which the caller received the first byte of text (-1: never).
  int64_t ReceivedAtMs(const std::string& text);
  // What the caller received without the colour sequences.
  std::string CallerText() { return WithoutColours(line().Sent()); }

 private:
  static SimPcOptions OptionsFor(const DoorRun& run);
  SimPc pc_;
  std::optional<int> exitCode_;
};

}  // namespace tbtest
