// The PC speaker: channel 2 of the 8253/8254 timer (ports 0x42, 0x43) gated by port 0x61. A tone
// sounds while bits 0 (timer gate) and 1 (speaker data) of port 0x61 are both set.
#pragma once
#include <cstdint>

#include "platform/devices/bus.h"

namespace pc {

class Speaker : public PortDevice {
 public:
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  unsigned SoundingHz() const { return sounding_; }
  // A tone of its own (the BIOS's beep) or silence, outside the program's port settings.
  void Override(unsigned hz);
  // Back to what the program's port settings say.
  void Update();

 private:
  uint32_t divisor_ = 65536;
  uint16_t loading_ = 0;
  int access_ = 3;  // 1: low byte only, 2: high byte only, 3: low then high
  bool lowNext_ = true;
  uint8_t gate_ = 0;  // port 0x61
  bool refreshToggle_ = false;
  unsigned sounding_ = 0;
};

// The installed machine's speaker.
Speaker& MachineSpeaker();

}  // namespace pc
