#include "platform/host/line/line_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

struct Speed {
  uint32_t bps;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

tcflag_t SizeBits(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

speed_t NearestTermiosSpeed(uint32_t bitsPerSecond) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds) {
    uint32_t distance = s.bps > bitsPerSecond ? s.bps - bitsPerSecond : bitsPerSecond - s.bps;
    uint32_t bestDistance =
        best->bps > bitsPerSecond ? best->bps - bitsPerSecond : bitsPerSecond - best->bps;
    if (distance <= bestDistance) best = &s;  // the table rises: a tie goes to the faster
  }
  return best->code;
}

std::unique_ptr<DeviceLine> DeviceLine::Open(const std::string& path, std::string& why) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  if (!SetRaw(fd, why)) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<DeviceLine>(new DeviceLine(fd));
}

std::unique_ptr<DeviceLine> DeviceLine::Adopt(int fd, std::string& why) {
  termios before{};
  bool saved = tcgetattr(fd, &before) == 0;
  if (!SetRaw(fd, why)) return nullptr;  // not ours to close
  std::unique_ptr<DeviceLine> line(new DeviceLine(fd));
  // The device goes back to the program that lent it as it came.
  line->restoreMode_ = saved;
  line->savedMode_ = before;
  return line;
}

DeviceLine::~DeviceLine() {
  if (restoreMode_) tcsetattr(ReadFd(), TCSANOW, &savedMode_);
}

bool DeviceLine::SetRaw(int fd, std::string& why) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) {
    why = std::string("not a serial device: ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&mode);
  // The door watches DCD itself; CLOCAL keeps the device usable without it. CTS holds back
  // what the device still has queued, as the door does before each byte. No HUPCL: DTR stays
  // as the door left it when the line closes, so a modem keeps the call for the BBS.
  mode.c_cflag |= CLOCAL | CREAD | CRTSCTS;
  mode.c_cflag &= ~tcflag_t(HUPCL | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  cfsetispeed(&mode, B9600);
  cfsetospeed(&mode, B9600);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    why = std::string("cannot set the line up: ") + std::strerror(errno);
    return false;
  }
  return true;
}

DeviceLine::DeviceLine(int fd) : StreamLine(fd, fd, true) {
  SenseLines();
}

void DeviceLine::SetControlLines(bool dtr, bool rts) {
  int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int lower = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (raise != 0) ioctl(ReadFd(), TIOCMBIS, &raise);
  if (lower != 0) ioctl(ReadFd(), TIOCMBIC, &lower);
}

void ApplyLineFormat(termios& mode, uint32_t bitsPerSecond, int dataBits, char parity,
                     int stopBits) {
  mode.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  mode.c_cflag |= SizeBits(dataBits);
  switch (parity) {
    case 'E':
      mode.c_cflag |= PARENB;
      break;
    case 'O':
      mode.c_cflag |= PARENB | PARODD;
      break;
    case 'M':  // stick parity: always 1
      mode.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':  // stick parity: always 0
      mode.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (stopBits == 2) mode.c_cflag |= CSTOPB;
  speed_t speed = NearestTermiosSpeed(bitsPerSecond);
  cfsetispeed(&mode, speed);
  cfsetospeed(&mode, speed);
}

void DeviceLine::SetLineFormat(uint32_t bitsPerSecond, int dataBits, char parity, int stopBits) {
  termios mode{};
  if (tcgetattr(ReadFd(), &mode) != 0) return;
  ApplyLineFormat(mode, bitsPerSecond, dataBits, parity, stopBits);
  tcsetattr(ReadFd(), TCSANOW, &mode);  // not TCSADRAIN: with CTS low it could wait for ever
}

void DeviceLine::SenseLines() {
  int lines = 0;
  modemLines_ = Connected() && ioctl(ReadFd(), TIOCMGET, &lines) == 0;
  dcd_ = (lines & TIOCM_CAR) != 0;
  cts_ = (lines & TIOCM_CTS) != 0;
}

bool DeviceLine::Dcd() const {
  return StreamLine::Dcd() && (!modemLines_ || dcd_);
}

bool DeviceLine::Cts() const {
  return StreamLine::Cts() && (!modemLines_ || cts_);
}

}  // namespace pc
