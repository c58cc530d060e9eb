/*
 * Takes a short message from the caller and hands it to storage as two differently formatted
 * entries, one for the callers log and one for the chosen recipient's display file. Control runs
 * from the recipient question through the entry box to the typed lines, which are formatted only
 * once typing is over. Both entries go to SaveEntries in a single call, and its one result decides
 * between a log line and ending the door with the error. The screen steps write inside a box that
 * must already have been drawn.
 */
#include "pager/leave_message.h"

#include <cstdint>

#include "console/utility.h"
#include "door/comm/terminal_output.h"
#include "door/control/key_input.h"
#include "door/control/line_input.h"
#include "door/core/door_info.h"
#include "pager/frame.h"
#include "pager/pager_files.h"
#include "pager/pager_settings.h"
#include "platform/core/node_driver.h"
#include "platform/core/program.h"

namespace tollbell {

namespace {

constexpr int16_t kMessageLineMax = 68;
const char* const kDisplayDirectory = "c:\\tribbs\\display\\";

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// "June 15, 1996"
std::string DateText(const con::ClockDate& date) {
  // A month outside 1 to 12 gives an empty name instead of an index past the table, so day 15 of
  // month 0 in 1996 reads " 15, 1996".
  std::string month = date.month >= 1 && date.month <= 12 ? kMonthNames[date.month - 1] : "";
  return month + " " + std::to_string(date.day) + ", " + std::to_string(date.year);
}

// The whole line must match: "/S" followed by a space or more text is an ordinary message line.
bool EndsEntry(const std::string& line) {
  return line == "/S" || line == "/s";
}

// Returns only '1' or '2', so callers can treat anything other than '1' as the second recipient.
// Other keys are ignored, and the cursor is parked again at row 22 before each wait.
char AskRecipient(const MessageSettings& settings) {
  door::TermSetColor(14, 0);
  door::TermGotoXY(21, 12);
  door::TermWriteLn("Who Do You Want To Leave The Message To?");
  door::TermSetColor(15, 0);
  door::TermGotoXY(30, 15);
  door::TermWriteLn("1 - " + door::gDoor.SysopName);
  door::TermGotoXY(30, 17);
  door::TermWriteLn("2 - " + settings.SecondRecipientName);
  for (;;) {
    door::TermGotoXY(1, 22);
    char key = static_cast<char>(door::GetKey());
    if (key == '1' || key == '2') return key;
  }
}

void DrawEntryBox() {
  const std::string blank(72, ' ');
  door::TermGotoXY(4, 12);
  door::TermWrite(blank);
  door::TermSetColor(15, 0);
  door::TermGotoXY(4, 13);
  door::TermWrite(blank);
  // Each row is 72 columns wide from column 4, like the blanks: the digit lands in column 5 and
  // typing starts in column 7. A full line of 68 characters ends in column 74, within the blanked
  // area.
  for (int k = 1; k <= 5; ++k) {
    door::TermGotoXY(4, static_cast<int16_t>(13 + k));
    door::TermWriteLn(std::string(" ") + static_cast<char>('0' + k) + std::string(70, ' '));
  }
  for (int16_t row = 19; row <= 21; ++row) {
    door::TermGotoXY(4, row);
    door::TermWrite(blank);
  }
  door::TermGotoXY(13, 12);
  door::TermWriteLn("You Have 5 Lines With 68 Chars.  /S Ends & Saves Message");
}

// The array has five entries however early the caller stops. The ending "/S" stays in its slot for
// FileLine to turn into a space, and the slots after it remain empty strings.
MessageLines TypeMessage() {
  door::TermSetColor(7, 0);
  MessageLines lines;
  door::TermSetColor(12, 0);
  for (int k = 0; k < 5; ++k) {
    door::TermGotoXY(7, static_cast<int16_t>(14 + k));
    door::InputLine(lines[k], kMessageLineMax);
    if (EndsEntry(lines[k])) break;
  }
  return lines;
}

// For the sysop's log: which file failed and why, on the DOS side and on the host's.
std::string NotSavedEvent(const SaveResult& saved) {
  std::string event = "message not saved: " + saved.path + ": error " + std::to_string(saved.error);
  if (!saved.hostDetail.empty()) event += " (" + saved.hostDetail + ")";
  if (!saved.takenBack) event += "; a part written could not be taken back";
  return event;
}

// The caller learns that the message is lost, in the box where it was typed; the door then ends
// as on any other file error.
void TellNotSaved() {
  door::TermSetColor(14, 0);
  door::TermGotoXY(13, 20);
  door::TermWriteLn("Sorry, Your Message Could Not Be Saved!");
  door::TermSetColor(7, 0);
}

}  // namespace

std::string FileText(const std::string& text) {
  std::string kept;
  // Control bytes and DEL would act on the screen of whoever reads the file.
  for (char c : text) {
    // The unsigned value keeps code page 437 letters and line characters: where char is signed, a
    // byte such as 0x84 would be negative and fail the test against 32.
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 32 && b != 0x7F) kept.push_back(c);
  }
  return kept;
}

std::string FileLine(const std::string& typed) {
  return EndsEntry(typed) ? " " : FileText(typed);
}

std::vector<std::string> CallersLogEntry(const con::ClockDate& date, const MessageLines& lines) {
  std::vector<std::string> entry;
  // This separator holds DEL bytes of its own, so FileText is applied to the name and the message
  // lines separately and not to the finished entry.
  entry.push_back("   " + Repeat("=\x7f= ", 17) + "=\x7f = ");
  entry.push_back(DateText(date) + " -=- " + FileText(door::gDoor.UserName) +
                  " Left The Following Message:");
  for (const std::string& line : lines) entry.push_back(FileLine(line));
  return entry;
}

std::vector<std::string> DisplayFileEntry(const con::ClockDate& date, const MessageLines& lines) {
  const std::string separator = "  @X04" + Repeat("=\x7f=-", 17) + "=\x7f=" + "@X0C ";
  std::vector<std::string> entry = {"@CLS@", "", "", "", "", separator};
  entry.push_back("   @X0F" + DateText(date) + " -=-" + con::gUtility.StartTimeText + " -=- " +
                  FileText(door::gDoor.UserName) + " Said:@X0C ");
  entry.push_back("");
  for (const std::string& line : lines) entry.push_back("   " + FileLine(line));
  entry.push_back(separator);
  entry.push_back("");
  entry.push_back("");
  entry.push_back(std::string(26, ' ') + "@X0F@PAUSE@");
  entry.push_back("@CLS@");
  return entry;
}

void LeaveMessage() {
  BlankBoxInterior();
  MessageSettings settings = ReadMessageSettings();
  char recipient = AskRecipient(settings);
  DrawEntryBox();
  MessageLines lines = TypeMessage();

  // The date is taken once, after typing ends, so both entries carry the same day even around
  // midnight.
  con::ClockDate date = con::ConGetDate();
  // The number becomes the display file's name: recipient '1' gives "1.bbs" in the display
  // directory, while the second recipient's number comes from the settings.
  std::string number = recipient == '1' ? "1" : settings.SecondRecipientNumber;
  SaveResult saved =
      SaveEntries({{settings.CallersLogRoot + "\\nwork\\callers.log", CallersLogEntry(date, lines)},
                   {kDisplayDirectory + number + ".bbs", DisplayFileEntry(date, lines)}});
  std::string recipientName =
      recipient == '1' ? door::gDoor.SysopName : settings.SecondRecipientName;
  // The order matters: the sysop's log and the caller are told first, because RunError ends the
  // door.
  if (saved.error != 0) {
    pc::node::LogEvent(NotSavedEvent(saved));
    TellNotSaved();
    pc::RunError(saved.error);
  }
  pc::node::LogEvent("message saved for recipient " + std::string(1, recipient) + " (" +
                     FileText(recipientName) + "), " + std::to_string(saved.bytes) + " bytes");
}

}  // namespace tollbell
