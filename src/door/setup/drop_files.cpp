// Readers of the drop files the BBS writes: six line-oriented text formats and PCBoard's binary
// pair. Text fields are stored as soon as they are read; PCBoard's only once both records are in.
#include "door/setup/drop_files.h"

#include <cstdint>

#include "console/console.h"
#include "console/dos_files.h"
#include "door/core/door_info.h"
#include "door/core/short_string.h"
#include "door/setup/setup_failure.h"
#include "door/setup/text_reader.h"
#include "platform/core/line_attach.h"
#include "platform/core/node_driver.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos.h"

namespace door {

namespace {

// How a drop file is named on disk and in its failure lines (prefix, PATH, suffix).
struct DropFile {
  const char* presenceName;
  const char* openName;
  const char* messageName;
  // The prefix and suffix differ between formats, as DOOR.SYS has its own wording and no closing
  // mark.
  const char* readFailurePrefix;
  const char* readFailureSuffix;
};

constexpr const char* kReadingFrom = "\xfe ERROR reading from file: ";

constexpr DropFile kDoorSys{"door.sys", "door.sys", "DOOR.SYS",
                            "\xfe ERROR: Could not read from file: ", ""};
constexpr DropFile kDorinfoDef{"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF", kReadingFrom, ""};
constexpr DropFile kCallinfoBbs{"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS", kReadingFrom, "!"};
constexpr DropFile kSfdoorsDat{"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT", kReadingFrom, "!"};
constexpr DropFile kChainTxt{"CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT", kReadingFrom, "!"};
constexpr DropFile kTribbsSys{"tribbs.sys", "TRIBBS.SYS", "TRIBBS.SYS", kReadingFrom, "!"};
constexpr DropFile kPcboardSys{"pcboard.sys", "pcboard.sys", "PCBOARD.SYS", kReadingFrom, "!"};
constexpr DropFile kDoor32Sys{"door32.sys", "door32.sys", "DOOR32.SYS", kReadingFrom, "!"};
constexpr DropFile kUsers{"USERS", "users", "USERS", kReadingFrom, "!"};

// One record is read into a buffer of this size, and the fixed offsets in ReadPcboardSys, up to
// 125, must stay below it.
constexpr uint16_t kPcboardRecordSize = 128;

// DOOR32.SYS comm types.
constexpr int32_t kCommLocal = 0, kCommSerial = 1, kCommTelnet = 2;
// The speed a caller on a socket or device counts as when the BBS writes none.
constexpr int32_t kUnstatedSpeed = 38400;
constexpr uint16_t kUsersRecordSize = 400;

std::string MessagePath() {
  // Only the text shown to the sysop is put in capitals; files are opened with DropPath as it
  // stands.
  return UpperCase(gDoor.DropPath);
}

[[noreturn]] void ReportNotFound(const DropFile& f) {
  pc::node::LogFileFailure(gDoor.UserName);
  ReportSetupFailure("\xfe ERROR: " + MessagePath() + f.messageName + " not found!");
}

[[noreturn]] void ReportOpenFailure(const DropFile& f) {
  pc::node::LogFileFailure(gDoor.UserName);
  ReportSetupFailure("\xfe ERROR opening file:  " + MessagePath() + f.messageName + "!");
}

[[noreturn]] void ReportReadFailure(const DropFile& f) {
  ReportSetupFailure(f.readFailurePrefix + MessagePath() + f.messageName + f.readFailureSuffix);
}

// A file that is there but cannot be opened because the program has no handle or descriptor
// left is no missing file: the report says what is wrong.
[[noreturn]] void ReportOutOfHandles(const DropFile& f) {
  pc::node::LogFileFailure(gDoor.UserName);
  ReportSetupFailure("\xfe ERROR: " + MessagePath() + f.messageName + ": too many open files!");
}

void RequirePresent(const DropFile& f) {
  int error = OpenForReadingError(gDoor.DropPath + f.presenceName);
  if (error == pc::dos::kTooManyOpenFiles) ReportOutOfHandles(f);
  if (error != 0) ReportNotFound(f);
}

// Presence test, then opening; either failure ends the program.
void OpenTextDropFile(TextReader& reader, const DropFile& f) {
  RequirePresent(f);
  if (TextReaderOpen(reader, gDoor.DropPath + f.openName) != 0) {
    ReportOpenFailure(f);
  }
}

void CloseTextDropFile(TextReader& reader, const DropFile& f) {
  // A file that ends before its first line end gives every field empty, which the reading rules
  // take without error; the sysop hears what is wrong with it, and the door goes on.
  if (reader.error == 0 && reader.ended && reader.lineEnds == 0) {
    std::string line = MessagePath() + f.messageName +
                       " says nothing: it ends before its first line end (an empty file, or "
                       "a Ctrl-Z before any line end)";
    pc::node::LogEvent(line);
    con::ConReportLine("tollbell: " + line);
  }
  if (TextReaderClose(reader) != 0) ReportReadFailure(f);
}

// DOOR32.SYS's handle as the messages name it.
std::string HandleName() {
  bool telnet = gDoor.HandedCommType == kCommTelnet;
  return (telnet ? "socket handle " : "serial handle ") + std::to_string(gDoor.HandedLineHandle);
}

int16_t Low16(int32_t value) {
  // Keeps the low 16 bits, so a number past 32767 wraps: 40000 becomes -25536.
  return static_cast<int16_t>(value);
}

// The port digit at the fourth character of a line; a shorter line names no port.
int16_t PortFromFourthCharacter(const std::string& line) {
  if (line.size() < 4) return 0;
  // "COM2:" gives 2 and "COM0:" gives 0. A character that is no digit also gives 0, since
  // TextToNumber turns malformed text into 0 without an error.
  return Low16(TextToNumber(line.substr(3, 1)));
}

int16_t ReadNumber16(TextReader& reader) {
  // The read passes blanks and empty lines until it meets a number, then drops the rest of that
  // line. An empty line in a number's place therefore moves the later fields down by one.
  return Low16(ReadNumberField(reader));
}

std::string BlankTrimmed(const uint8_t* bytes, std::size_t width) {
  // The fields have a fixed width and need no terminator; the width alone bounds the copy.
  std::string text(reinterpret_cast<const char*>(bytes), width);
  TrimBlanks(text);
  return text;
}

int16_t LittleEndian16(const uint8_t* bytes) {
  // The low byte comes first: 2C 01 (hex) gives 300, and FF FF gives -1.
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

int32_t CallinfoSpeed(int32_t code, int32_t current) {
  // The file holds a code instead of a speed. Code 5 gives 0, which RemoteMode takes as a local
  // logon; an unknown code leaves the speed as it was.
  switch (code) {
    case 0:
      return 2400;
    case 1:
      return 300;
    case 2:
      return 1200;
    case 3:
      return 9600;
    case 4:
      return 19200;
    case 5:
      return 0;
    default:
      return current;
  }
}

}  // namespace

int OpenForReadingError(const std::string& name) {
  if (name.empty()) return pc::dos::kFileNotFound;
  // The door only reads drop files, and a BBS often leaves them read-only for the door's user:
  // a file that opens for reading counts as there.
  con::RecordFile file;
  int error = con::RecordOpen(file, name, con::kRecordSizeDefault, con::RecordMode::ReadOnly);
  if (error == 0) con::RecordClose(file);
  return error;
}

bool CanOpenFile(const std::string& name) {
  return OpenForReadingError(name) == 0;
}

void TrimBlanks(std::string& s) {
  std::size_t first = s.find_first_not_of(' ');
  // Text of blanks alone has no first character to cut from, and substr would throw on npos.
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  std::size_t last = s.find_last_not_of(' ');
  // For "  AB " first is 2 and last is 3, so two characters are kept. Tabs are not trimmed.
  s = s.substr(first, last - first + 1);
}

void ReadDoorSys() {
  TextReader r;
  OpenTextDropFile(r, kDoorSys);
  gDoor.ComPortNumber = PortFromFourthCharacter(ReadStringField(r));
  if (gDoor.ComPortNumber != 0) {
    gDoor.BaudRate = ReadNumberField(r);
  } else {
    SkipLines(r, 1);
    gDoor.BaudRate = 0;
  }
  SkipLines(r, 1);
  gDoor.NodeNumber = ReadNumber16(r);
  SkipLines(r, 5);
  gDoor.UserName = ReadStringField(r);
  gDoor.CallerLocation = ReadStringField(r);
  gDoor.CallerPhone = ReadStringField(r);
  SkipLines(r, 2);
  gDoor.SecurityLevel = ReadNumber16(r);
  SkipLines(r, 3);
  gDoor.MinutesLeft = ReadNumber16(r);
  // The match is exact: case counts, and so does a trailing blank, because text fields are not
  // trimmed.
  gDoor.AnsiEnabled = ReadStringField(r) == "GR";
  SkipLines(r, 15);
  gDoor.UserAlias = ReadStringField(r);
  SkipLines(r, 1);
  // The flag is only ever raised here; another answer leaves the record's value as it was.
  if (ReadStringField(r) == "Y") gDoor.ErrorCorrected = true;
  CloseTextDropFile(r, kDoorSys);
}

void ReadDorinfoDef() {
  TextReader r;
  OpenTextDropFile(r, kDorinfoDef);
  SkipLines(r, 3);
  gDoor.ComPortNumber = PortFromFourthCharacter(ReadStringField(r));
  // The number ends at the first blank and the rest of the line is dropped, so "38400 BAUD,N,8,1"
  // reads as 38400.
  gDoor.BaudRate = ReadNumberField(r);
  SkipLines(r, 1);
  std::string firstName = ReadStringField(r);
  std::string lastName = ReadStringField(r);
  // Each part may hold 255 characters, so the joined name can reach 511 and is cut back to a short
  // string.
  gDoor.UserName = ShortString(firstName + " " + lastName);
  // No alias is read from this format, so the name stands in for it.
  gDoor.UserAlias = gDoor.UserName;
  gDoor.CallerLocation = ReadStringField(r);
  gDoor.AnsiEnabled = ReadStringField(r) == "1";
  gDoor.SecurityLevel = ReadNumber16(r);
  gDoor.MinutesLeft = ReadNumber16(r);
  CloseTextDropFile(r, kDorinfoDef);
}

void ReadCallinfoBbs() {
  TextReader r;
  OpenTextDropFile(r, kCallinfoBbs);
  gDoor.UserName = ReadStringField(r);
  gDoor.UserAlias = gDoor.UserName;
  // The code is read as text and then converted, so a malformed one counts as code 0, 2400, and
  // does not fail the file.
  gDoor.BaudRate = CallinfoSpeed(TextToNumber(ReadStringField(r)), gDoor.BaudRate);
  gDoor.CallerLocation = ReadStringField(r);
  gDoor.SecurityLevel = ReadNumber16(r);
  gDoor.MinutesLeft = ReadNumber16(r);
  gDoor.AnsiEnabled = ReadStringField(r) == "COLOR";
  SkipLines(r, 10);
  gDoor.CallerPhone = ReadStringField(r);
  SkipLines(r, 11);
  gDoor.ComPortNumber = PortFromFourthCharacter(ReadStringField(r));
  SkipLines(r, 3);
  // The test is reversed here: any text other than this one marks the line as error corrected.
  if (ReadStringField(r) != "Normal Connection") gDoor.ErrorCorrected = true;
  SkipLines(r, 1);
  gDoor.NodeNumber = ReadNumber16(r);
  CloseTextDropFile(r, kCallinfoBbs);
}

void ReadSfdoorsDat() {
  TextReader r;
  OpenTextDropFile(r, kSfdoorsDat);
  SkipLines(r, 1);
  gDoor.UserName = ReadStringField(r);
  gDoor.UserAlias = gDoor.UserName;
  SkipLines(r, 2);
  gDoor.BaudRate = ReadNumberField(r);
  // The port is a plain number in this format, not a COM name, so it is read whole.
  gDoor.ComPortNumber = ReadNumber16(r);
  gDoor.MinutesLeft = ReadNumber16(r);
  SkipLines(r, 2);
  gDoor.AnsiEnabled = ReadStringField(r) == "TRUE";
  gDoor.SecurityLevel = ReadNumber16(r);
  SkipLines(r, 9);
  if (ReadStringField(r) == "TRUE") gDoor.ErrorCorrected = true;
  SkipLines(r, 2);
  gDoor.NodeNumber = ReadNumber16(r);
  CloseTextDropFile(r, kSfdoorsDat);
}

// The alias comes before the name here, and the time is in seconds: "1794.00" reads as 1794 and
// becomes 29 minutes.
void ReadChainTxt() {
  TextReader r;
  OpenTextDropFile(r, kChainTxt);
  SkipLines(r, 1);
  gDoor.UserAlias = ReadStringField(r);
  gDoor.UserName = ReadStringField(r);
  // Some BBSes write the numbers of this file with a decimal fraction ("1794.00" seconds): each
  // reads as its whole part.
  SkipLines(r, 7);
  gDoor.SecurityLevel = Low16(ReadWholeNumberField(r));
  SkipLines(r, 2);
  gDoor.AnsiEnabled = ReadStringField(r) == "1";
  SkipLines(r, 1);
  // Seconds left, taken as a 16-bit signed value; the division drops the fraction.
  gDoor.MinutesLeft = static_cast<int16_t>(Low16(ReadWholeNumberField(r)) / 60);
  SkipLines(r, 3);
  gDoor.BaudRate = ReadWholeNumberField(r);
  gDoor.ComPortNumber = Low16(ReadWholeNumberField(r));
  CloseTextDropFile(r, kChainTxt);
}

void ReadTribbsSys() {
  TextReader r;
  OpenTextDropFile(r, kTribbsSys);
  SkipLines(r, 1);
  gDoor.UserName = ReadStringField(r);
  SkipLines(r, 1);
  gDoor.SecurityLevel = ReadNumber16(r);
  SkipLines(r, 1);
  gDoor.AnsiEnabled = ReadStringField(r) == "Y";
  gDoor.MinutesLeft = ReadNumber16(r);
  SkipLines(r, 3);
  gDoor.NodeNumber = ReadNumber16(r);
  // Port and speed are stored independently; a speed of 0 alone makes the caller local.
  gDoor.ComPortNumber = ReadNumber16(r);
  gDoor.BaudRate = ReadNumberField(r);
  SkipLines(r, 2);
  if (ReadStringField(r) == "Y") gDoor.ErrorCorrected = true;
  SkipLines(r, 2);
  gDoor.UserAlias = ReadStringField(r);
  CloseTextDropFile(r, kTribbsSys);
}

void ReadDoor32Sys() {
  TextReader r;
  OpenTextDropFile(r, kDoor32Sys);
  // The connection's three values wait in locals until the close has shown that the file was read
  // without error.
  int32_t commType = ReadNumberField(r);
  int32_t handle = ReadNumberField(r);
  int32_t speed = ReadNumberField(r);
  SkipLines(r, 2);  // the BBS's name and version, the user's record number
  gDoor.UserName = ReadStringField(r);
  gDoor.UserAlias = ReadStringField(r);
  gDoor.SecurityLevel = ReadNumber16(r);
  gDoor.MinutesLeft = ReadNumber16(r);
  // Any terminal number from 1 up counts as ANSI, not just 1.
  gDoor.AnsiEnabled = ReadNumberField(r) >= 1;
  gDoor.NodeNumber = ReadNumber16(r);
  CloseTextDropFile(r, kDoor32Sys);

  // The caller's line is settled by the start-up: a line already on COM1 wins over the file.
  gDoor.ComPortNumber = 1;
  // Until the start-up settles the line, RemoteMode is false and the visit counts as local.
  gDoor.BaudRate = 0;
  gDoor.LineFromDropFile = true;
  gDoor.HandedCommType = commType;
  gDoor.HandedLineHandle = handle;
  // A speed of 0 would make the caller a local logon and leave them unanswered.
  gDoor.HandedLineSpeed = speed > 0 ? speed : kUnstatedSpeed;
}

uint8_t Door32LineKind() {
  switch (gDoor.HandedCommType) {
    case kCommLocal:
      return 0;
    case kCommSerial:
      return pc::kAttachSerialDevice;
    case kCommTelnet:
      return pc::kAttachTelnetSocket;
  }
  // An unknown comm type falls out of the switch to here. The call does not return, so no value is
  // needed after it, and the exit code is the DOS error, not the usual set-up failure code.
  ReportSetupFailure("\xfe ERROR: " + MessagePath() + kDoor32Sys.messageName +
                         ": unknown comm type " + std::to_string(gDoor.HandedCommType) +
                         " (0, 1 or 2)!",
                     pc::dos::kInvalidFunction);
}

void ReportNoConnectionHanded() {
  ReportSetupFailure("\xfe ERROR: " + MessagePath() + kDoor32Sys.messageName +
                         ": the BBS passed no connection (" + HandleName() +
                         "); for a caller on standard input and output, set TOLLBELL_COM1=stdio!",
                     pc::dos::kInvalidHandle);
}

void ReportHandedLineRefused(int error) {
  // As in HandleName, any comm type other than telnet is worded as serial.
  bool telnet = gDoor.HandedCommType == kCommTelnet;
  ReportSetupFailure("\xfe ERROR: " + MessagePath() + kDoor32Sys.messageName + ": " + HandleName() +
                         " is not an open " + (telnet ? "connection" : "serial device") + "!",
                     error);
}

void ReadPcboardSys() {
  // Both files must be there before either is read, because PCBOARD.SYS only holds the number of
  // the caller's record in USERS.
  RequirePresent(kPcboardSys);
  RequirePresent(kUsers);

  // Both files are only read, so they are opened for reading alone.
  uint8_t pcb[kPcboardRecordSize];
  con::RecordFile file;
  if (con::RecordOpen(file, gDoor.DropPath + kPcboardSys.openName, kPcboardRecordSize,
                      con::RecordMode::ReadOnly) != 0) {
    ReportOpenFailure(kPcboardSys);
  }
  int readError = con::RecordRead(file, pcb);
  // The close comes before the errors are judged, so it happens after a failed read too, and the
  // same file variable can serve for USERS.
  int closeError = con::RecordClose(file);
  if (readError != 0 || closeError != 0) ReportReadFailure(kPcboardSys);

  uint8_t user[kUsersRecordSize];
  if (con::RecordOpen(file, gDoor.DropPath + kUsers.openName, kUsersRecordSize,
                      con::RecordMode::ReadOnly) != 0) {
    ReportOpenFailure(kUsers);
  }
  // Record numbers count from 1; 0 or a negative number names no record.
  int16_t recordNumber = LittleEndian16(pcb + 23);
  // Record 1 is at seek position 0. A number that names no record is given a read error, so it
  // skips the read, still closes the file and ends in the same report.
  readError = recordNumber < 1 ? pc::dos::kDiskReadError
                               : con::RecordSeek(file, static_cast<uint32_t>(recordNumber - 1));
  if (readError == 0) readError = con::RecordRead(file, user);
  closeError = con::RecordClose(file);
  if (readError != 0 || closeError != 0) ReportReadFailure(kUsers);

  // The port is one digit character: '2' gives 2 and '0' gives 0.
  gDoor.ComPortNumber = static_cast<int16_t>(pcb[125] - '0');
  gDoor.ErrorCorrected = pcb[10] == '1';
  gDoor.NodeNumber = pcb[111];
  // Five characters of text; a word such as "Local" is no number and gives 0, which is local mode.
  gDoor.BaudRate = TextToNumber(BlankTrimmed(pcb + 18, 5));
  gDoor.UserName = BlankTrimmed(pcb + 84, 25);
  gDoor.UserAlias = gDoor.UserName;
  // The location, the security level and the phone come from the USERS record; the other fields
  // come from PCBOARD.SYS.
  gDoor.CallerLocation = BlankTrimmed(user + 25, 24);
  gDoor.AnsiEnabled = pcb[11] == 'Y';
  // A single unsigned byte, so the level lies between 0 and 255.
  gDoor.SecurityLevel = user[107];
  gDoor.MinutesLeft = LittleEndian16(pcb + 109);
  gDoor.CallerPhone = BlankTrimmed(user + 61, 13);
}

}  // namespace door
