/*
 * Fills TerminfoCaps from the terminal's terminfo entry, leaving the defaults in place when
 * setupterm finds none.
 */
#include "platform/host/console/terminfo_caps.h"

#include <curses.h>
#include <term.h>

namespace pc {

TerminfoCaps ReadTerminfo(int fd) {
  TerminfoCaps caps;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK || error != 1) return caps;
  caps.found = true;
  caps.colors = tigetnum(const_cast<char*>("colors"));
  char* ss = tigetstr(const_cast<char*>("Ss"));
  // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
  caps.cursorShape = ss != nullptr && ss != reinterpret_cast<char*>(-1);
  for (const TerminfoKeyName& name : TerminfoKeyNames()) {
    char* s = tigetstr(const_cast<char*>(name.capability));
    if (s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0') {
      caps.keys.push_back(TerminalKeySequence{s, name.key});
    }
  }
  del_curterm(cur_term);
  return caps;
}

}  // namespace pc
