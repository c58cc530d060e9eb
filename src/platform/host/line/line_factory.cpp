/*
 * Opens the line a setting describes and, where needed, wraps it so that a UTF-8 terminal can use
 * it. Opening comes first and may wait for the far side; only then is the character set settled,
 * because finding it out means talking to the terminal over the open line. Ownership moves along
 * by unique_ptr, so the result is either the bare line or a wrapper that owns it.
 */
#include "platform/host/line/line_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/host/line/caller_charset.h"
#include "platform/host/line/charset_probe.h"
#include "platform/host/line/line_connect.h"
#include "platform/host/line/line_device.h"
#include "platform/host/line/line_pty.h"
#include "platform/host/line/line_stream.h"
#include "platform/host/line/line_telnet.h"
#include "platform/host/line/standard_descriptors.h"

namespace pc {

bool DescriptorOpenForLine(int fd, std::string& why) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    why = "descriptor " + std::to_string(fd) + " is not open";
    return false;
  }
  // The access mode is a field to be masked and compared whole, not a set of separate bits. A
  // descriptor open in one direction only, such as one end of a pipe, is refused.
  if ((flags & O_ACCMODE) != O_RDWR) {
    why = "descriptor " + std::to_string(fd) + " is not open for reading and writing";
    return false;
  }
  return true;
}

namespace {

// A descriptor handed over by the program that started us, open for reading and writing; it
// is not passed on to the sysop's shell.
bool UsableDescriptor(int fd, std::string& why) {
  if (!DescriptorOpenForLine(fd, why)) return false;
  int fdFlags = fcntl(fd, F_GETFD);
  if (fdFlags >= 0) fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);
  return true;
}

std::unique_ptr<LineBackend> OpenLineOfKind(const LineSetting& setting,
                                            const std::string& portName, std::string& why) {
  using Kind = LineSetting::Kind;
  switch (setting.kind) {
    // Null with why left untouched: no line was asked for, as opposed to one that failed to open.
    case Kind::None:
      return nullptr;
    case Kind::Telnet: {
      int listener = ListenForCallers(setting.host, setting.port, why);
      if (listener < 0) return nullptr;
      SaySysopLine(portName + " waiting for a telnet caller on " + setting.host + ":" +
                   std::to_string(setting.port));
      int caller = AcceptCaller(listener, why);
      // Closed before the result is looked at, so the listener is released whether or not a caller
      // was accepted.
      close(listener);  // one caller per run
      if (caller < 0) return nullptr;
      return std::make_unique<TelnetLine>(caller);
    }
    case Kind::TelnetFd:
      // The check comes before the note, so a descriptor that is refused is never recorded as the
      // caller's line.
      if (!UsableDescriptor(setting.descriptor, why)) return nullptr;
      NoteCallerLineDescriptor(setting.descriptor);
      return std::make_unique<TelnetLine>(setting.descriptor);
    case Kind::Fd:
      if (!UsableDescriptor(setting.descriptor, why)) return nullptr;
      NoteCallerLineDescriptor(setting.descriptor);
      return std::make_unique<StreamLine>(setting.descriptor, setting.descriptor, true);
    case Kind::Connect: {
      int fd = ConnectToPeer(setting.host, setting.port, why);
      if (fd < 0) return nullptr;
      return std::make_unique<StreamLine>(fd, fd, true);
    }
    case Kind::Stdio:
      NoteCallerLineDescriptor(STDIN_FILENO);
      NoteCallerLineDescriptor(STDOUT_FILENO);
      return std::make_unique<StdioLine>();
    case Kind::Pty: {
      std::unique_ptr<PtyLine> pty = PtyLine::Open(why);
      if (!pty) return nullptr;
      // The name has to be announced before the wait, since the peer needs it to open the other
      // end.
      SaySysopLine(portName + " is " + pty->Name());
      pty->WaitForPeer();
      return pty;
    }
    case Kind::Device:
      return DeviceLine::Open(setting.path, why);
    case Kind::DeviceFd:
      if (!UsableDescriptor(setting.descriptor, why)) return nullptr;
      NoteCallerLineDescriptor(setting.descriptor);
      // When this fails the descriptor stays open, because it still belongs to the program that
      // lent it.
      return DeviceLine::Adopt(setting.descriptor, why);
  }
  return nullptr;
}

}  // namespace

CallerCharset EffectiveCallerCharset(const LineSetting& setting) {
  // An explicit choice wins on every kind of line, so a serial device set to Auto is asked after
  // all.
  if (setting.charset != CallerCharset::LineDefault) return setting.charset;
  // A serial device may be a modem still in its command mode, which questions would confuse;
  // on every other line the caller's terminal is there and can be asked.
  bool device =
      setting.kind == LineSetting::Kind::Device || setting.kind == LineSetting::Kind::DeviceFd;
  return device ? CallerCharset::Cp437 : CallerCharset::Auto;
}

std::unique_ptr<LineBackend> WithCallerCharset(std::unique_ptr<LineBackend> line,
                                               CallerCharset charset) {
  switch (charset) {
    case CallerCharset::LineDefault:
    case CallerCharset::Cp437:
      return line;
    case CallerCharset::Utf8:
      return std::make_unique<CharsetLine>(std::move(line), true);
    case CallerCharset::Auto: {
      std::string sentMeanwhile;
      // The probe only borrows the line, so ownership moves into the wrapper after it has
      // finished.
      bool utf8 = CallerShowsUtf8(*line, sentMeanwhile);
      if (!utf8 && sentMeanwhile.empty()) return line;  // nothing to translate, nothing to hand on
      // A CP437 caller is wrapped too if keys arrived during the probe: an A typed then is
      // delivered first, and later bytes pass unchanged.
      return std::make_unique<CharsetLine>(std::move(line), utf8, sentMeanwhile);
    }
  }
  return line;
}

std::unique_ptr<LineBackend> OpenHostLine(const LineSetting& setting, const std::string& portName,
                                          std::string& why) {
  std::unique_ptr<LineBackend> line = OpenLineOfKind(setting, portName, why);
  // A failed open must stop here, as the Auto case dereferences the line.
  if (!line) return nullptr;
  return WithCallerCharset(std::move(line), EffectiveCallerCharset(setting));
}

}  // namespace pc
