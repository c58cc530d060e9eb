#include "platform/host/line/charset_probe.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/host/line/line_telnet.h"

namespace pc {

namespace {

constexpr char kAskPosition[] = "\x1b[6n";
// U+00A2 (the cent sign): two bytes in UTF-8, one column on a UTF-8 screen whatever its width
// of East Asian ambiguous characters (a letter such as e acute would take two on some); a CP437
// screen shows each byte.
constexpr char kTwoByteCharacter[] = "\xc2\xa2";
// For a terminal that showed the question instead of answering: back over its four bytes.
constexpr char kRubOutQuestion[] = "\b \b\b \b\b \b\b \b";
constexpr int kLongestNumber = 4;

enum class Reading { Prefix, Complete, NotAnAnswer };

// How far text is a cursor position report, ESC [ row ; column R.
Reading ReadAnswer(const std::string& text, int& row, int& column) {
  if (text.empty() || text[0] != '\x1b') return Reading::NotAnAnswer;
  if (text.size() >= 2 && text[1] != '[') return Reading::NotAnAnswer;
  int numbers[2] = {0, 0};
  int field = 0, digits = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > kLongestNumber) return Reading::NotAnAnswer;
      numbers[field] = numbers[field] * 10 + (c - '0');
    } else if (c == ';' && field == 0 && digits > 0) {
      field = 1;
      digits = 0;
    } else if (c == 'R' && field == 1 && digits > 0 && i + 1 == text.size()) {
      row = numbers[0];
      column = numbers[1];
      return Reading::Complete;
    } else {
      return Reading::NotAnAnswer;
    }
  }
  return Reading::Prefix;
}

std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The probe's side of the line: every byte is taken, and the carrier is watched. What the probe
// says in return is sent once the line has finished handing bytes over.
struct ProbeSink : LineSink {
  CharsetProbe& probe;
  std::string reply;
  bool carrier = true;
  explicit ProbeSink(CharsetProbe& p) : probe(p) {}
  bool Receive(uint8_t byte) override {
    reply += probe.Take(byte, NowMicros());
    return true;
  }
  void ModemLines(bool dcd, bool) override { carrier = dcd; }
};

}  // namespace

int64_t CharsetProbe::AnswerWaitFor(int64_t roundTripMicros) {
  int64_t wait = kRoundTripsToWait * std::max<int64_t>(roundTripMicros, 0);
  return std::clamp(wait, kAnswerFloorMicros, kAnswerCapMicros);
}

std::string CharsetProbe::Start(int64_t now) {
  outcome_ = Outcome::Asking;
  answers_ = 0;
  askedAt_ = now;
  deadline_ = now + wait_;
  return kAskPosition;
}

void CharsetProbe::SetAnswerWait(int64_t micros) {
  wait_ = micros;
  deadline_ = askedAt_ + wait_;
}

std::string CharsetProbe::Take(uint8_t byte, int64_t now) {
  if (outcome_ != Outcome::Asking) {
    KeepAndTake(byte);
    return {};
  }
  if (answer_.empty()) {
    KeepAndTake(byte);
    return {};
  }
  answer_ += static_cast<char>(byte);
  int row = 0, column = 0;
  switch (ReadAnswer(answer_, row, column)) {
    case Reading::Prefix:
      return {};
    case Reading::Complete:
      answer_.clear();
      return Answered(row, column, now);
    case Reading::NotAnAnswer:
      answer_.pop_back();
      Keep(answer_);
      answer_.clear();
      KeepAndTake(byte);
      return {};
  }
  return {};
}

void CharsetProbe::KeepAndTake(uint8_t byte) {
  if (byte == '\x1b' && outcome_ == Outcome::Asking) {
    answer_.assign(1, '\x1b');
  } else {
    Keep(std::string(1, static_cast<char>(byte)));
  }
}

void CharsetProbe::Keep(const std::string& bytes) {
  size_t room = kKeptLimit - std::min(kKeptLimit, kept_.size());
  kept_.append(bytes, 0, std::min(room, bytes.size()));
}

std::string CharsetProbe::Answered(int row, int column, int64_t now) {
  if (++answers_ == 1) {
    std::string send;
    row_ = row;
    column_ = column;
    if (column_ >= 79) {
      // At the right margin a UTF-8 screen may hold the cursor in the last column: the
      // character is shown at the start of the line instead.
      send = "\r";
      column_ = 1;
    }
    askedAt_ = now;
    deadline_ = now + wait_;
    return send + kTwoByteCharacter + kAskPosition;
  }
  bool moved = row == row_ && column > column_;
  outcome_ = moved && column == column_ + 1 ? Outcome::Utf8 : Outcome::Cp437;
  int cells = moved ? column - column_ : 2;
  return MoveTo(row_, column_) + std::string(cells, ' ') + MoveTo(row_, column_);
}

std::string CharsetProbe::Tick(int64_t now) {
  if (outcome_ != Outcome::Asking || now < deadline_) return {};
  outcome_ = unanswered_ == Outcome::Utf8 ? Outcome::Utf8 : Outcome::Cp437;
  Keep(answer_);  // a part of an answer that never ended is the caller's
  answer_.clear();
  if (answers_ == 0) return kRubOutQuestion;
  // The first answer came, the second did not: the character took two cells, as on CP437.
  return MoveTo(row_, column_) + "  " + MoveTo(row_, column_);
}

CharsetProbe::Outcome CharsetOfTerminalName(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos) {
    return CharsetProbe::Outcome::Utf8;
  }
  // The names BBS terminals give for the PC's character set and its ANSI.
  for (const char* bbs : {"ANSI-BBS", "PC-ANSI", "ANSI", "SYNCTERM", "NETRUNNER", "CTERM"}) {
    if (upper == bbs) return CharsetProbe::Outcome::Cp437;
  }
  return CharsetProbe::Outcome::Asking;
}

namespace {

// What a telnet line has learnt of the client so far: the wait its round trip gives, and what
// its terminal type says. Nothing from any other kind of line.
void TakeWhatTheLineLearnt(const LineBackend& line, CharsetProbe& probe, bool& waitSet) {
  const auto* telnet = dynamic_cast<const TelnetLine*>(&line);
  if (telnet == nullptr) return;
  if (!waitSet && telnet->RoundTripMicros() >= 0) {
    probe.SetAnswerWait(CharsetProbe::AnswerWaitFor(telnet->RoundTripMicros()));
    waitSet = true;
  }
  probe.SetUnansweredOutcome(CharsetOfTerminalName(telnet->TerminalName()));
}

}  // namespace

bool CallerShowsUtf8(LineBackend& line, std::string& sentMeanwhile) {
  constexpr int kLongestWaitMillis = 50;  // the carrier is also looked at this often
  CharsetProbe probe;
  ProbeSink sink(probe);
  line.Attach(&sink);
  auto send = [&line](const std::string& bytes) {
    for (char c : bytes) line.Transmit(static_cast<uint8_t>(c));
    line.SendQueued();
  };
  bool waitSet = false;
  TakeWhatTheLineLearnt(line, probe, waitSet);
  send(probe.Start(NowMicros()));
  while (probe.Result() == CharsetProbe::Outcome::Asking && sink.carrier) {
    TakeWhatTheLineLearnt(line, probe, waitSet);
    int64_t left = probe.Deadline() - NowMicros();
    if (left > 0) {
      pollfd wait{line.WaitDescriptor(), POLLIN, 0};
      int millis = static_cast<int>(std::min<int64_t>(kLongestWaitMillis, (left + 999) / 1000));
      poll(&wait, wait.fd >= 0 ? 1 : 0, millis);
      line.Pump();
      TakeWhatTheLineLearnt(line, probe, waitSet);
    }
    sink.reply += probe.Tick(NowMicros());
    send(sink.reply);
    sink.reply.clear();
  }
  line.Pump();  // the last of the probe leaves now; a key typed meanwhile is kept
  sentMeanwhile = probe.Kept();
  return probe.Result() == CharsetProbe::Outcome::Utf8;
}

}  // namespace pc
