// A new pseudo-terminal as the serial line: a terminal program opens its other side (the name
// that Name() gives). A pty has no modem lines, so the carrier is up while the other side is
// open and down before anyone opens it and after it is closed again.
#pragma once
#include <memory>
#include <string>

#include "platform/host/line/line_stream.h"

namespace pc {

class PtyLine : public StreamLine {
 public:
  // A raw-mode pseudo-terminal; null with the reason when the host has none to give.
  static std::unique_ptr<PtyLine> Open(std::string& why);
  ~PtyLine() override;

  const std::string& Name() const { return name_; }
  // Blocks until the other side has been opened (the start of a run waits for its caller).
  void WaitForPeer();
  int WaitDescriptor() const override;

 protected:
  void SenseLines() override;
  void ConnectionLost() override;

 private:
  PtyLine(int master, std::string name);
  bool PeerOpen() const;
  void DrainWatch();

  std::string name_;
  int watch_ = -1;  // inotify on the other side's device: its opening ends an idle wait
};

}  // namespace pc
