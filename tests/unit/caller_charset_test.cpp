// The caller's character set on the host side of a line: CP437 to UTF-8 and back, the line
// decorator over real stream and telnet lines, the question that finds out what the caller's
// terminal shows, and which lines ask it by default.
#include "platform/host/line/caller_charset.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/line/charset_probe.h"
#include "platform/host/line/line_factory.h"
#include "platform/host/line/line_stream.h"
#include "platform/host/line/line_telnet.h"
#include "support/line_peer.h"

namespace {

using tbtest::ReadAvailable;
using tbtest::Send;
using tbtest::SocketPair;

// The UART's side: a FIFO with a given room.
struct FifoSink : pc::LineSink {
  std::string received;
  size_t room = SIZE_MAX;
  bool dcd = false;
  bool allReceived = false;  // the line said that no more bytes are on their way
  bool Receive(uint8_t byte) override {
    if (room == 0) return false;
    --room;
    received += char(byte);
    return true;
  }
  void ModemLines(bool d, bool) override { dcd = d; }
  void ReceivedAll() override { allReceived = true; }
};

std::string Decoded(const std::string& bytes) {
  pc::Utf8ToCp437 decoder;
  std::string codes;
  for (char c : bytes) {
    int code = decoder.Take(uint8_t(c));
    if (code >= 0) codes += char(code);
  }
  return codes;
}

TEST(CallerCharset, DoorBytesForAUtf8Terminal) {
  struct Case {
    uint8_t code;
    std::string sent;
  };
  const Case cases[] = {
      {'A', "A"},          {' ', " "},          {'~', "~"},
      // the controls a PC's screen acts on pass as they are
      {0x00, std::string(1, '\0')}, {0x07, "\x07"}, {0x08, "\x08"}, {0x09, "\x09"},
      {0x0A, "\x0a"},      {0x0C, "\x0c"},      {0x0D, "\x0d"},      {0x1B, "\x1b"},
      {0x7F, "\x7f"},
      // the other codes below 0x20 are glyphs on a PC's screen
      {0x01, "\u263a"},    {0x0B, "\u2642"},    {0x0E, "\u266b"},    {0x10, "\u25ba"},
      {0x18, "\u2191"},    {0x1A, "\u2192"},
      // the frame, letters, blocks
      {0xD6, "\u2553"},    {0xD2, "\u2565"},    {0xDA, "\u250c"},    {0xBF, "\u2510"},
      {0xC4, "\u2500"},    {0x82, "\u00e9"},    {0xDB, "\u2588"},    {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(pc::Cp437ToUtf8Bytes(c.code), c.sent);
  }
}

TEST(CallerCharset, Utf8KeysAsCp437Codes) {
  struct Case {
    std::string typed, codes;
  };
  const Case cases[] = {
      {"hello\r", "hello\r"},
      {"\x1b[A\x08\x7f", "\x1b[A\x08\x7f"},     // keys' sequences and controls as they are
      {"caf\u00e9", "caf\x82"},                  // two bytes
      {"\u2553\u2565", "\xd6\xd2"},              // three bytes
      {"\u00df\u03b2\u00b5\u03bc", "\xe1\xe1\xe6\xe6"},  // sharp s, beta, micro, mu
      {"\u00a0", "\xff"},
      {"\u20ac!", "!"},                          // no euro sign in code page 437
      {"\U0001F600x", "x"},                      // four bytes, none either
      {"\u263a\u2302", ""},                      // glyphs of control codes: not keys
      {"\x80\xbf" "a", "a"},                      // stray continuation bytes
      {"\xc3" "a", "a"},                          // broken off by ASCII
      {"\xc3\xc3\xa9", "\x82"},                  // broken off by a new lead byte
      {"\xe2\x95" "\xc3\xa9", "\x82"},
      {"\xc0\xa9\xc1\xbf", ""},                  // overlong two-byte forms
      {"\xe0\x80\xa9", ""},                      // overlong three-byte form
      {"\xed\xa0\x80", ""},                      // a surrogate
      {"\xf4\x90\x80\x80", ""},                  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80\xfe\xff" "b", "b"},  // never UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Decoded(c.typed), c.codes);
  }
}

// What the door shows, typed back by the caller, is the door's code again: every glyph but the
// pictures of control codes, which are no keys.
TEST(CallerCharset, EveryTextCodeComesBackAsItself) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    std::string back = Decoded(pc::Cp437ToUtf8Bytes(uint8_t(code)));
    bool controlPicture = code < 0x20 || code == 0x7F;
    bool passesAsItIs = pc::Cp437ToUtf8Bytes(uint8_t(code)) == std::string(1, char(code));
    if (controlPicture && !passesAsItIs) {
      EXPECT_EQ(back, "");
    } else {
      EXPECT_EQ(back, std::string(1, char(code)));
    }
  }
}

// A line below that notes each call it gets.
struct NotingLine : pc::LineBackend {
  std::vector<std::string>* calls;
  explicit NotingLine(std::vector<std::string>* c) : calls(c) {}
  void Note(const std::string& call) const { calls->push_back(call); }
  void Attach(pc::LineSink*) override { Note("Attach"); }
  void Transmit(uint8_t byte) override { Note("Transmit " + std::to_string(byte)); }
  void SetControlLines(bool dtr, bool rts) override {
    Note("SetControlLines " + std::to_string(dtr) + std::to_string(rts));
  }
  void SetLineFormat(uint32_t speed, int bits, char parity, int stop) override {
    Note("SetLineFormat " + std::to_string(speed) + " " + std::to_string(bits) + parity +
         std::to_string(stop));
  }
  void Pump() override { Note("Pump"); }
  void PumpWithoutNews() override { Note("PumpWithoutNews"); }
  void PumpWhileBusy() override { Note("PumpWhileBusy"); }
  void SendQueued() override { Note("SendQueued"); }
  int WaitDescriptor() const override { return 7; }
  int WriteWaitDescriptor() const override { return 8; }
  int64_t NextEventMicros() const override { return 9; }
  bool SensesLinesByPolling() const override { return true; }
};

TEST(CharsetLine, EveryCallReachesTheLineBelow) {
  std::vector<std::string> calls;
  pc::CharsetLine line(std::make_unique<NotingLine>(&calls), false);
  FifoSink sink;
  line.Attach(&sink);
  line.Transmit(0xD6);
  line.SetControlLines(true, false);
  line.SetLineFormat(38400, 8, 'N', 1);
  line.Pump();
  line.PumpWithoutNews();
  line.PumpWhileBusy();
  line.SendQueued();
  EXPECT_EQ(calls, (std::vector<std::string>{"Attach", "Transmit 214", "SetControlLines 10",
                                             "SetLineFormat 38400 8N1", "Pump", "PumpWithoutNews",
                                             "PumpWhileBusy", "SendQueued"}));
  EXPECT_EQ(line.WaitDescriptor(), 7);
  EXPECT_EQ(line.WriteWaitDescriptor(), 8);
  EXPECT_EQ(line.NextEventMicros(), 9);
  EXPECT_TRUE(line.SensesLinesByPolling());
}

TEST(CharsetLine, Utf8OverAStreamLine) {
  SocketPair pair;
  pc::CharsetLine line(std::make_unique<pc::StreamLine>(pair.door, pair.door, true), true);
  FifoSink sink;
  line.Attach(&sink);
  EXPECT_TRUE(sink.dcd);
  for (uint8_t b : std::string("\xd6\xd2\x1b[2J\x1b[1;33mHi\x01\r\n")) line.Transmit(b);
  EXPECT_EQ(line.WriteWaitDescriptor(), pair.door) << "queued for the host";
  line.SendQueued();
  EXPECT_EQ(line.WriteWaitDescriptor(), -1);
  EXPECT_EQ(ReadAvailable(pair.peer), "\u2553\u2565\x1b[2J\x1b[1;33mHi\u263a\r\n");

  // A character split between reads, and one between pumps.
  Send(pair.peer, "a\xe2\x95");
  line.Pump();
  EXPECT_EQ(sink.received, "a");
  Send(pair.peer, "\x93\xc3");
  line.Pump();
  Send(pair.peer, "\xa9");
  line.Pump();
  EXPECT_EQ(sink.received, "a\xd6\x82");

  pair.ClosePeer();
  line.Pump();
  EXPECT_FALSE(sink.dcd);
}

TEST(CharsetLine, TelnetCommandsStayBelowTheTranslation) {
  SocketPair pair;
  pc::CharsetLine line(std::make_unique<pc::TelnetLine>(pair.door), true);
  FifoSink sink;
  line.Attach(&sink);
  ReadAvailable(pair.peer);  // the option offers
  // The door's 0xFF is a no-break space, never IAC.
  line.Transmit(0xFF);
  line.Transmit(0xDB);
  line.SendQueued();
  EXPECT_EQ(ReadAvailable(pair.peer), "\u00a0\u2588");
  // IAC NOP inside a character is taken out before the character is put together; a data
  // byte 0xFF (IAC IAC) is no UTF-8 and is dropped; the caller's CR NUL is CR.
  Send(pair.peer, std::string("\xc3\xff\xf1\xa9\xff\xffz\r\0", 9));
  line.Pump();
  EXPECT_EQ(sink.received, "\x82z\r");
}

TEST(CharsetLine, NothingIsLostWhileTheFifoIsFull) {
  SocketPair pair;
  pc::CharsetLine line(std::make_unique<pc::StreamLine>(pair.door, pair.door, true), true,
                       "k\xc3\xa9");
  FifoSink sink;
  sink.room = 1;
  line.Attach(&sink);
  EXPECT_EQ(sink.received, "k");
  EXPECT_EQ(line.WaitDescriptor(), -1) << "codes wait for the UART, not for the host";
  Send(pair.peer, "\xc3\xa8xy");
  line.Pump();
  sink.room = 2;
  line.Pump();
  EXPECT_EQ(sink.received, "k\x82\x8a");
  EXPECT_FALSE(sink.allReceived) << "x and y are still on their way";
  sink.room = 10;
  line.Pump();
  EXPECT_EQ(sink.received, "k\x82\x8axy");
  EXPECT_TRUE(sink.allReceived);
  EXPECT_EQ(line.WaitDescriptor(), pair.door);
}

TEST(CharsetLine, Cp437PassesEveryByteAsItIs) {
  SocketPair pair;
  pc::CharsetLine line(std::make_unique<pc::StreamLine>(pair.door, pair.door, true), false,
                       "\xc3\xa9");
  FifoSink sink;
  line.Attach(&sink);
  for (uint8_t b : std::string("\xd6\x01\xff")) line.Transmit(b);
  line.SendQueued();
  EXPECT_EQ(ReadAvailable(pair.peer), "\xd6\x01\xff");
  Send(pair.peer, "\x82\x01");
  line.Pump();
  EXPECT_EQ(sink.received, "\xc3\xa9\x82\x01");
}

// --- the question -------------------------------------------------------------------------

TEST(CharsetProbe, WhatTheTerminalAnswers) {
  using O = pc::CharsetProbe::Outcome;
  constexpr int64_t kSecond = 1'000'000;
  struct Step {
    int64_t at;         // microseconds after the start
    std::string bytes;  // from the caller; none: time passes
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    O outcome;
    std::string sent, kept;
  };
  const std::string ask = "\x1b[6n", cent = "\xc2\xa2";
  const Case cases[] = {
      {"a UTF-8 terminal",
       {{10, "\x1b[4;1R"}, {20, "\x1b[4;2R"}},
       O::Utf8, ask + cent + ask + "\x1b[4;1H \x1b[4;1H", ""},
      {"a CP437 terminal",
       {{10, "\x1b[4;1R"}, {20, "\x1b[4;3R"}},
       O::Cp437, ask + cent + ask + "\x1b[4;1H  \x1b[4;1H", ""},
      {"a terminal that does not move the cursor",
       {{10, "\x1b[4;9R"}, {20, "\x1b[4;9R"}},
       O::Cp437, ask + cent + ask + "\x1b[4;9H  \x1b[4;9H", ""},
      {"no answer: the question is rubbed out after a second",
       {{kSecond - 1, ""}, {kSecond, ""}},
       O::Cp437, ask + "\b \b\b \b\b \b\b \b", ""},
      {"one answer only: the character is overwritten a second after it",
       {{500'000, "\x1b[12;40R"}, {500'000 + kSecond - 1, ""}, {500'000 + kSecond, ""}},
       O::Cp437, ask + cent + ask + "\x1b[12;40H  \x1b[12;40H", ""},
      {"keys typed meanwhile are kept in order",
       {{1, "a\x1b[A"}, {2, "\x1b[4;1R"}, {3, "b\x1bx"}, {4, "\x1b[4;2R"}, {5, "c"}},
       O::Utf8, ask + cent + ask + "\x1b[4;1H \x1b[4;1H", "a\x1b[Ab\x1bxc"},
      {"at the right margin the character is shown at the line's start",
       {{10, "\x1b[7;80R"}, {20, "\x1b[7;2R"}},
       O::Utf8, ask + "\r" + cent + ask + "\x1b[7;1H \x1b[7;1H", ""},
      {"an answer cut off by the time is the caller's",
       {{10, "\x1b[4"}, {kSecond, ""}},
       O::Cp437, ask + "\b \b\b \b\b \b\b \b", "\x1b[4"},
      {"numbers too long for a screen are no answer",
       {{10, "\x1b[12345;1R"}, {kSecond, ""}},
       O::Cp437, ask + "\b \b\b \b\b \b\b \b", "\x1b[12345;1R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::CharsetProbe probe;
    std::string sent = probe.Start(0);
    for (const Step& step : c.steps) {
      if (step.bytes.empty()) sent += probe.Tick(step.at);
      for (char b : step.bytes) sent += probe.Take(uint8_t(b), step.at);
    }
    EXPECT_EQ(probe.Result(), c.outcome);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(probe.Kept(), c.kept);
  }
}

TEST(CharsetProbe, TheWaitForAnAnswerAndWhatSilenceCountsAs) {
  using O = pc::CharsetProbe::Outcome;
  const std::string ask = "\x1b[6n", rubOut = "\b \b\b \b\b \b\b \b";
  struct Case {
    const char* what;
    int64_t wait;       // set after the question; 0: left as it is
    O unanswered;       // what silence counts as
    int64_t givesUpAt;  // the first moment the probe gives up
  };
  const Case cases[] = {
      {"a second when nothing was measured", 0, O::Cp437, 1'000'000},
      {"the wait the round trip gives", 200'000, O::Cp437, 200'000},
      {"a terminal named UTF-8 that keeps silent", 200'000, O::Utf8, 200'000},
      {"an ANSI-BBS name is CP437 as silence is anyway", 300'000, O::Cp437, 300'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::CharsetProbe probe;
    std::string sent = probe.Start(0);
    if (c.wait > 0) probe.SetAnswerWait(c.wait);
    probe.SetUnansweredOutcome(c.unanswered);
    sent += probe.Tick(c.givesUpAt - 1);
    EXPECT_EQ(probe.Result(), O::Asking);
    sent += probe.Tick(c.givesUpAt);
    EXPECT_EQ(probe.Result(), c.unanswered);
    EXPECT_EQ(sent, ask + rubOut);
  }
  // The second question gets the same wait after its own start.
  pc::CharsetProbe probe;
  probe.Start(0);
  probe.SetAnswerWait(250'000);
  for (char b : std::string("\x1b[3;1R")) probe.Take(uint8_t(b), 100'000);
  probe.Tick(349'999);
  EXPECT_EQ(probe.Result(), O::Asking);
  probe.Tick(350'000);
  EXPECT_EQ(probe.Result(), O::Cp437);
}

TEST(CharsetProbe, AFewRoundTripsWithAFloorAndACap) {
  using P = pc::CharsetProbe;
  EXPECT_EQ(P::AnswerWaitFor(0), P::kAnswerFloorMicros);
  EXPECT_EQ(P::AnswerWaitFor(100), P::kAnswerFloorMicros) << "loopback";
  EXPECT_EQ(P::AnswerWaitFor(80'000), 320'000) << "a link across an ocean";
  EXPECT_EQ(P::AnswerWaitFor(400'000), 1'600'000) << "a slow link waits longer than a second";
  EXPECT_EQ(P::AnswerWaitFor(10'000'000), P::kAnswerCapMicros);
}

TEST(CharsetProbe, WhatATerminalTypeSays) {
  using O = pc::CharsetProbe::Outcome;
  const std::pair<const char*, O> names[] = {
      {"xterm-utf-8", O::Utf8}, {"UTF8", O::Utf8},      {"ANSI-BBS", O::Cp437},
      {"ansi-bbs", O::Cp437},   {"SyncTERM", O::Cp437}, {"ANSI", O::Cp437},
      {"xterm", O::Asking},     {"VT100", O::Asking},   {"", O::Asking},
      {"ANSIX", O::Asking},
  };
  for (const auto& [name, outcome] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pc::CharsetOfTerminalName(name), outcome);
  }
}

// A telnet client that answers the offers at once but whose terminal never answers the
// question: the wait is the round trip's (its floor on a socket pair), not a second.
TEST(CharsetProbe, ASilentTelnetTerminalWaitsForTheRoundTripsNotASecond) {
  const std::string kAnswers("\xff\xfd\x00\xff\xfd\x03\xff\xfd\x01\xff\xfb\x00\xff\xfb\x03", 15);
  struct Case {
    const char* what;
    std::string terminalType;  // empty: the client does not offer one
    bool utf8;
  };
  const Case cases[] = {
      {"no terminal type", "", false},
      {"a terminal type that says UTF-8", "XTERM-UTF8", true},
      {"an ANSI-BBS terminal", "ANSI-BBS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketPair pair;
    auto line = std::make_unique<pc::TelnetLine>(pair.door);
    ReadAvailable(pair.peer);  // the offers
    Send(pair.peer, kAnswers);
    if (!c.terminalType.empty()) {
      Send(pair.peer, "\xff\xfb\x18");  // WILL TTYPE
      line->Pump();
      EXPECT_EQ(ReadAvailable(pair.peer), "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0");
      Send(pair.peer, std::string("\xff\xfa\x18\x00", 4) + c.terminalType + "\xff\xf0");
    }
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<pc::LineBackend> ready =
        pc::WithCallerCharset(std::move(line), pc::CallerCharset::Auto);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, 0.19);
    EXPECT_LT(took, 0.9);
    EXPECT_EQ(ReadAvailable(pair.peer), "\x1b[6n\b \b\b \b\b \b\b \b");
    auto* charset = dynamic_cast<pc::CharsetLine*>(ready.get());
    EXPECT_EQ(charset != nullptr && charset->Utf8(), c.utf8);
  }
}

TEST(CharsetProbe, AskedOnARealLine) {
  SocketPair pair;
  pc::StreamLine line(pair.door, pair.door, true);
  // A UTF-8 terminal's two answers, and keys typed around them.
  Send(pair.peer, "k\x1b[4;1R\x1b[4;2Rz");
  std::string meanwhile;
  EXPECT_TRUE(pc::CallerShowsUtf8(line, meanwhile));
  EXPECT_EQ(meanwhile, "kz");
  EXPECT_EQ(ReadAvailable(pair.peer), "\x1b[6n\xc2\xa2\x1b[6n\x1b[4;1H \x1b[4;1H");
}

TEST(CharsetProbe, ASilentTerminalIsCp437AfterAboutASecond) {
  SocketPair pair;
  auto line = std::make_unique<pc::StreamLine>(pair.door, pair.door, true);
  Send(pair.peer, "\xc3\xa9");  // typed before anything was asked
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<pc::LineBackend> ready =
      pc::WithCallerCharset(std::move(line), pc::CallerCharset::Auto);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The question's wait, and short of a second one: the probe asked once (see below).
  constexpr double kAnswerSeconds = double(pc::CharsetProbe::kAnswerMicros) / 1e6;
  EXPECT_GE(took, 0.95 * kAnswerSeconds);
  EXPECT_LT(took, 2 * kAnswerSeconds);
  EXPECT_EQ(ReadAvailable(pair.peer), "\x1b[6n\b \b\b \b\b \b\b \b");
  FifoSink sink;
  ready->Attach(&sink);
  EXPECT_EQ(sink.received, "\xc3\xa9") << "kept, and as CP437 bytes";
  ready->Transmit(0xD6);
  ready->SendQueued();
  EXPECT_EQ(ReadAvailable(pair.peer), "\xd6");
}

// Measured against a silent terminal's wait for the answer in the same run.
TEST(CharsetProbe, ACallerWhoHangsUpEndsTheQuestion) {
  auto timeProbe = [](bool hangUp) {
    SocketPair pair;
    pc::StreamLine line(pair.door, pair.door, true);
    if (hangUp) pair.ClosePeer();
    auto start = std::chrono::steady_clock::now();
    std::string meanwhile;
    EXPECT_FALSE(pc::CallerShowsUtf8(line, meanwhile));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double silent = timeProbe(false);
  double hungUp = timeProbe(true);
  EXPECT_LT(hungUp, silent / 4) << "hung up: " << hungUp << " s, silent: " << silent << " s";
}

TEST(CallerCharset, EachKindOfLineHasItsDefaultAndTheSettingWins) {
  using K = pc::LineSetting::Kind;
  using C = pc::CallerCharset;
  const std::pair<K, C> defaults[] = {{K::Telnet, C::Auto}, {K::TelnetFd, C::Auto},
                                      {K::Fd, C::Auto},     {K::Stdio, C::Auto},
                                      {K::Pty, C::Auto},    {K::Device, C::Cp437},
                                      {K::DeviceFd, C::Cp437}};
  for (const auto& [kind, charset] : defaults) {
    SCOPED_TRACE(int(kind));
    pc::LineSetting setting;
    setting.kind = kind;
    EXPECT_EQ(pc::EffectiveCallerCharset(setting), charset);
    for (C chosen : {C::Cp437, C::Utf8, C::Auto}) {
      setting.charset = chosen;
      EXPECT_EQ(pc::EffectiveCallerCharset(setting), chosen);
    }
  }
}

}  // namespace
