// The colour (or monochrome) text adapter as programs see it beside video memory: the status
// port 0x3DA (0x3BA) and the mode-control port 0x3D8 (0x3B8).
#pragma once
#include <cstdint>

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

}  // namespace pc
