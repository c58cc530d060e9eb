// The serial line attach service of int 14h: a handle named once the program runs plugs a line
// into a port that has none; a port that has one keeps it; anything else is refused with carry.
#include "platform/core/line_attach.h"

#include <gtest/gtest.h>

#include "platform/core/cpu.h"
#include "platform/devices/ports.h"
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

tbtest::SimPcOptions WithHandleLine() {
  tbtest::SimPcOptions options;
  options.lineHandle = kHandle;
  return options;
}

constexpr uint16_t kMsr = pc::kCom1Base + 6, kMcr = pc::kCom1Base + 4, kLcr = pc::kCom1Base + 3;
constexpr uint8_t kMsrDcd = 0x80, kMsrDsr = 0x20, kMsrDeltaDcd = 0x08;

TEST(LineAttach, AHandleBecomesThePortsLineAsACableWould) {
  tbtest::SimPc pc(WithHandleLine());
  // Programmed before the line is there: the line gets the format and control lines on attach.
  pc::PortOut(kLcr, 0x80);
  pc::PortOut(pc::kCom1Base, 12);  // divisor 12: 9600 bit/s
  pc::PortOut(pc::kCom1Base + 1, 0);
  pc::PortOut(kLcr, 0x03);
  pc::PortOut(kMcr, 0x0B);
  EXPECT_EQ(pc::PortIn(kMsr) & (kMsrDcd | kMsrDsr), 0) << "no line, no carrier";

  pc::Regs regs = Attach(pc::kAttachTelnetSocket, kHandle, 0);
  EXPECT_FALSE(regs.flags & pc::kCarryFlag);
  EXPECT_EQ(regs.ax, 0);
  uint8_t msr = pc::PortIn(kMsr);
  EXPECT_EQ(msr & (kMsrDcd | kMsrDsr), kMsrDcd | kMsrDsr);
  EXPECT_TRUE(msr & kMsrDeltaDcd) << "the carrier came up";
  EXPECT_EQ(pc.line().BitsPerSecond(), 9600u);
  EXPECT_EQ(pc.line().DataBits(), 8);
  EXPECT_TRUE(pc.line().Dtr());

  pc::PortOut(pc::kCom1Base, 'x');
  EXPECT_EQ(pc.line().Sent(), "x");
}

TEST(LineAttach, APortThatHasALineKeepsIt) {
  tbtest::SimPcOptions options;
  options.linePort = 2;
  tbtest::SimPc pc(options);
  pc::Regs regs = Attach(pc::kAttachTelnetSocket, 99, 1);
  EXPECT_FALSE(regs.flags & pc::kCarryFlag);
  EXPECT_EQ(regs.ax, pc::kAttachKept);
  pc::PortOut(pc::kCom2Base, 'y');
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

TEST(LineAttach, AMachineWithoutAnOpenerRefusesEveryHandle) {
  tbtest::SimPc pc;
  pc::Regs regs = Attach(pc::kAttachTelnetSocket, 3, 0);
  EXPECT_TRUE(regs.flags & pc::kCarryFlag);
  EXPECT_EQ(regs.ax, pc::dos::kInvalidHandle);
}

}  // namespace
