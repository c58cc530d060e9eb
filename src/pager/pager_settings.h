// Tollbell's settings: lines 3 and 6 to 10 of the configuration file. Line 3 is read once at
// start-up; the others are read afresh each time a page or a message needs them.
#pragma once
#include <string>

namespace tollbell {

struct PagerSettingsState {
  std::string ReturnName;  // line 3 as read at start-up: the BBS the caller goes back to
};
extern PagerSettingsState gPagerSettings;

void ReadPagerSettings();

// Line 6, read now: paging is off when its first character is N or n.
bool ReadSysopAvailable();

struct MessageSettings {
  std::string CallersLogRoot;         // line 7
  std::string SecondRecipientName;    // line 9
  std::string SecondRecipientNumber;  // line 10
};
MessageSettings ReadMessageSettings();  // read now

}  // namespace tollbell
