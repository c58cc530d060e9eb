// The viewer: shows a door's console on this terminal as the door's own console renderer would
// (code page 437 glyphs, PC colours, only the cells that changed), sends the keys as BIOS key
// pairs, and shows the sysop's shell while it runs. Ctrl-] detaches; the door never sees it.
#pragma once
#include <string>

namespace attach {

constexpr char kDetachKey = 0x1D;  // Ctrl-]

// Attaches to the door at the socket until the sysop detaches or the door ends. The exit code
// for the program: 0 after a detach or the door's end, 1 when it could not attach or the
// connection broke.
int RunViewer(const std::string& socketPath);

}  // namespace attach
