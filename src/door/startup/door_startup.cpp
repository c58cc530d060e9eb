// Start-up of the door: the command line, lines 1 to 5 of the configuration file, the local
// logon or the drop file, then the serial port, the start time and the first status line.
#include "door/startup/door_startup.h"

#include <string>

#include "console/console.h"
#include "door/comm/multitasker.h"
#include "door/comm/serial_driver.h"
#include "door/control/exit_handler.h"
#include "door/control/key_input.h"
#include "door/control/sysop_keys.h"
#include "door/control/status_line.h"
#include "door/core/door_info.h"
#include "door/core/short_string.h"
#include "door/core/sysop_log.h"
#include "door/setup/drop_files.h"
#include "door/setup/setup_failure.h"
#include "door/setup/text_reader.h"
#include "platform/core/node_driver.h"
#include "platform/core/program.h"
#include "platform/dos/dos.h"

namespace door {

namespace {

constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr int16_t kDataBits = 8;
constexpr int16_t kNoParity = 0;
constexpr int16_t kStopBits = 1;

struct BbsKind {
  const char* keyword;
  void (*reader)();
  bool namesNode;  // its drop file gives the node's number
  const char* dropFile;  // as the sysop's log names it
};

// Looked up in this order; the first exact match wins.
constexpr BbsKind kBbsKinds[] = {
    {"GAP", ReadDoorSys, true, "DOOR.SYS"},
    {"PCB", ReadPcboardSys, true, "PCBOARD.SYS"},
    {"SF", ReadSfdoorsDat, true, "SFDOORS.DAT"},
    {"RBBS", ReadDorinfoDef, false, "DORINFO1.DEF"},
    {"WC", ReadCallinfoBbs, true, "CALLINFO.BBS"},
    {"TRIBBS", ReadTribbsSys, true, "TRIBBS.SYS"},
    {"WWIV", ReadChainTxt, false, "CHAIN.TXT"},
    {"DOOR32", ReadDoor32Sys, true, "DOOR32.SYS"},
};

// The start event: who, for how long, on which line, from which drop file.
void LogStart() {
  std::string event = "start: level " + std::to_string(gDoor.SecurityLevel) + ", " +
                      std::to_string(gDoor.MinutesLeft) + " minutes, ";
  if (RemoteMode()) {
    std::string line = pc::node::LineName(gDoor.ComPortNumber);
    event += "remote on COM" + std::to_string(gDoor.ComPortNumber) +
             (line.empty() ? "" : " (" + line + ")") + " at " + std::to_string(gDoor.BaudRate) +
             " bit/s";
  } else {
    event += "local";
  }
  event += gSysopLog.DropFile.empty() ? ", local logon" : ", drop file " + gSysopLog.DropFile;
  LogVisitEvent(event);
}

// The configuration file's name finds no file: the host says how it names files.
void ExplainConfigName() {
  pc::node::ExplainFileNaming(pc::dos::ParamStr(1));
}

bool HasSecondArgument() {
  return pc::dos::ParamCount() >= 2;
}

void LocalLogon() {
  con::ConWriteLn("\xfe Local Logon");
  do {
    con::ConWriteStr("\xfe Please enter your name: ");
    gDoor.UserName = ShortString(con::ConReadLine(HandleLogonKey));
  } while (gDoor.UserName.empty());
}

// The caller of a drop file that says how they are connected (DOOR32.SYS). A line the
// machine's settings already put on the port carries the caller, whatever the file says, and
// its handle is not looked at. Otherwise the comm type decides: a caller at the console, or a
// connection the BBS handed over by its handle, which goes onto the port before it is opened.
void SettleHandedLine() {
  if (ComHasLine(gDoor.ComPortNumber)) {
    gDoor.BaudRate = gDoor.HandedLineSpeed;
    return;
  }
  uint8_t kind = Door32LineKind();
  if (kind == 0) return;  // at the console: local mode
  if (gDoor.HandedLineHandle < 0) ReportNoConnectionHanded();
  int error = ComAttachLine(gDoor.ComPortNumber, kind, gDoor.HandedLineHandle);
  if (error != 0) ReportHandedLineRefused(error);
  gDoor.BaudRate = gDoor.HandedLineSpeed;
}

}  // namespace

bool LocalLogonRequested() {
  return HasSecondArgument() && UpperCase(pc::dos::ParamStr(2)) == "/L";
}

std::string FirstNameOf(const std::string& userName) {
  return userName.substr(0, userName.find(' '));
}

void ReadDoorConfig(bool askLogonName) {
  if (pc::dos::ParamCount() < 1) {
    ReportSetupFailure("\xfe ERROR: Config file name not specified on command line!");
  }
  gDoor.ConfigOk = true;
  const std::string configName = pc::dos::ParamStr(1);

  TextReader reader;
  if (TextReaderOpen(reader, configName) != 0) {
    gDoor.ConfigOk = false;
    pc::node::LogFileFailure(gDoor.UserName);
    ReportSetupFailure("\xfe ERROR: Unable to open file '" + configName + "'!", ExplainConfigName);
  }
  std::string keyword = ReadStringField(reader);
  gDoor.DropPath = ReadStringField(reader);
  gDoor.BbsName = ReadStringField(reader);
  gDoor.SysopName = ReadStringField(reader);
  gDoor.LockedBaud = ReadNumberField(reader);
  // The close reports the first failed read; a failed close counts the same way.
  if (TextReaderClose(reader) != 0) {
    gDoor.ConfigOk = false;
    ReportSetupFailure("\xfe Error in configuration file '" + configName + "'!");
  }

  if (LocalLogonRequested()) {
    if (askLogonName) LocalLogon();
    return;
  }

  if (gDoor.DropPath.empty() || gDoor.DropPath.back() != '\\') {
    gDoor.DropPath = ShortString(gDoor.DropPath + "\\");
  }

  keyword = UpperCase(keyword);
  const BbsKind* kind = nullptr;
  for (const BbsKind& k : kBbsKinds) {
    if (keyword == k.keyword) {
      kind = &k;
      break;
    }
  }
  if (kind == nullptr) {
    gDoor.ConfigOk = false;
    ReportSetupFailure("\xfe Error in configuration--invalid BBS type '" + keyword + "'!");
  }
  gSysopLog.DropFile = std::string(kind->keyword) + " " + gDoor.DropPath + kind->dropFile;
  kind->reader();
  // The host may name the node's console for it.
  if (kind->namesNode) pc::node::SetNodeNumber(gDoor.NodeNumber);
  if (gDoor.LineFromDropFile) SettleHandedLine();

  if (gDoor.LockedBaud != 0) {
    con::ConWriteLn("\xfe Serial port locked at: " + std::to_string(gDoor.LockedBaud));
  }
}

void ReadIrqOverride() {
  if (!HasSecondArgument()) return;
  int32_t irq = TextToNumber(pc::dos::ParamStr(2));
  if (irq < 0 || irq > 15) ReportSetupFailure("\xfe ERROR: Invalid Nonstandard IRQ!");
  gDoor.IrqOverride = static_cast<int16_t>(irq);
}

void DoorStartup() {
  gDoor.MultitaskerKind = MultitaskerProbe();
  gDoor.ConfigOk = false;
  // The door's handler ends the chain, so the one it replaces is not kept.
  pc::SetExitProc(DoorExitHandler);
  // From here on every key wait acts on the sysop's function keys.
  SetLocalKeyReader(HandleLocalKey);

  ReadDoorConfig();
  gDoor.FirstName = FirstNameOf(gDoor.UserName);

  ReadIrqOverride();

  ComOpen(gDoor.ComPortNumber);
  ComConfigure(gDoor.LockedBaud != 0 ? gDoor.LockedBaud : gDoor.BaudRate, kDataBits, kNoParity,
               kStopBits);

  con::ClockTime now = con::ConGetTime();
  gDoor.StartHour = static_cast<uint16_t>(now.hour);
  gDoor.StartMinute = static_cast<uint16_t>(now.minute);
  gDoor.StartSecond = static_cast<uint16_t>(now.second);

  con::gConsole.snowCheck = false;
  con::ConSetAttr(kLightGreyOnBlack);
  con::ConWindow(1, 1, 80, 25);
  con::ConClrScr();
  con::ConWindow(1, 1, 80, 23);

  DrawStatusLine(true);
  LogStart();
}

}  // namespace door
