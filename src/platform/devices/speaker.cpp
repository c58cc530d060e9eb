#include "platform/devices/speaker.h"

#include "platform/core/host.h"
#include "platform/core/machine_access.h"
#include "platform/devices/ports.h"

namespace pc {

namespace {
// Twice the timer frequency, so that the division rounds to the nearest hertz.
constexpr uint32_t kHzScaled = 2 * 1193180;
}  // namespace

uint8_t Speaker::In(uint16_t port) {
  if (port == kSpeakerGate) {
    // Bit 4 toggles with the memory refresh; short busy waits watch it change.
    refreshToggle_ = !refreshToggle_;
    return uint8_t((gate_ & 0x0F) | (refreshToggle_ ? 0x10 : 0x00));
  }
  return 0xFF;  // counter read-back is not modelled
}

void Speaker::Out(uint16_t port, uint8_t value) {
  if (port == kPitControl) {
    if ((value & 0xC0) == 0x80 && (value & 0x30) != 0) {  // channel 2, not a latch command
      access_ = (value >> 4) & 0x03;
      lowNext_ = true;
    }
    return;
  }
  if (port == kPitChannel2) {
    bool complete = true;
    if (access_ == 1) {
      loading_ = value;
    } else if (access_ == 2) {
      loading_ = uint16_t(value << 8);
    } else if (lowNext_) {
      loading_ = value;
      lowNext_ = false;
      complete = false;
    } else {
      loading_ = uint16_t(loading_ | (value << 8));
      lowNext_ = true;
    }
    if (complete) {
      divisor_ = loading_ == 0 ? 65536 : loading_;
      Update();
    }
    return;
  }
  if (port == kSpeakerGate) {
    gate_ = value;
    Update();
  }
}

void Speaker::Update() {
  unsigned hz = (gate_ & 0x03) == 0x03 ? unsigned((kHzScaled / divisor_ + 1) / 2) : 0;
  Override(hz);
}

void Speaker::Override(unsigned hz) {
  if (hz == sounding_) return;
  sounding_ = hz;
  NoteActivity();
  MachineHost().SpeakerTone(hz);
}

}  // namespace pc
