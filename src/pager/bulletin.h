// The sysop's bulletin: nine lines of "sysop.bul" inside the menu frame, or a banner when there
// is no bulletin.
#pragma once

namespace tollbell {

void ShowBulletin();

}  // namespace tollbell
