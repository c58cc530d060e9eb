// Text from a peer or from a file name, made safe to print on a terminal: nothing in it can
// move the cursor, set a title, reach the clipboard or start an escape sequence.
#pragma once
#include <string>

namespace pc {

// text (UTF-8 as far as it is valid) with every control character made visible: C0 controls as
// ^@ to ^_, DEL as ^?, and C1 controls and bytes that are not UTF-8 as \xNN per byte. Printable
// characters, UTF-8 ones included, are kept as they are.
std::string VisibleText(const std::string& text);

}  // namespace pc
