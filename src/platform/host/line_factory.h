// Builds the wire behind one serial port from its TOLLBELL_COMn setting, on the host.
#pragma once
#include <memory>
#include <string>

#include "platform/core/line_backend.h"
#include "platform/machine/machine_config.h"

namespace pc {

// portName ("COM1") names the port in what is shown on standard error. A telnet listener
// waits here for its caller and a pty for its first opener, so the door starts with a caller
// on the line. Null with the reason when the line cannot be had (nothing attached: null, "").
std::unique_ptr<LineBackend> OpenHostLine(const LineSetting& setting, const std::string& portName,
                                          std::string& why);

}  // namespace pc
