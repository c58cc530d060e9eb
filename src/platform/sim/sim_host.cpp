/*
 * Keeps a virtual clock that moves only in WaitForEvents and SuspendForChild. Scripted keys and
 * actions are filed under absolute monotonic times; a wait jumps to the earliest of them or to its
 * deadline, runs the actions due and leaves due keys for TakeKeys. Wall time is worked out from
 * the same clock plus the steps reached.
 */
#include "platform/sim/sim_host.h"

#include <algorithm>

#include "platform/core/clock_math.h"

namespace pc::sim {

namespace {

int64_t MicrosOf(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMicrosPerDay +
         ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * kMicrosPerSecond;
}

// The PC scan code of a plain key, so that scripted text looks as a keyboard would give it.
uint8_t ScanCodeOf(uint8_t ch) {
  static constexpr char kRows[][14] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                       "zxcvbnm,./"};
  static constexpr uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2C};
  static constexpr char kShifted[][14] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                          "ZXCVBNM<>?"};
  switch (ch) {
    case 27:
      return 0x01;
    case 8:
      return 0x0E;
    case 9:
      return 0x0F;
    case 13:
      return 0x1C;
    case ' ':
      return 0x39;
    case '\\':
    case '|':
      return 0x2B;
    default:
      break;
  }
  // Codes run on along a row: 'S' is at index 1 of the third row, so 0x1E + 1 gives 0x1F. Both
  // tables must match column by column, as the plain row alone ends the loop.
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; kRows[row][i] != '\0'; ++i) {
      if (ch == uint8_t(kRows[row][i]) || ch == uint8_t(kShifted[row][i])) {
        return uint8_t(kFirst[row] + i);
      }
    }
  }
  return 0;
}

}  // namespace

// Where the simulated monotonic clock stands at the start: far from any wall-clock time, so
// that a mix-up of the two clocks shows at once.
constexpr int64_t kMonotonicStartMicros = int64_t{12345} * kMicrosPerSecond;

SimHost::SimHost(DateTime start, int64_t limitMicros)
    : wallStart_(MicrosOf(start)),
      start_(kMonotonicStartMicros),
      now_(start_),
      limit_(limitMicros) {}

void SimHost::StepWallClockAt(int64_t ms, int64_t deltaSeconds) {
  wallSteps_.push_back(WallStep{start_ + ms * 1000, deltaSeconds * kMicrosPerSecond});
}

int64_t SimHost::WallClockMicros() const {
  int64_t wall = wallStart_ + (now_ - start_);
  for (const WallStep& step : wallSteps_) {
    // Summed afresh on each call, so steps may be scripted in any order.
    if (step.at <= now_) wall += step.deltaMicros;
  }
  return wall;
}

void SimHost::KeyAt(int64_t ms, KeyPair key) {
  int64_t at = start_ + ms * 1000;
  // upper_bound places a key after those of the same time, so equal times keep their script order.
  auto place = std::upper_bound(keys_.begin(), keys_.end(), at,
                                [](int64_t t, const ScriptedKey& k) { return t < k.at; });
  keys_.insert(place, ScriptedKey{at, key});
}

void SimHost::TextAt(int64_t ms, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t ch = uint8_t(text[i]);
    KeyAt(ms + int64_t(i), KeyPair{ch, ScanCodeOf(ch)});
  }
}

void SimHost::ActionAt(int64_t ms, std::function<void()> action) {
  int64_t at = start_ + ms * 1000;
  auto place = std::upper_bound(actions_.begin(), actions_.end(), at,
                                [](int64_t t, const ScriptedAction& a) { return t < a.at; });
  actions_.insert(place, ScriptedAction{at, std::move(action)});
}

uint32_t SimHost::WaitForEvents(int64_t deadlineMicros, const std::vector<HostWait>&) {
  ++waits_;
  int64_t target = deadlineMicros;
  if (!keys_.empty()) target = std::min(target, keys_.front().at);
  if (!actions_.empty()) target = std::min(target, actions_.front().at);
  // A target exactly at the limit is still served. As target is the earliest candidate, no
  // scripted event before the limit is lost by the throw.
  if (target > start_ + limit_) {
    now_ = std::max(now_, start_ + limit_);
    throw SimTimeout{now_ - start_};
  }
  // A deadline already past must not turn the clock back.
  now_ = std::max(now_, target);
  while (!actions_.empty() && actions_.front().at <= now_) {
    // Taken off the queue before it runs, because an action may call ActionAt and change the
    // deque; one it adds that is already due runs in this same loop.
    std::function<void()> action = std::move(actions_.front().action);
    actions_.pop_front();
    action();
  }
  return ~uint32_t{0};  // simulated lines have no descriptors
}

void SimHost::TakeKeys(std::deque<KeyPair>& keys) {
  while (!keys_.empty() && keys_.front().at <= now_) {
    keys.push_back(keys_.front().key);
    keys_.pop_front();
  }
}

Host::ChildDescriptors SimHost::SuspendForChild() {
  ++childRuns_;
  if (whileChild_) whileChild_();
  // Added after the callback, which therefore still sees the time at which the child started.
  now_ += childMicros_;
  return {};  // the child reads and writes /dev/null
}

void SimHost::SpeakerTone(unsigned hz) {
  if (!tones_.empty() && tones_.back().endMicros < 0) {
    // Repeating the sounding frequency extends the same Tone; another one, or 0, closes it first.
    if (tones_.back().hz == hz) return;
    tones_.back().endMicros = ElapsedMicros();
  }
  if (hz != 0) tones_.push_back(Tone{hz, ElapsedMicros(), -1});
}

}  // namespace pc::sim
