// The utility layer: file test, two-tone beep, text centred straight into video memory, the
// start time as text, and the termination box of its exit handler.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/program.h"

namespace con {

struct UtilityState {
  std::string StartTimeText;
  uint8_t SavedTextAttr = 0x07;
  pc::ExitHandler SavedExitProc = nullptr;
};
extern UtilityState gUtility;

void UtilityStartup();
bool FileExists(const std::string& name);
void Beep();
void CenterText(int row, uint8_t attr, const std::string& text);
void WriteAt(int column, int row, uint8_t attr, std::string_view text);
std::string TrimText(const std::string& text, bool squeeze);
void SetCursorShape(int kind);
std::string StartTimeTextFor(int hour, int minute);
void UtilityExitHandler();

}  // namespace con
