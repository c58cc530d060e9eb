// The viewer: shows a door's console on this terminal as the door's own console renderer would
// (code page 437 glyphs, PC colours, only the cells that changed), sends the keys as BIOS key
// pairs, and shows the sysop's shell while it runs. Ctrl-] detaches; the door never sees it.
// A terminal of 24 rows shows the door's rows 1 to 23 and one of the two status rows (Home
// flips which there, and is not sent to the door).
#pragma once
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace attach {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr char kSwitchKey = 0x10;  // Ctrl-P: to the node that pages, when the monitor offers one

// What the node monitor adds to a viewer while the sysop watches one node: its own descriptors
// in the viewer's wait, and a notice when another node needs the sysop.
class ViewerCompanion {
 public:
  virtual ~ViewerCompanion() = default;
  virtual void AddPolls(std::vector<pollfd>& polls) = 0;
  // After each wait, with the descriptors it added (in their order).
  virtual void Serve(const pollfd* polls, size_t count) = 0;
  // A page waiting elsewhere: the text of the notice (plain, safe to show), or empty. The serial
  // grows with each page that starts, so that each rings once.
  virtual std::string Notice(uint64_t& serial) const = 0;
};

struct ViewerEnd {
  int code = 0;           // for the program: 0 detached or the door ended, 1 a fault
  bool toPaging = false;  // the sysop pressed the switch key for the node that pages
  std::string message;    // what happened, one line, safe to show
};

// Attaches to the door at the socket until the sysop detaches or the door ends, and says how
// it ended on standard error. The exit code for the program: 0 after a detach or the door's end,
// 1 when it could not attach or the connection broke.
int RunViewer(const std::string& socketPath);

// The same for a socket in a directory opened and checked already, shown as shownName; the
// ending is given back rather than said. The terminal is left in the mode it was found in.
ViewerEnd ViewNode(int directoryFd, const std::string& name, const std::string& shownName,
                   ViewerCompanion* companion);

}  // namespace attach
