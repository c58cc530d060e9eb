/*
 * Draws one full screen and holds it until a key is pressed: nine lines of bulletin text inside
 * the frame, or a three-row banner when the text file does not exist. Either way the visit is
 * logged and the frame drawn before anything is placed in the box, and both branches end in the
 * same key wait.
 */
#include "pager/bulletin.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/utility.h"
#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/core/sysop_log.h"
#include "pager/artwork.h"
#include "pager/frame.h"
#include "pager/pager_files.h"

namespace tollbell {

namespace {

const char* const kBulletinFile = "sysop.bul";
constexpr int kBulletinLines = 9;

Logo TitleLogo() {
  const Picture& title = BulletinTitle();
  return Logo{LogoRow{22, 15, title[0]}, LogoRow{22, 12, title[1]}, LogoRow{22, 4, title[2]}};
}

}  // namespace

void ShowBulletin() {
  if (con::FileExists(kBulletinFile)) {
    door::LogVisitEvent("bulletin shown");
    std::vector<std::string> lines = ReadTextLines(kBulletinFile, kBulletinLines);
    DrawFrame(TitleLogo());
    door::TermSetColor(7, 0);
    // The text takes rows 12 to 20 (12 + 8 for the last line), so row 21 stays free for the
    // prompt; the loop counts on ReadTextLines for nine strings.
    for (int k = 0; k < kBulletinLines; ++k) {
      door::TermGotoXY(6, static_cast<int16_t>(12 + k));
      door::TermWriteLn(lines[k]);
    }
    door::TermSetColor(15, 0);
    door::TermGotoXY(30, 21);
    door::TermWriteLn("Press A Key To Continue");
  } else {
    door::LogVisitEvent("bulletin asked for, but there is none");
    DrawFrame(TitleLogo());
    const Picture& banner = NoBulletinsBanner();
    const int16_t colors[3] = {4, 12, 15};
    for (int i = 0; i < 3; ++i) {
      door::TermSetColor(colors[i], 0);
      door::TermGotoXY(10, static_cast<int16_t>(15 + i));
      door::TermWriteLn(banner[i]);
    }
  }
  door::GetKey();
}

}  // namespace tollbell
