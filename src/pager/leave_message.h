// Leave Message: the caller picks a recipient and types up to five lines, which are appended to
// the BBS's callers log and to the recipient's display file.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "console/console.h"

namespace tollbell {

using MessageLines = std::array<std::string, 5>;

void LeaveMessage();

// Text as it goes into the files: the control bytes below 32 and DEL are left out, so that a
// caller cannot plant terminal sequences or forge lines in files that the BBS later shows on
// the sysop's screen. The caller's name (which a BBS may let callers choose) goes in this way.
std::string FileText(const std::string& text);
// A message line as it goes into the files: "/S" or "/s" becomes a single space, any other
// line is cleaned by FileText.
std::string FileLine(const std::string& typed);

// The seven lines for the callers log.
std::vector<std::string> CallersLogEntry(const con::ClockDate& date, const MessageLines& lines);
// The eighteen lines for the recipient's display file, with the BBS's screen codes.
std::vector<std::string> DisplayFileEntry(const con::ClockDate& date, const MessageLines& lines);

}  // namespace tollbell
