// One line typed by the caller or the sysop, with echo and Backspace, under the watchdog.
#pragma once
#include <cstdint>
#include <string>

namespace door {

void InputLine(std::string& line, int16_t maxLength);

}  // namespace door
