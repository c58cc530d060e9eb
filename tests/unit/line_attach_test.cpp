// The serial line attach service of int 14h: a handle named once the program runs plugs a line
// into a port that has none; a port that has one keeps it; anything else is refused with carry.
// A program can ask whether a port has a line before it looks at a handle at all.
#include "platform/core/line_attach.h"

#include <gtest/gtest.h>

#include "platform/core/cpu.h"
#include "platform/core/machine_access.h"
#include "platform/devices/ports.h"
#include "platform/devices/uart_registers.h"
#include "platform/dos/dos.h"
#include "support/sim_pc.h"

namespace {

constexpr int kHandle = 7;

pc::Regs Attach(uint8_t kind, uint16_t handle, uint16_t port) {
  pc::Regs regs;
  regs.set_ah(pc::kAttachLineFunction);
  regs.set_al(kind);
  regs.bx = handle;
  regs.dx = port;
  pc::Intr(pc::kSerialServicesInterrupt, regs);
  return regs;
}

pc::Regs Query(uint16_t port) {
  pc::Regs regs;
  regs.set_ah(pc::kLineQueryFunction);
  regs.dx = port;
  regs.flags |= pc::kCarryFlag;  // the call must clear it
  pc::Intr(pc::kSerialServicesInterrupt, regs);
  return regs;
}

tbtest::SimPcOptions WithHandleLine() {
  tbtest::SimPcOptions options;
  options.lineHandle = kHandle;
  return options;
}

using namespace pc::uart;
constexpr uint16_t kCom1 = kComBase[0], kCom2 = kComBase[1];
constexpr uint16_t kMsr = kCom1 + kModemStatus, kMcr = kCom1 + kModemControl,
                   kLcr = kCom1 + kLineControl;

TEST(LineAttach, AHandleBecomesThePortsLineAsACableWould) {
  tbtest::SimPc pc(WithHandleLine());
  // Programmed before the line is there: the line gets the format and control lines on attach.
  pc::PortOut(kLcr, kLcrDlab);
  pc::PortOut(kCom1 + kData, 12);  // divisor 12: 9600 bit/s
  pc::PortOut(kCom1 + kIntEnable, 0);
  pc::PortOut(kLcr, 0x03);  // 8 data bits
  // Looked at before it is opened: no line, no carrier. (Opened without a line, a look at the
  // modem lines would stop the program.)
  EXPECT_EQ(pc::PortIn(kMsr) & (kMsrDcd | kMsrDsr), 0) << "no line, no carrier";
  pc::PortOut(kMcr, kMcrDtr | kMcrRts | kMcrOut2);

  pc::Regs regs = Attach(pc::kAttachTelnetSocket, kHandle, 0);
  EXPECT_FALSE(regs.flags & pc::kCarryFlag);
  EXPECT_EQ(regs.ax, 0);
  uint8_t msr = pc::PortIn(kMsr);
  EXPECT_EQ(msr & (kMsrDcd | kMsrDsr), kMsrDcd | kMsrDsr);
  EXPECT_TRUE(msr & kMsrDeltaDcd) << "the carrier came up";
  EXPECT_EQ(pc.line().BitsPerSecond(), 9600u);
  EXPECT_EQ(pc.line().DataBits(), 8);
  EXPECT_TRUE(pc.line().Dtr());

  pc::PortOut(kCom1, 'x');
  EXPECT_EQ(pc.line().Sent(), "x");
  EXPECT_EQ(pc::MachineSetupInfo().nodeName, "COM1 telnet-fd:7") << "pages name the caller's line";
}

TEST(LineAttach, APortThatHasALineKeepsIt) {
  tbtest::SimPcOptions options;
  options.linePort = 2;
  tbtest::SimPc pc(options);
  pc::Regs regs = Attach(pc::kAttachTelnetSocket, 99, 1);
  EXPECT_FALSE(regs.flags & pc::kCarryFlag);
  EXPECT_EQ(regs.ax, pc::kAttachKept);
  pc::PortOut(kCom2, 'y');
  EXPECT_EQ(pc.line().Sent(), "y");
}

TEST(LineAttach, WhatCannotBeAttachedIsRefused) {
  struct Case {
    const char* what;
    uint8_t kind;
    uint16_t handle, port;
    uint16_t error;
  };
  const Case cases[] = {
      {"a handle that names nothing", pc::kAttachTelnetSocket, kHandle + 1, 0,
       pc::dos::kInvalidHandle},
      {"a handle of another kind", pc::kAttachSerialDevice, kHandle, 0, pc::dos::kInvalidHandle},
      {"an unknown kind", 9, kHandle, 0, pc::dos::kInvalidFunction},
      {"a port past COM4", pc::kAttachTelnetSocket, kHandle, 4, pc::dos::kInvalidFunction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tbtest::SimPc pc(WithHandleLine());
    pc::Regs regs = Attach(c.kind, c.handle, c.port);
    EXPECT_TRUE(regs.flags & pc::kCarryFlag);
    EXPECT_EQ(regs.ax, c.error);
    EXPECT_EQ(pc::PortIn(kMsr) & kMsrDcd, 0);
  }
}

TEST(LineAttach, TheQueryTellsWhichPortsHaveALine) {
  tbtest::SimPcOptions options;
  options.linePort = 2;
  tbtest::SimPc pc(options);
  struct Expect {
    uint16_t port;
    uint16_t ax;
  };
  for (const Expect& e : {Expect{0, 0}, Expect{1, 1}, Expect{2, 0}, Expect{3, 0}}) {
    SCOPED_TRACE(e.port);
    pc::Regs regs = Query(e.port);
    EXPECT_FALSE(regs.flags & pc::kCarryFlag);
    EXPECT_EQ(regs.ax, e.ax);
  }
  pc::Regs regs = Query(4);
  EXPECT_TRUE(regs.flags & pc::kCarryFlag) << "past COM4";
  EXPECT_EQ(regs.ax, pc::dos::kInvalidFunction);
}

TEST(LineAttach, AnAttachedHandleIsALineToTheQuery) {
  tbtest::SimPc pc(WithHandleLine());
  EXPECT_EQ(Query(0).ax, 0);
  ASSERT_EQ(Attach(pc::kAttachTelnetSocket, kHandle, 0).ax, 0);
  EXPECT_EQ(Query(0).ax, 1);
}

TEST(LineAttach, AMachineWithoutAnOpenerRefusesEveryHandle) {
  tbtest::SimPc pc;
  pc::Regs regs = Attach(pc::kAttachTelnetSocket, 3, 0);
  EXPECT_TRUE(regs.flags & pc::kCarryFlag);
  EXPECT_EQ(regs.ax, pc::dos::kInvalidHandle);
}

}  // namespace
