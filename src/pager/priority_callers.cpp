/*
 * Loads the priority names and matches them against the caller's; IsPriorityCaller takes the list
 * as an argument, so it serves both fresh names and those kept in gMenu.
 */
#include "pager/priority_callers.h"

#include <vector>

#include "door/core/door_info.h"
#include "pager/pager_files.h"
#include "platform/core/program_data.h"

namespace tollbell {

MenuState gMenu;
const pc::InitialData kMenuData(gMenu);

std::array<std::string, 3> ReadPriorityNames() {
  std::vector<std::string> lines = ReadTextLines(kPriorityFile, 3);
  return {lines[0], lines[1], lines[2]};
}

bool IsPriorityCaller(const std::array<std::string, 3>& names) {
  for (const std::string& name : names) {
    if (name == door::gDoor.UserName) return true;
  }
  return false;
}

}  // namespace tollbell
