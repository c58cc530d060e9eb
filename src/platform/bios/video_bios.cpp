// The video BIOS (int 10h) over text video memory and the BIOS data area, and the adapter's
// status and mode-control ports.
#include "platform/bios/video_bios.h"

#include "platform/machine/machine_internal.h"
#include "platform/core/memory.h"
#include "platform/devices/ports.h"

namespace pc {

namespace {

constexpr uint32_t kBda = uint32_t(kBiosSegment) << 4;
constexpr int kColumns = 80, kRows = 25;
constexpr unsigned kBeepHz = 896;
constexpr int64_t kBeepMicros = 250000;

uint32_t CellAddress(const Machine& m, int column, int row) {
  return m.VideoBase() + uint32_t(row * kColumns + column) * 2;
}

void PutCell(Machine& m, int column, int row, uint8_t ch, uint8_t attr) {
  uint32_t a = CellAddress(m, column, row);
  m.SetRawB(a, ch);
  m.SetRawB(a + 1, attr);
}

void ScreenTouched(Machine& m) {
  m.VideoWritten();
  NoteActivity();
}

// Moves the rectangle's rows up (lines > 0) or down (lines < 0) and blanks the rows that come
// free in attr; lines 0 blanks the whole rectangle.
void Scroll(Machine& m, int top, int left, int bottom, int right, int lines, uint8_t attr) {
  if (right >= kColumns) right = kColumns - 1;
  if (bottom >= kRows) bottom = kRows - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines >= height || -lines >= height) lines = height;
  auto copyRow = [&](int from, int to) {
    for (int c = left; c <= right; ++c) {
      uint32_t src = CellAddress(m, c, from), dst = CellAddress(m, c, to);
      m.SetRawW(dst, m.RawW(src));
    }
  };
  auto blankRow = [&](int r) {
    for (int c = left; c <= right; ++c) PutCell(m, c, r, 0x20, attr);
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
  ScreenTouched(m);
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
  Machine& m = TheMachine();
  int column = m.RawB(kBda + kBiosCursorPos);
  int row = m.RawB(kBda + kBiosCursorPos + 1);
  switch (ch) {
    case 7:
      m.speaker.Override(kBeepHz);
      m.Delay(kBeepMicros);
      m.speaker.Update();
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
      m.SetRawB(CellAddress(m, column, row), ch);
      ScreenTouched(m);
      if (++column >= kColumns) {
        column = 0;
        ++row;
      }
  }
  if (row >= kRows) {
    uint8_t attr = m.RawB(CellAddress(m, column, kRows - 1) + 1);
    Scroll(m, 0, 0, kRows - 1, kColumns - 1, 1, attr);
    row = kRows - 1;
  }
  m.SetRawB(kBda + kBiosCursorPos, uint8_t(column));
  m.SetRawB(kBda + kBiosCursorPos + 1, uint8_t(row));
}

void VideoBiosCall(Regs& regs) {
  Machine& m = TheMachine();
  switch (regs.ah()) {
    case 0x00: {  // set mode: only the text mode of the adapter there is
      uint8_t mode = regs.al() & 0x7F;
      bool fits = m.setup.monochrome ? mode == 7 : (mode == 2 || mode == 3);
      if (!fits) return;
      m.SetRawB(kBda + kBiosVideoMode, mode);
      for (int page = 0; page < 8; ++page) m.SetRawW(CursorAddress(uint8_t(page)), 0);
      m.SetRawB(kBda + kBiosCursorShape, 7);
      m.SetRawB(kBda + kBiosCursorShape + 1, 6);
      if (!(regs.al() & 0x80)) Scroll(m, 0, 0, kRows - 1, kColumns - 1, 0, 0x07);
      return;
    }
    case 0x01:
      m.SetRawB(kBda + kBiosCursorShape, regs.cl());      // end line
      m.SetRawB(kBda + kBiosCursorShape + 1, regs.ch());  // start line
      return;
    case 0x02:
      m.SetRawB(CursorAddress(regs.bh()), regs.dl());
      m.SetRawB(CursorAddress(regs.bh()) + 1, regs.dh());
      return;
    case 0x03:
      regs.dx = m.RawW(CursorAddress(regs.bh()));  // DH row, DL column
      regs.cx = m.RawW(kBda + kBiosCursorShape);   // CH start line, CL end line
      return;
    case 0x06:
    case 0x07: {
      int lines = regs.al();
      Scroll(m, regs.ch(), regs.cl(), regs.dh(), regs.dl(), regs.ah() == 0x06 ? lines : -lines,
             regs.bh());
      return;
    }
    case 0x08: {
      int column = m.RawB(kBda + kBiosCursorPos), row = m.RawB(kBda + kBiosCursorPos + 1);
      regs.ax = m.RawW(CellAddress(m, column, row));
      return;
    }
    case 0x09:
    case 0x0A: {
      int column = m.RawB(kBda + kBiosCursorPos), row = m.RawB(kBda + kBiosCursorPos + 1);
      uint32_t a = CellAddress(m, column, row);
      uint32_t end = m.VideoBase() + kColumns * kRows * 2;
      for (uint16_t n = 0; n < regs.cx && a < end; ++n, a += 2) {
        m.SetRawB(a, regs.al());
        if (regs.ah() == 0x09) m.SetRawB(a + 1, regs.bl());
      }
      ScreenTouched(m);
      return;
    }
    case 0x0E:
      VideoTeletype(regs.al());
      return;
    case 0x0F:
      regs.set_al(m.RawB(kBda + kBiosVideoMode));
      regs.set_ah(uint8_t(m.RawW(kBda + 0x4A)));
      regs.set_bh(m.RawB(kBda + 0x62));
      return;
    default:
      return;
  }
}

}  // namespace pc
