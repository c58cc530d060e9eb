// Copies of screen rectangles between video memory and a buffer, with the CGA snow guard.
#include "door/comm/screen_copy.h"

#include <string>

#include "console/console.h"
#include "door/comm/terminal_output.h"
#include "door/core/door_info.h"
#include "platform/core/memory.h"
#include "platform/devices/ports.h"

namespace door {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kRowBytes = kColumns * 2;
constexpr int kDoorRows = 23;
constexpr int kLastRowColumns = 78;  // the bottom right corner of the window is never reached
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kModeVideoOff = 0x25;  // 80-column text, no colour burst, blink, video off

bool Fits(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= kColumns && y2 <= kRows && x1 <= x2 && y1 <= y2;
}

// The display is blanked during the copy, from a vertical retrace on, so that a CGA shows no
// snow. The wait is bounded: a display that never reports a retrace cannot hang the door.
void SnowGuardOn() {
  if (!con::gConsole.snowCheck) return;
  for (int i = 0; i < 0x10000; ++i) {
    if (pc::PortIn(pc::kCgaStatus) & kVerticalRetrace) break;
  }
  pc::PortOut(pc::kCgaModeControl, kModeVideoOff);
}

void SnowGuardOff() {
  if (!con::gConsole.snowCheck) return;
  pc::PortOut(pc::kCgaModeControl, pc::PeekB(pc::kBiosSegment, pc::kBiosModeControl));
}

// Visits the rectangle's bytes row by row, each row's cells in order: copy(segment, offset, i)
// moves the byte at that video offset and the buffer's i-th byte.
template <typename ByteCopy>
bool CopyRectangle(int x1, int y1, int x2, int y2, ByteCopy copy) {
  if (!Fits(x1, y1, x2, y2)) return false;
  const int rows = y2 - y1 + 1;
  const int rowBytes = (x2 - x1 + 1) * 2;
  const uint16_t segment = con::gConsole.videoSegment;
  int start = (y1 - 1) * kRowBytes + (x1 - 1) * 2;
  int next = 0;
  SnowGuardOn();
  for (int row = 0; row < rows; ++row, start += kRowBytes) {
    for (int i = 0; i < rowBytes; ++i) copy(segment, static_cast<uint16_t>(start + i), next++);
  }
  SnowGuardOff();
  return true;
}

}  // namespace

bool SaveScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
  if (buffer == nullptr) return false;
  return CopyRectangle(x1, y1, x2, y2, [buffer](uint16_t segment, uint16_t offset, int i) {
    buffer[i] = pc::PeekB(segment, offset);
  });
}

bool RestoreScreenRegion(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
  if (buffer == nullptr) return false;
  return CopyRectangle(x1, y1, x2, y2, [buffer](uint16_t segment, uint16_t offset, int i) {
    pc::PokeB(segment, offset, buffer[i]);
  });
}

void ReplayScreen(const WholeScreen& copy) {
  uint8_t lastAttr = 0;
  for (int row = 1; row <= kDoorRows; ++row) {
    int columns = row == kDoorRows ? kLastRowColumns : kColumns;
    for (int column = 1; column <= columns; ++column) {
      std::size_t cell = static_cast<std::size_t>(((row - 1) * kColumns + column - 1) * 2);
      uint8_t attr = copy[cell + 1];
      // One colour sequence per change of attribute; rows wrap by themselves.
      if (gDoor.AnsiEnabled && attr != lastAttr) {
        lastAttr = attr;
        TermWrite(SgrSequence(attr));
      }
      TermWrite(std::string(1, static_cast<char>(copy[cell])));
    }
  }
}

}  // namespace door
