// A host serial device as the serial line, through termios: raw bytes at the speed and format
// the UART is programmed for, DTR and RTS from its modem control register, DCD and CTS from the
// device's modem lines. A device without modem lines (a pseudo-terminal, say) has carrier while
// it is open and is always clear to send.
#pragma once
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/line/line_stream.h"

namespace pc {

class DeviceLine : public StreamLine {
 public:
  // Opens the device in raw mode at 9600 bit/s, 8N1 (the UART's power-on setting); null with
  // the reason when it cannot be opened or is not a terminal device.
  static std::unique_ptr<DeviceLine> Open(const std::string& path, std::string& why);
  // The same for a device already open on a descriptor (one the program that started us
  // passed on); the descriptor becomes the line's.
  static std::unique_ptr<DeviceLine> Adopt(int fd, std::string& why);
  ~DeviceLine() override;

  void SetControlLines(bool dtr, bool rts) override;
  void SetLineFormat(uint32_t bitsPerSecond, int dataBits, char parity, int stopBits) override;
  bool SensesLinesByPolling() const override { return modemLines_; }

 protected:
  void SenseLines() override;
  bool Dcd() const override;
  bool Cts() const override;
  bool PacedByWire() const override { return true; }

 private:
  explicit DeviceLine(int fd);
  static bool SetRaw(int fd, std::string& why);

  bool modemLines_ = false;  // the device answers for its modem lines
  bool dcd_ = false, cts_ = false;
  bool restoreMode_ = false;  // an adopted device gets its own mode back
  termios savedMode_{};
};

// The termios speed nearest to a speed in bit/s; of two equally near, the faster.
speed_t NearestTermiosSpeed(uint32_t bitsPerSecond);
// Sets speed, word length, parity ('N', 'E', 'O', 'M' mark, 'S' space) and stop bits in mode.
void ApplyLineFormat(termios& mode, uint32_t bitsPerSecond, int dataBits, char parity,
                     int stopBits);

}  // namespace pc
