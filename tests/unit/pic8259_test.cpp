// The two interrupt controllers: masks, edge-latched requests, priority, end of interrupt, the
// cascade and the vectors, seen through their ports as a program sees them.
#include "platform/devices/pic8259.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/cpu.h"
#include "platform/devices/bus.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "support/sim_pc.h"

namespace {

using tbtest::SimPc;

std::vector<int> gVectors;  // vectors in the order their handlers ran
// Cleared by a test that wants an interrupt to stay in service after its handler returns.
bool gEndInterrupt = true;
// Filled in only by handlers for vectors 70h and up, so they mean something only after a slave
// interrupt has run.
uint8_t gMasterIsrInside = 0, gSlaveIsrInside = 0;

// 0Bh makes the next read of the command port return the in-service bits. The choice sticks in the
// controller, so 0Ah puts the request bits back for later reads.
uint8_t ReadIsr(uint16_t command) {
  pc::PortOut(command, 0x0B);
  uint8_t isr = pc::PortIn(command);
  pc::PortOut(command, 0x0A);
  return isr;
}

uint8_t ReadIrr(uint16_t command) {
  pc::PortOut(command, 0x0A);
  return pc::PortIn(command);
}

// A handler gets no argument telling it which vector called it, so each vector has its own
// instance with the number built in.
template <int Vector>
void Handler() {
  gVectors.push_back(Vector);
  // A slave interrupt is in service on both controllers at once. Both are read before either end
  // of interrupt, and both need one: the slave's here, the master's below.
  if (Vector >= 0x70) {
    gSlaveIsrInside = ReadIsr(pc::kPic2Command);
    gMasterIsrInside = ReadIsr(pc::kPic1Command);
    if (gEndInterrupt) pc::PortOut(pc::kPic2Command, 0x20);
  }
  if (gEndInterrupt) pc::PortOut(pc::kPic1Command, 0x20);
}

// Lowering the line first guarantees a rising edge, even if an earlier Raise left it high.
void Raise(int irq) {
  pc::SetIrqLine(irq, false);
  pc::SetIrqLine(irq, true);
}

// An entry point into the machine, where a pending interrupt gets in.
void Look() {
  (void)pc::PortIn(0x300);
}

// The write to the mask port is itself an entry point, so a waiting request can run its handler
// before this returns.
void Unmask(uint16_t data, uint8_t bits) {
  pc::PortOut(data, pc::PortIn(data) & ~bits);
}

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gVectors.clear();
    gEndInterrupt = true;
    // Master IRQ n uses vector 08h + n and slave IRQ n uses 70h + n - 8: IRQ 3 is 0Bh, IRQ 10 is
    // 72h.
    pc::SetIntVec(0x0B, Handler<0x0B>);
    pc::SetIntVec(0x0C, Handler<0x0C>);
    pc::SetIntVec(0x0D, Handler<0x0D>);
    pc::SetIntVec(0x72, Handler<0x72>);
    pc::SetIntVec(0x73, Handler<0x73>);
  }
  SimPc sim;
};

TEST_F(PicTest, MasksAsTheBiosLeavesThem) {
  EXPECT_EQ(pc::PortIn(pc::kPic1Data), 0xB8);
  EXPECT_EQ(pc::PortIn(pc::kPic2Data), 0xFF);
}

TEST_F(PicTest, AMaskedRequestWaitsUntilUnmasked) {
  Raise(4);
  (void)pc::PortIn(0x300);
  EXPECT_TRUE(gVectors.empty());
  EXPECT_EQ(ReadIrr(pc::kPic1Command) & 0x10, 0x10) << "latched while masked";
  Unmask(pc::kPic1Data, 0x10);
  EXPECT_EQ(gVectors, std::vector<int>{0x0C});
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x00);
  EXPECT_EQ(ReadIrr(pc::kPic1Command) & 0x10, 0x00);
}

TEST_F(PicTest, RequestsLatchOnARisingEdgeOnly) {
  Unmask(pc::kPic1Data, 0x20);
  pc::SetIrqLine(5, true);
  (void)pc::PortIn(0x300);
  pc::SetIrqLine(5, true);  // still high: no new edge
  (void)pc::PortIn(0x300);
  EXPECT_EQ(gVectors.size(), 1u);

  // With interrupts off the CPU can't take the request at the edge, so only the latch can carry it
  // past the falling line.
  pc::DisableInterrupts();
  pc::SetIrqLine(5, false);
  pc::SetIrqLine(5, true);
  pc::SetIrqLine(5, false);  // gone again before the CPU looked: the latch keeps it
  pc::EnableInterrupts();
  EXPECT_EQ(gVectors.size(), 2u);
}

TEST_F(PicTest, HigherPriorityFirstAndNothingLowerWhileInService) {
  Unmask(pc::kPic1Data, 0x38);  // IRQ 3, 4, 5
  pc::DisableInterrupts();
  Raise(5);
  Raise(3);
  pc::EnableInterrupts();
  // IRQ 5 was raised first, yet IRQ 3 runs first: the lower number wins.
  EXPECT_EQ(gVectors, (std::vector<int>{0x0B, 0x0D}));

  gVectors.clear();
  gEndInterrupt = false;  // IRQ 4 stays in service
  Raise(4);
  Look();
  EXPECT_EQ(gVectors, std::vector<int>{0x0C});
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x10);
  // Handlers end their own interrupts again, but nothing has ended IRQ 4 yet.
  gEndInterrupt = true;
  Raise(5);
  (void)pc::PortIn(0x300);
  EXPECT_EQ(gVectors.size(), 1u) << "IRQ 5 waits behind IRQ 4";
  Raise(3);
  (void)pc::PortIn(0x300);
  EXPECT_EQ(gVectors, (std::vector<int>{0x0C, 0x0B})) << "IRQ 3 outranks IRQ 4";
  // IRQ 3's handler ended only itself. This write frees IRQ 4, and the waiting IRQ 5 gets in at
  // once.
  pc::PortOut(pc::kPic1Command, 0x20);  // ends IRQ 4
  EXPECT_EQ(gVectors, (std::vector<int>{0x0C, 0x0B, 0x0D}));
}

TEST_F(PicTest, NonSpecificEndOfInterruptClearsTheHighestInService) {
  gEndInterrupt = false;
  Unmask(pc::kPic1Data, 0x18);
  Raise(4);
  Look();
  Raise(3);  // outranks IRQ 4 in service: both in service now
  Look();
  // 18h is bits 3 and 4. Each 20h command clears the lowest set bit, the highest priority: 18h,
  // 10h, 00h.
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x18);
  pc::PortOut(pc::kPic1Command, 0x20);
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x10);
  pc::PortOut(pc::kPic1Command, 0x20);
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x00);
}

TEST_F(PicTest, SlaveRequestsGoThroughTheCascade) {
  Unmask(pc::kPic2Data, 0x04);  // IRQ 10
  Raise(10);
  Look();
  EXPECT_EQ(gVectors, std::vector<int>{0x72});
  EXPECT_EQ(gSlaveIsrInside, 0x04);
  EXPECT_EQ(gMasterIsrInside, 0x04) << "the cascade line 2 on the master";
  EXPECT_EQ(ReadIsr(pc::kPic2Command), 0x00);
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x00);

  Unmask(pc::kPic2Data, 0x08);
  pc::PortOut(pc::kPic1Data, pc::PortIn(pc::kPic1Data) | 0x04);  // cascade masked
  Raise(11);
  (void)pc::PortIn(0x300);
  EXPECT_EQ(gVectors.size(), 1u);
  Unmask(pc::kPic1Data, 0x04);
  EXPECT_EQ(gVectors, (std::vector<int>{0x72, 0x73}));
}

TEST_F(PicTest, SecondSlaveRequestFollowsAfterBothEnds) {
  Unmask(pc::kPic2Data, 0x0C);
  pc::DisableInterrupts();
  Raise(11);
  Raise(10);
  // Both requests wait here, so IRQ 10 goes first although it was raised last.
  pc::EnableInterrupts();
  EXPECT_EQ(gVectors, (std::vector<int>{0x72, 0x73}));
}

TEST_F(PicTest, DefaultVectorsEndTheInterruptThemselves) {
  // SetUp leaves vector 74h alone, so it still holds the start-up handler.
  pc::SetIntVec(0x72, pc::GetIntVec(0x74));  // a default slave vector put back
  Unmask(pc::kPic1Data, 0x20);
  Unmask(pc::kPic2Data, 0x04);
  pc::SetPortLogging(true);
  Raise(10);
  Look();
  // Each entry is write, port, value: the slave at A0h is ended before the master at 20h. Only the
  // first two entries are compared, as Look's own access may follow them.
  std::vector<pc::PortAccess> slaveEnd = {{true, 0xA0, 0x20}, {true, 0x20, 0x20}};
  ASSERT_GE(pc::PortLog().size(), 2u);
  std::vector<pc::PortAccess> logged(pc::PortLog().begin(), pc::PortLog().begin() + 2);
  EXPECT_EQ(logged, slaveEnd);
  EXPECT_EQ(ReadIsr(pc::kPic2Command), 0x00);

  // No handler given: the start-up one, which ends the interrupt at the master.
  pc::SetIntVec(0x0D, nullptr);
  pc::ClearPortLog();
  Raise(5);
  Look();
  ASSERT_FALSE(pc::PortLog().empty());
  EXPECT_EQ(pc::PortLog().front(), (pc::PortAccess{true, 0x20, 0x20}));
  EXPECT_EQ(ReadIsr(pc::kPic1Command), 0x00);
}

TEST_F(PicTest, ReinitializationSetsTheVectorBase) {
  // Keeps any handler from running while the controller is half programmed.
  pc::DisableInterrupts();
  // The order matters: after this command the next three data writes are taken as ICW2 to ICW4,
  // and only the fourth is the mask.
  pc::PortOut(pc::kPic1Command, 0x11);  // ICW1: cascade, ICW4 follows
  pc::PortOut(pc::kPic1Data, 0x50);     // ICW2: vectors 50h-57h
  pc::PortOut(pc::kPic1Data, 0x04);     // ICW3
  pc::PortOut(pc::kPic1Data, 0x01);     // ICW4
  pc::PortOut(pc::kPic1Data, 0xDF);     // mask: only IRQ 5
  pc::SetIntVec(0x55, Handler<0x55>);
  Raise(5);
  pc::EnableInterrupts();
  EXPECT_EQ(gVectors, std::vector<int>{0x55});
  EXPECT_EQ(pc::PortIn(pc::kPic1Data), 0xDF);
}

TEST(Pic8259, ControllerAloneFollowsPriorityAndMask) {
  pc::Pic8259 pic(0x08, 0x00);
  pic.SetLine(6, true);
  pic.SetLine(1, true);
  EXPECT_EQ(pic.PendingLine(), 1);
  EXPECT_EQ(pic.Acknowledge(1), 0x09);
  EXPECT_EQ(pic.PendingLine(), -1) << "line 6 is below line 1 in service";
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.PendingLine(), 6);
  pic.Write(1, 0x40);
  EXPECT_EQ(pic.PendingLine(), -1);
  EXPECT_EQ(pic.Irr(), 0x40);
}

}  // namespace
