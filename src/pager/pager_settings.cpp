/*
 * Picks Tollbell's settings out of the configuration file by line number, relying on ReadTextLines
 * to return as many strings as asked for.
 */
#include "pager/pager_settings.h"

#include <vector>

#include "pager/pager_files.h"
#include "platform/core/program_data.h"

namespace tollbell {

PagerSettingsState gPagerSettings;
const pc::InitialData kPagerSettingsData(gPagerSettings);

void ReadPagerSettings() {
  gPagerSettings.ReturnName = ReadTextLines(ConfigFileName(), 3)[2];
}

bool ReadSysopAvailable() {
  std::string line6 = ReadTextLines(ConfigFileName(), 6)[5];
  return line6.empty() || (line6[0] != 'N' && line6[0] != 'n');
}

MessageSettings ReadMessageSettings() {
  std::vector<std::string> lines = ReadTextLines(ConfigFileName(), 10);
  return MessageSettings{lines[6], lines[8], lines[9]};
}

}  // namespace tollbell
