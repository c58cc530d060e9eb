// A test fixture of the door's output: a caller at 2400 bit/s with ANSI on COM2 (a scripted
// line), the door's output window of rows 1 to 23 in light grey, and nothing sent yet.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/comm/serial_driver.h"
#include "door/core/door_info.h"
#include "platform/core/port_log.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace tbtest {

inline SimPcOptions WithLineOnCom2() {
  SimPcOptions o;
  o.linePort = 2;
  return o;
}

class CallerWindowTest : public ::testing::Test {
 protected:
  CallerWindowTest() : pc(WithLineOnCom2()) {}

  void SetUp() override {
    FreshDoor();
    door::gDoor.ComPortNumber = 2;
    door::ComOpen(2);
    door::ComConfigure(2400, 8, 0, 1);
    door::gDoor.BaudRate = 2400;
    door::gDoor.AnsiEnabled = true;
    con::ConWindow(1, 1, 80, 23);
    con::ConSetAttr(0x07);
    con::ConClrScr();
    pc.line().ClearSent();
  }

  const std::string& Sent() { return pc.line().Sent(); }

  std::vector<uint8_t> Screen() {
    std::vector<uint8_t> cells;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        cells.push_back(pc.CharAt(column, row));
        cells.push_back(pc.AttrAt(column, row));
      }
    }
    return cells;
  }

  // Port accesses of the UART on COM2 while body runs.
  template <typename Body>
  size_t UartAccesses(Body body) {
    pc::ClearPortLog();
    pc::SetPortLogging(true);
    body();
    pc::SetPortLogging(false);
    size_t n = 0;
    for (const pc::PortAccess& a : pc::PortLog()) n += (a.port >= 0x2F8 && a.port <= 0x2FF);
    pc::ClearPortLog();
    return n;
  }

  SimPc pc;
};

}  // namespace tbtest
