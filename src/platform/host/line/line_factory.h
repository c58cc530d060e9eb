// Builds the wire behind one serial port from its TOLLBELL_COMn setting, on the host.
#pragma once
#include <memory>
#include <string>

#include "platform/core/line_backend.h"
#include "platform/machine/machine_config.h"

namespace pc {

// What the caller's terminal is taken to show on a line: the setting, or the default of its kind.
CallerCharset EffectiveCallerCharset(const LineSetting& setting);

// The line as the caller's terminal needs it: as it is for CP437, translated for UTF-8, and for
// Auto translated or not as the terminal answers (it is asked here, before the door's first
// byte, and may take about a second when it does not answer).
std::unique_ptr<LineBackend> WithCallerCharset(std::unique_ptr<LineBackend> line,
                                               CallerCharset charset);

// Whether a descriptor handed over by the program that started us is open for reading and
// writing, as a line needs it; false and why not. It is only looked at.
bool DescriptorOpenForLine(int fd, std::string& why);

// The line of a setting, in the caller's character set (WithCallerCharset).
// portName ("COM1") names the port in what is shown on standard error. A telnet listener
// waits here for its caller and a pty for its first opener, so the door starts with a caller
// on the line. Null with the reason when the line cannot be had (nothing attached: null, "").
std::unique_ptr<LineBackend> OpenHostLine(const LineSetting& setting, const std::string& portName,
                                          std::string& why);

}  // namespace pc
