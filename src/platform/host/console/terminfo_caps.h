// What the terminfo entry of $TERM says about the sysop's terminal. Kept apart because the
// terminfo header defines many short macros (lines, columns, bell) that must not leak.
#pragma once
#include <vector>

#include "platform/host/console/key_decoder.h"

namespace pc {

struct TerminfoCaps {
  bool found = false;        // $TERM has an entry
  int colors = -1;           // its colour count; -1 unknown
  bool cursorShape = false;  // it takes DECSCUSR (the Ss capability)
  std::vector<TerminalKeySequence> keys;
};

// Reads the entry for the terminal on descriptor fd; nothing when there is none.
TerminfoCaps ReadTerminfo(int fd);

}  // namespace pc
