// int 14h: the serial line attach service (platform/core/line_attach.h).
#include "platform/core/line_attach.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/machine/machine_internal.h"

namespace pc {

namespace {

// Callers return right after this; the success paths clear carry themselves, as it may be set on
// entry.
void Fail(Regs& regs, uint16_t error) {
  regs.ax = error;
  regs.flags |= kCarryFlag;
}

}  // namespace

// AH picks the function and DX the port, 0 for COM1 to 3 for COM4. An attach takes its kind in AL
// and the descriptor in BX.
void SerialServicesCall(Regs& regs) {
  Machine& m = TheMachine();
  if (regs.ah() == kLineQueryFunction) {
    if (regs.dx > 3) {
      Fail(regs, dos::kInvalidFunction);
      return;
    }
    regs.flags &= ~kCarryFlag;
    regs.ax = m.setup.lines[regs.dx] ? 1 : 0;
    return;
  }
  if (regs.ah() != kAttachLineFunction) return;  // the BIOS serial functions are not provided
  uint8_t kind = regs.al();
  if (regs.dx > 3 || (kind != kAttachSerialDevice && kind != kAttachTelnetSocket)) {
    Fail(regs, dos::kInvalidFunction);
    return;
  }
  regs.flags &= ~kCarryFlag;
  int index = regs.dx;
  // A line already in place wins, and the descriptor in BX is not touched.
  if (m.setup.lines[index]) {
    regs.ax = kAttachKept;
    return;
  }
  std::string why;
  std::unique_ptr<LineBackend> line;
  if (m.setup.openHandleLine) {
    line = m.setup.openHandleLine(
        kind == kAttachTelnetSocket ? HandleLineKind::TelnetSocket : HandleLineKind::SerialDevice,
        regs.bx, "COM" + std::to_string(index + 1), why);
  }
  // Also reached when the setup has no opener for handles.
  if (!line) {
    Fail(regs, dos::kInvalidHandle);
    return;
  }
  // The setup owns the line and the UART gets a bare pointer, so the line must be stored here
  // first.
  m.setup.lines[index] = std::move(line);
  m.setup.lineNames[index] =
      (kind == kAttachTelnetSocket ? "telnet-fd:" : "serial descriptor ") + std::to_string(regs.bx);
  m.uarts.Port(index).AttachLine(m.setup.lines[index].get());
  // Must follow the naming above, since it appends to that name.
  m.NoteLineAddress(size_t(index));
  // Without a console socket, a page announcement names the node by its caller's line.
  if (m.setup.nodeName == kLocalNodeName) {
    m.setup.nodeName = "COM" + std::to_string(index + 1) +
                       (kind == kAttachTelnetSocket ? " telnet-fd:" : " serial descriptor ") +
                       std::to_string(regs.bx);
  }
  // Has the line pumped at a coming entry, so bytes already waiting are picked up soon.
  m.pumpRequested = true;
  m.DueNow();
  regs.ax = 0;
}

void Machine::NoteLineAddress(size_t index) {
  std::string address = setup.lines[index] ? setup.lines[index]->PeerAddress() : "";
  if (address.empty()) return;
  setup.lineNames[index] += " from " + address;
  host.NoteCallerAddress(address);
}

}  // namespace pc
