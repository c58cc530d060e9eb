// The video BIOS (int 10h) over text video memory and the BIOS data area, and the adapter's
// status and mode-control ports.
#include "platform/bios/video_bios.h"

#include "platform/core/machine_access.h"
#include "platform/devices/speaker.h"
#include "platform/core/memory.h"
#include "platform/devices/ports.h"

namespace pc {

namespace {

constexpr uint32_t kBda = kBiosDataAddress;
constexpr int kColumns = 80, kRows = 25;
constexpr unsigned kBeepHz = 896;
constexpr int64_t kBeepMicros = 250000;

uint32_t CellAddress(int column, int row) {
  return VideoBase() + uint32_t(row * kColumns + column) * 2;
}

void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  uint32_t a = CellAddress(column, row);
  SetRawB(a, ch);
  SetRawB(a + 1, attr);
}

void ScreenTouched() {
  VideoWritten();
  NoteActivity();
}

// Moves the rectangle's rows up (lines > 0) or down (lines < 0) and blanks the rows that come
// free in attr; lines 0 blanks the whole rectangle.
void Scroll(int top, int left, int bottom, int right, int lines, uint8_t attr) {
  if (right >= kColumns) right = kColumns - 1;
  if (bottom >= kRows) bottom = kRows - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines >= height || -lines >= height) lines = height;
  auto copyRow = [&](int from, int to) {
    for (int c = left; c <= right; ++c) {
      uint32_t src = CellAddress(c, from), dst = CellAddress(c, to);
      SetRawW(dst, RawW(src));
    }
  };
  auto blankRow = [&](int r) {
    for (int c = left; c <= right; ++c) PutCell(c, r, 0x20, attr);
  };
  if (lines == height) {
    for (int r = top; r <= bottom; ++r) blankRow(r);
  } else if (lines > 0) {
    for (int r = top; r + lines <= bottom; ++r) copyRow(r + lines, r);
    for (int r = bottom - lines + 1; r <= bottom; ++r) blankRow(r);
  } else {
    int down = -lines;
    for (int r = bottom; r - down >= top; --r) copyRow(r - down, r);
    for (int r = top; r < top + down; ++r) blankRow(r);
  }
  ScreenTouched();
}

uint32_t CursorAddress(uint8_t page) {
  return kBda + kBiosCursorPos + 2u * (page & 7);
}

}  // namespace

uint8_t VideoAdapterPorts::In(uint16_t port) {
  if (port == kCgaStatus || port == 0x3BA) {
    NotePoll();
    // Alternates between retrace (bit 3, with bit 0 display-enable) and display, so that
    // waiting for either state ends.
    retrace_ = !retrace_;
    return retrace_ ? 0x09 : 0x00;
  }
  return 0xFF;  // the mode-control register cannot be read back
}

void VideoAdapterPorts::Out(uint16_t port, uint8_t value) {
  if (port == kCgaModeControl || port == 0x3B8) modeControl_ = value;
}

void VideoTeletype(uint8_t ch) {
  int column = RawB(kBda + kBiosCursorPos);
  int row = RawB(kBda + kBiosCursorPos + 1);
  switch (ch) {
    case 7:
      MachineSpeaker().Override(kBeepHz);
      MachineDelay(kBeepMicros);
      MachineSpeaker().Update();
      return;
    case 8:
      if (column > 0) --column;
      break;
    case 10:
      ++row;
      break;
    case 13:
      column = 0;
      break;
    default:
      SetRawB(CellAddress(column, row), ch);
      ScreenTouched();
      if (++column >= kColumns) {
        column = 0;
        ++row;
      }
  }
  if (row >= kRows) {
    uint8_t attr = RawB(CellAddress(column, kRows - 1) + 1);
    Scroll(0, 0, kRows - 1, kColumns - 1, 1, attr);
    row = kRows - 1;
  }
  SetRawB(kBda + kBiosCursorPos, uint8_t(column));
  SetRawB(kBda + kBiosCursorPos + 1, uint8_t(row));
}

namespace {

// Every call but setting the cursor (out of line, so that the register saves its cases need
// are not made for that one).
[[gnu::noinline]] void OtherVideoCall(Regs& regs) {
  switch (regs.ah()) {
    case 0x00: {  // set mode: only the text mode of the adapter there is
      uint8_t mode = regs.al() & 0x7F;
      bool fits = MachineSetupInfo().monochrome ? mode == 7 : (mode == 2 || mode == 3);
      if (!fits) return;
      SetRawB(kBda + kBiosVideoMode, mode);
      for (int page = 0; page < 8; ++page) SetRawW(CursorAddress(uint8_t(page)), 0);
      SetRawB(kBda + kBiosCursorShape, 7);
      SetRawB(kBda + kBiosCursorShape + 1, 6);
      if (!(regs.al() & 0x80)) Scroll(0, 0, kRows - 1, kColumns - 1, 0, 0x07);
      return;
    }
    case 0x01:
      SetRawB(kBda + kBiosCursorShape, regs.cl());      // end line
      SetRawB(kBda + kBiosCursorShape + 1, regs.ch());  // start line
      return;
    case 0x03:
      regs.dx = RawW(CursorAddress(regs.bh()));  // DH row, DL column
      regs.cx = RawW(kBda + kBiosCursorShape);   // CH start line, CL end line
      return;
    case 0x06:
    case 0x07: {
      int lines = regs.al();
      Scroll(regs.ch(), regs.cl(), regs.dh(), regs.dl(), regs.ah() == 0x06 ? lines : -lines,
             regs.bh());
      return;
    }
    case 0x08: {
      int column = RawB(kBda + kBiosCursorPos), row = RawB(kBda + kBiosCursorPos + 1);
      regs.ax = RawW(CellAddress(column, row));
      return;
    }
    case 0x09:
    case 0x0A: {
      int column = RawB(kBda + kBiosCursorPos), row = RawB(kBda + kBiosCursorPos + 1);
      uint32_t a = CellAddress(column, row);
      uint32_t end = VideoBase() + kColumns * kRows * 2;
      for (uint16_t n = 0; n < regs.cx && a < end; ++n, a += 2) {
        SetRawB(a, regs.al());
        if (regs.ah() == 0x09) SetRawB(a + 1, regs.bl());
      }
      ScreenTouched();
      return;
    }
    case 0x0E:
      VideoTeletype(regs.al());
      return;
    case 0x0F:
      regs.set_al(RawB(kBda + kBiosVideoMode));
      regs.set_ah(uint8_t(RawW(kBda + kBiosVideoColumns)));
      regs.set_bh(RawB(kBda + kBiosActivePage));
      return;
    default:
      return;
  }
}

}  // namespace

void VideoBiosCall(Regs& regs) {
  // Setting the cursor, which the program does for every text it writes: a test and a store.
  if (regs.ah() == 0x02) {
    SetRawW(CursorAddress(regs.bh()), regs.dx);  // DL column, DH row
    return;
  }
  OtherVideoCall(regs);
}

}  // namespace pc
