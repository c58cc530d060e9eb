// The colour (or monochrome) text adapter as programs see it beside video memory: the status
// port 0x3DA (0x3BA) and the mode-control port 0x3D8 (0x3B8).
#pragma once
#include <cstdint>

#include "platform/core/cpu.h"
#include "platform/devices/bus.h"

namespace pc {

class VideoAdapterPorts : public PortDevice {
 public:
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  uint8_t ModeControl() const { return modeControl_; }

 private:
  uint8_t modeControl_ = 0x29;
  bool retrace_ = false;
};

// The service routine behind int 10h.
void VideoBiosCall(Regs& regs);
// Writes one character as the video BIOS's teletype does: at the cursor, with CR, LF, BS and
// BEL, scrolling the screen at the bottom.
void VideoTeletype(uint8_t ch);

}  // namespace pc
