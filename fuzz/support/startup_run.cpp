/*
 * Writes a configuration and its drop files to a fresh simulated PC, runs the start-up and the
 * pager's reads there as one program, then judges the exit code and the global door record. The
 * files must be in place before the program runs. The record is checked after it ends, whether or
 * not the start-up completed.
 */
#include "support/startup_run.h"

#include "console/console.h"
#include "console/utility.h"
#include "door/core/door_info.h"
#include "door/core/short_string.h"
#include "door/setup/setup_failure.h"
#include "door/startup/door_startup.h"
#include "pager/pager_settings.h"
#include "platform/dos/dos.h"
#include "support/fuzz_check.h"
#include "support/setup_fixtures.h"
#include "support/temp_dir.h"

namespace tbfuzz {

namespace {

void CheckShort(const std::string& field, const char* name) {
  Check(field.size() <= door::kShortStringMax, std::string(name) + " is longer than 255");
}

void CheckDoorRecord(const door::DoorInfo& d) {
  CheckShort(d.UserName, "UserName");
  CheckShort(d.FirstName, "FirstName");
  CheckShort(d.CallerLocation, "CallerLocation");
  CheckShort(d.CallerPhone, "CallerPhone");
  CheckShort(d.BbsName, "BbsName");
  CheckShort(d.SysopName, "SysopName");
  CheckShort(d.DropPath, "DropPath");
  CheckShort(d.UserAlias, "UserAlias");
  Check(d.IrqOverride >= 0 && d.IrqOverride <= 15, "IrqOverride outside 0-15");
}

}  // namespace

std::string ConfigReadingDropFilesOf(const std::string& keyword) {
  return tbtest::DosLines({keyword, std::string("C:\\") + kFuzzDropDir, "Fuzz BBS", "Sysop Sam",
                           "0", "Y", "C:\\BBS", "", "Co Sysop", "2"});
}

void RunStartupAndCheck(const std::string& config,
                        const std::vector<std::pair<std::string, std::string>>& dropFiles) {
  FuzzPc pc({"C:\\TOLLBELL.EXE", kFuzzConfigName});
  tbtest::WriteFile(pc.HostPath(kFuzzConfigName), config);
  for (const auto& [name, bytes] : dropFiles) {
    tbtest::WriteFile(pc.HostPath(std::string(kFuzzDropDir) + "/" + name), bytes);
  }
  // Stays false when the program ends inside the body, because the last statement is then never
  // reached; the exit code is judged by different rules in the two cases.
  bool completed = false;
  int code = RunWithoutRunTimeError([&] {
    con::ConInit();
    con::UtilityStartup();
    door::DoorStartup();
    tollbell::ReadPagerSettings();
    tollbell::ReadSysopAvailable();
    tollbell::ReadMessageSettings();
    completed = true;
  });
  // A start-up either completes or reports a set-up failure; every other end is a fault.
  Check(completed ? code == 0
                  : code == door::kExitSetupFailure || code == pc::dos::kInvalidFunction ||
                        code == pc::dos::kInvalidHandle,
        "start-up ended with exit code " + std::to_string(code));
  CheckDoorRecord(door::gDoor);
  // Asked only of a completed run, since an early end may come before the pager's settings are
  // read.
  if (completed) {
    Check(door::gDoor.ConfigOk, "start-up completed with the configuration marked bad");
    CheckShort(tollbell::gPagerSettings.ReturnName, "ReturnName");
  }
}

}  // namespace tbfuzz
