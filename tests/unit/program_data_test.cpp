// The program's initialised data: a registered state instance goes back to its start value on
// a fresh start, and so does every module's state that a test's new door relies on.
#include "platform/core/program_data.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "door/comm/serial_driver.h"
#include "door/core/door_info.h"
#include "support/fresh_door.h"

namespace {

struct CounterState {
  int count = 7;
  std::string name = "start";
};
CounterState gCounter;
const pc::InitialData kCounterData(gCounter);

TEST(ProgramDataTest, ARegisteredInstanceGoesBackToItsStartValue) {
  gCounter.count = 99;
  gCounter.name = "changed";
  pc::ResetProgramData();
  EXPECT_EQ(gCounter.count, 7);
  EXPECT_EQ(gCounter.name, "start");
}

TEST(ProgramDataTest, AFreshDoorFindsEveryLayersStateAsTheProgramDid) {
  con::gConsole.attr = 0x4F;
  door::gDoor.UserName = "Left Over";
  door::gDoor.BaudRate = 2400;
  door::gComPort.PortOpen = true;
  door::gRxRing.WriteIndex = 12;
  tbtest::FreshDoor();
  EXPECT_EQ(con::gConsole.attr, 0x07);
  EXPECT_EQ(door::gDoor.UserName, "");
  EXPECT_EQ(door::gDoor.BaudRate, 0);
  EXPECT_FALSE(door::gComPort.PortOpen);
  EXPECT_EQ(door::gRxRing.WriteIndex, 0);
}

}  // namespace
