// Tollbell's top level: start-up order, the ANSI notice, the main menu and the way back.
#pragma once

namespace tollbell {

[[noreturn]] void PagerMain();

// For a caller whose terminal takes no ANSI: the notice, a pause, and the end of the door.
[[noreturn]] void AnsiRequiredNotice();

}  // namespace tollbell
