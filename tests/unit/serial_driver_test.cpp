// The serial driver against the emulated PC's 16550 and 8259 models: register sequences as the
// port log records them, and the scripted line for what reaches and leaves the wire.
#include "door/comm/serial_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/core/door_info.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "platform/devices/uart_registers.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

using namespace pc::uart;
using door::gComPort;
using door::gRxRing;

// Port accesses as short texts ("R 2FA", "W 2FC 0B"): reads without their values, which depend
// on the models' start state; writes with them.
std::string Access(bool write, uint16_t port, uint8_t value = 0) {
  // The longest text, a write to a four-digit port, takes 9 characters and the terminating zero,
  // so 16 is enough.
  char text[16];
  if (write) std::snprintf(text, sizeof text, "W %03X %02X", port, value);
  else std::snprintf(text, sizeof text, "R %03X", port);
  return text;
}
std::string R(uint16_t port) { return Access(false, port); }
std::string W(uint16_t port, uint8_t value) { return Access(true, port, value); }

std::vector<std::string> Logged() {
  std::vector<std::string> out;
  for (const pc::PortAccess& a : pc::PortLog()) out.push_back(Access(a.write, a.port, a.value));
  return out;
}

// Clears first, so the log holds only what happens from here on. Tests read the registers for
// their expected values before this call or after StopLog, which keeps those reads out of the
// sequence.
void StartLog() {
  pc::ClearPortLog();
  pc::SetPortLogging(true);
}

std::vector<std::string> StopLog() {
  std::vector<std::string> out = Logged();
  pc::SetPortLogging(false);
  pc::ClearPortLog();
  return out;
}

// The count is read as 16 bits and wraps past 0xFFFF, so differences have to be taken in uint16_t
// too.
uint16_t Ticks() { return pc::PeekW(pc::kBiosSegment, pc::kBiosTickCount); }

// Everything that has arrived in the ring, oldest first.
std::string Drain() {
  std::string out;
  while (door::ComCharReady()) out.push_back(static_cast<char>(door::ComReadByte()));
  return out;
}

// n bytes without XON and XOFF, so the flow control leaves them all in the ring.
std::string Pattern(size_t n, unsigned seed = 0) {
  std::string out;
  unsigned v = seed;
  while (out.size() < n) {
    // The factor 7 is odd, so 256 steps give each byte value once. Seed 0 starts with 3 and 10,
    // skips 17, which is XON 0x11, and goes on with 24. Another seed starts elsewhere in the
    // cycle, which lets a test tell two patterns apart.
    uint8_t b = static_cast<uint8_t>(v++ * 7 + 3);
    if (b != 0x11 && b != 0x13) out.push_back(static_cast<char>(b));
  }
  return out;
}

// Only its address matters: set as the vector before an open, it must be back there after the
// close.
void MarkerHandler() {}

// A simulated PC with the scripted line on one port, that port opened at 38400 8N1.
struct OpenPort {
  // The machine has to exist before ComOpen touches a port, and the IRQ override has to be set by
  // then, since the open picks the vector and the controller from it.
  explicit OpenPort(int port, int16_t irqOverride = 0)
      : pc(Options(port)), base(pc::uart::kComBase[port - 1]) {
    door::gDoor.IrqOverride = irqOverride;
    door::ComOpen(static_cast<int16_t>(port));
    door::ComConfigure(38400, 8, 0, 1);
  }
  static tbtest::SimPcOptions Options(int port) {
    tbtest::SimPcOptions o;
    o.linePort = port;
    return o;
  }
  pc::sim::SimLine& line() { return pc.line(); }

  // The member has the same name as the namespace pc. A name in front of :: is never looked up as
  // a variable, so pc::sim is still the namespace while pc.line() is this member.
  tbtest::SimPc pc;
  uint16_t base;
};

class SerialDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::FreshDoor(); }
};

// --- Taking over and giving back the port ---

struct PortCase {
  int port;
  // 0 keeps the port's usual line: IRQ 4 for COM1 and COM3, IRQ 3 for COM2 and COM4.
  int16_t irq;
  uint16_t base;
  uint8_t vector;
  uint8_t mask;
  uint16_t picBase;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << "COM" << c.port << " IRQ " << c.irq; }

class ComOpenCloseTest : public ::testing::TestWithParam<PortCase> {
 protected:
  void SetUp() override { tbtest::FreshDoor(); }
};

TEST_P(ComOpenCloseTest, ProgramsUartAndControllerAndGivesThemBack) {
  const PortCase& c = GetParam();
  tbtest::SimPc machine(OpenPort::Options(c.port));
  door::gDoor.IrqOverride = c.irq;
  // The mask register sits one above the controller's command port, at 0x21 or 0xA1.
  const uint16_t maskPort = static_cast<uint16_t>(c.picBase + 1);
  pc::SetIntVec(c.vector, MarkerHandler);
  const uint8_t maskBefore = pc::PortIn(maskPort);
  const uint8_t mcrBefore = pc::PortIn(static_cast<uint16_t>(c.base + kModemControl));

  StartLog();
  door::ComOpen(static_cast<int16_t>(c.port));
  std::vector<std::string> open = StopLog();

  // Reading the data and identification registers first clears what was pending. 0x0B raises DTR,
  // RTS and OUT2, which on a PC lets the UART's interrupt through; then the receive interrupt is
  // enabled and the line unmasked at the controller. 0xC1 turns the FIFO on with trigger level 14.
  // The expected values are built from those read before, so the bits of other devices have to
  // survive.
  EXPECT_EQ(open, (std::vector<std::string>{
                      R(c.base), R(c.base + kIntIdent), R(c.base + kModemControl),
                      W(c.base + kModemControl, static_cast<uint8_t>(mcrBefore | 0x0B)),
                      W(c.base + kIntEnable, 0x01),
                      R(maskPort), W(maskPort, static_cast<uint8_t>(maskBefore & ~c.mask)),
                      W(c.base + kFifoControl, 0xC1)}));
  EXPECT_TRUE(gComPort.PortOpen);
  EXPECT_EQ(gComPort.BaseAddress, c.base);
  EXPECT_EQ(gComPort.IntVector, c.vector);
  EXPECT_EQ(gComPort.PicMask, c.mask);
  EXPECT_EQ(gComPort.PicBase, c.picBase);
  EXPECT_EQ(gComPort.SecondPic, c.picBase == 0xA0 ? 1 : 0);
  EXPECT_EQ(pc::GetIntVec(c.vector), &door::ComInterrupt);
  EXPECT_EQ(pc::PortIn(maskPort) & c.mask, 0);
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_TRUE(machine.line().Dtr());
  EXPECT_TRUE(machine.line().Rts());

  // The handler ends the interrupt at the controller that serves the line, slave first.
  StartLog();
  // Called as a plain function, the handler finds interrupts off, as after a real interrupt.
  // Nothing has arrived, so it reads the identification register once and goes straight on to the
  // end of interrupt.
  pc::DisableInterrupts();
  door::ComInterrupt();
  pc::EnableInterrupts();
  std::vector<std::string> handler = StopLog();
  std::vector<std::string> endOfInterrupt = {R(c.base + kIntIdent)};
  // A request on the second controller reaches the processor through the first, so both need the
  // 0x20 command.
  if (c.picBase == 0xA0) endOfInterrupt.push_back(W(0xA0, 0x20));
  endOfInterrupt.push_back(W(0x20, 0x20));
  EXPECT_EQ(handler, endOfInterrupt);

  const uint8_t mcrOpen = pc::PortIn(static_cast<uint16_t>(c.base + kModemControl));
  const uint8_t maskOpen = pc::PortIn(maskPort);
  StartLog();
  door::ComClose();
  std::vector<std::string> close = StopLog();

  // OUT2 and RTS fall in two separate writes: 0x0B becomes 0x03, then 0x01. Before that the
  // controller masks the line, and only then is the UART's own interrupt enable cleared.
  const uint8_t mcrNoOut2 = static_cast<uint8_t>(mcrOpen & 0xF7);
  EXPECT_EQ(close, (std::vector<std::string>{
                       W(c.base + kFifoControl, 0x00), R(maskPort),
                       W(maskPort, static_cast<uint8_t>(maskOpen | c.mask)),
                       W(c.base + kIntEnable, 0x00),
                       R(c.base + kModemControl), W(c.base + kModemControl, mcrNoOut2),
                       R(c.base + kModemControl),
                       W(c.base + kModemControl, static_cast<uint8_t>(mcrNoOut2 & 0xFD))}));
  EXPECT_FALSE(gComPort.PortOpen);
  EXPECT_EQ(pc::GetIntVec(c.vector), &MarkerHandler);
  EXPECT_EQ(pc::PortIn(maskPort) & c.mask, c.mask);
  EXPECT_EQ(pc::PortIn(static_cast<uint16_t>(c.base + kModemControl)) & 0x0B, 0x01);  // DTR only
  // DTR stays up after the close; many modems hang up when it falls.
  EXPECT_TRUE(machine.line().Dtr());
  EXPECT_FALSE(machine.line().Rts());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ComOpenCloseTest,
    ::testing::Values(PortCase{1, 0, 0x3F8, 0x0C, 0x10, 0x20}, PortCase{2, 0, 0x2F8, 0x0B, 0x08, 0x20},
                      PortCase{3, 0, 0x3E8, 0x0C, 0x10, 0x20}, PortCase{4, 0, 0x2E8, 0x0B, 0x08, 0x20},
                      PortCase{1, 5, 0x3F8, 0x0D, 0x20, 0x20}, PortCase{2, 7, 0x2F8, 0x0F, 0x80, 0x20},
                      PortCase{3, 10, 0x3E8, 0x72, 0x04, 0xA0}, PortCase{4, 8, 0x2E8, 0x70, 0x01, 0xA0},
                      PortCase{2, 15, 0x2F8, 0x77, 0x80, 0xA0}));

TEST_F(SerialDriverTest, OpenOutsidePortsOneToFourOrTwiceDoesNothing) {
  tbtest::SimPc machine(OpenPort::Options(2));
  for (int16_t port : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
    StartLog();
    door::ComOpen(port);
    EXPECT_TRUE(StopLog().empty()) << "port " << port;
    EXPECT_FALSE(gComPort.PortOpen);
  }
  door::ComOpen(2);
  ASSERT_TRUE(gComPort.PortOpen);
  StartLog();
  door::ComOpen(1);
  EXPECT_TRUE(StopLog().empty());
  EXPECT_EQ(gComPort.BaseAddress, 0x2F8);
}

TEST_F(SerialDriverTest, CloseWhenClosedDoesNothing) {
  tbtest::SimPc machine(OpenPort::Options(2));
  StartLog();
  door::ComClose();
  EXPECT_TRUE(StopLog().empty());
  door::ComOpen(2);
  door::ComClose();
  StartLog();
  door::ComClose();
  EXPECT_TRUE(StopLog().empty());
}

// --- Speed and line format ---

struct ConfigureCase {
  int32_t speed;
  int16_t dataBits, parity, stopBits;
  // The divisor is 115200 / speed: 300 gives 384, which is 0x0180, so low 0x80 and high 0x01. Line
  // control is data bits less 5, plus 0x04 for two stop bits, plus parity: 7 bits, even, 2 stop
  // bits make 0x02 + 0x04 + 0x18 = 0x1E.
  uint8_t divisorLow, divisorHigh, lineControl;
  uint32_t lineBps;  // what the wire then runs at
  char lineParity;
};
void PrintTo(const ConfigureCase& c, std::ostream* os) {
  *os << c.speed << " " << c.dataBits << "/" << c.parity << "/" << c.stopBits;
}

class ComConfigureTest : public ::testing::TestWithParam<ConfigureCase> {
 protected:
  void SetUp() override { tbtest::FreshDoor(); }
};

TEST_P(ComConfigureTest, WritesDivisorLatchThenLineControl) {
  const ConfigureCase& c = GetParam();
  tbtest::SimPc machine(OpenPort::Options(2));
  door::ComOpen(2);
  const uint8_t lcrBefore = pc::PortIn(0x2FB);

  StartLog();
  door::ComConfigure(c.speed, c.dataBits, c.parity, c.stopBits);
  // While bit 7 of line control is set, 0x2F8 and 0x2F9 reach the divisor latch instead of the
  // data and interrupt enable registers. The old value goes back right after the two divisor
  // bytes, and the new format follows as a write of its own.
  EXPECT_EQ(StopLog(), (std::vector<std::string>{
                           R(0x2FB), W(0x2FB, static_cast<uint8_t>(lcrBefore | 0x80)),
                           W(0x2F8, c.divisorLow), W(0x2F9, c.divisorHigh), W(0x2FB, lcrBefore),
                           W(0x2FB, c.lineControl)}));
  // An interrupt while the latch is selected would make the handler read a divisor byte as data;
  // whatever the driver does about that, interrupts have to be on afterwards.
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_EQ(machine.line().BitsPerSecond(), c.lineBps);
  EXPECT_EQ(machine.line().DataBits(), c.dataBits);
  EXPECT_EQ(machine.line().Parity(), c.lineParity);
  EXPECT_EQ(machine.line().StopBits(), c.stopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, ComConfigureTest,
    ::testing::Values(ConfigureCase{2400, 8, 0, 1, 0x30, 0x00, 0x03, 2400, 'N'},
                      ConfigureCase{19200, 7, 1, 2, 0x06, 0x00, 0x1E, 19200, 'E'},
                      ConfigureCase{38400, 8, 2, 1, 0x03, 0x00, 0x0B, 38400, 'O'},
                      ConfigureCase{300, 8, 0, 1, 0x80, 0x01, 0x03, 300, 'N'},
                      ConfigureCase{115200, 5, 0, 1, 0x01, 0x00, 0x00, 115200, 'N'},
                      // 115200 / 56000 leaves a remainder: divisor 2, the line runs at 57600.
                      ConfigureCase{56000, 8, 0, 1, 0x02, 0x00, 0x03, 57600, 'N'}));

TEST_F(SerialDriverTest, SpeedZeroLeavesTheDivisorLatchAlone) {
  tbtest::SimPc machine(OpenPort::Options(2));
  door::ComOpen(2);
  StartLog();
  door::ComSetSpeed(0);
  EXPECT_TRUE(StopLog().empty());
  StartLog();
  // Speed zero skips only the divisor. The format is still written: 7 data bits, even parity and 1
  // stop bit make 0x1A.
  door::ComConfigure(0, 7, 1, 1);
  EXPECT_EQ(StopLog(), (std::vector<std::string>{W(0x2FB, 0x1A)}));
}

TEST_F(SerialDriverTest, LineParametersOutOfRangeWriteNothing) {
  tbtest::SimPc machine(OpenPort::Options(2));
  door::ComOpen(2);
  struct Bad {
    int16_t dataBits, parity, stopBits;
  };
  // Each case puts one value just outside its range: data bits 5 to 8, parity 0 to 2, stop bits 1
  // to 2.
  for (Bad b : {Bad{4, 0, 1}, Bad{9, 0, 1}, Bad{8, 3, 1}, Bad{8, -1, 1}, Bad{8, 0, 0},
                Bad{8, 0, 3}}) {
    StartLog();
    door::ComSetLine(b.dataBits, b.parity, b.stopBits);
    EXPECT_TRUE(StopLog().empty()) << b.dataBits << " " << b.parity << " " << b.stopBits;
  }
}

TEST_F(SerialDriverTest, ConfigureOnAClosedPortWritesNothing) {
  tbtest::SimPc machine(OpenPort::Options(2));
  StartLog();
  door::ComConfigure(2400, 8, 0, 1);
  EXPECT_TRUE(StopLog().empty());
  door::ComOpen(2);
  door::ComClose();
  StartLog();
  door::ComConfigure(2400, 8, 0, 1);
  EXPECT_TRUE(StopLog().empty());
}

TEST_F(SerialDriverTest, FifoLevels) {
  tbtest::SimPc machine(OpenPort::Options(2));
  door::ComOpen(2);
  struct Level {
    int16_t level;
    uint8_t control;
  };
  // Bit 0 turns the FIFO on and bits 6 and 7 select the trigger level. A level the 16550 does not
  // have turns the FIFO off and is not rounded to a near one.
  for (Level l : {Level{1, 0x01}, Level{4, 0x41}, Level{8, 0x81}, Level{14, 0xC1}, Level{0, 0x00},
                  Level{2, 0x00}, Level{16, 0x00}}) {
    StartLog();
    door::ComSetFifo(l.level);
    EXPECT_EQ(StopLog(), (std::vector<std::string>{W(0x2FA, l.control)})) << l.level;
  }
}

TEST_F(SerialDriverTest, NeverOpenedPortIsLeftAlone) {
  tbtest::SimPc machine(OpenPort::Options(2));
  StartLog();
  door::ComSendByte('A');
  EXPECT_FALSE(door::ComCarrier());
  // 0xFFFF means no byte, on a closed port as well as for an empty ring.
  EXPECT_EQ(door::ComReadByte(), 0xFFFF);
  EXPECT_FALSE(door::ComCharReady());
  door::ComSetSpeed(2400);
  door::ComSetLine(8, 0, 1);
  door::ComSetFifo(14);
  EXPECT_TRUE(StopLog().empty());
  EXPECT_EQ(machine.line().Sent(), "");
}

// --- Sending ---

TEST_F(SerialDriverTest, SendRaisesControlLinesChecksCtsAndTransmitter) {
  OpenPort p(2);
  pc::PortOut(0x2FC, 0x00);  // every send puts OUT2, RTS and DTR back on
  StartLog();
  door::ComSendByte('A');
  // The control lines come first, then CTS from the modem status at 0x2FE, then the transmitter
  // state from the line status at 0x2FD, and the byte last.
  EXPECT_EQ(StopLog(), (std::vector<std::string>{R(0x2FC), W(0x2FC, 0x0B), R(0x2FE), R(0x2FD),
                                                 W(0x2F8, 'A')}));
  EXPECT_EQ(p.line().Sent(), "A");
  EXPECT_TRUE(p.line().Rts());
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(SerialDriverTest, CtsHeldLowDropsTheByteAfter2160TickChanges) {
  OpenPort p(2);
  p.line().CtsAt(1, false);
  con::ConDelay(10);
  const uint16_t before = Ticks();
  const int64_t startMicros = p.pc.ElapsedMicros();
  door::ComSendByte('A');
  // Cast back to 16 bits, the difference is right even if the count wrapped during the wait.
  EXPECT_EQ(static_cast<uint16_t>(Ticks() - before), 2160);
  EXPECT_EQ(p.line().Sent(), "");
  // 2160 ticks of 1/18.2 s: about 118.7 seconds of virtual time.
  const double seconds = double(p.pc.ElapsedMicros() - startMicros) / 1e6;
  EXPECT_GT(seconds, 118.0);
  EXPECT_LT(seconds, 119.5);
}

TEST_F(SerialDriverTest, EachByteGetsAFreshBudgetAndCtsReleasesIt) {
  OpenPort p(2);
  p.line().CtsAt(1, false);
  p.line().CtsAt(150000, true);
  con::ConDelay(10);
  door::ComSendByte('A');  // given up at about 119 s
  door::ComSendByte('B');  // waits on with a new budget until CTS comes back at 150 s
  EXPECT_EQ(p.line().Sent(), "B");
  ASSERT_EQ(p.line().SentTimes().size(), 1u);
  // The script takes milliseconds, while SentTimes gives microseconds.
  EXPECT_GE(p.line().SentTimes()[0], int64_t{150000} * 1000);
  EXPECT_LT(p.line().SentTimes()[0], int64_t{151000} * 1000);
}

TEST_F(SerialDriverTest, AStringGoesOutWithTheStepsOfEachByte) {
  OpenPort p(2);
  StartLog();
  door::ComSendByte('A');
  door::ComSendByte('B');
  // The two single sends supply the expected log, so a change to the steps of one byte needs no
  // change here.
  const std::vector<std::string> oneByOne = StopLog();
  StartLog();
  door::ComSendBytes("AB");
  EXPECT_EQ(StopLog(), oneByOne);
  EXPECT_EQ(p.line().Sent(), "ABAB");
}

// CTS low from the start until 150 s: the string's first byte is given up at about 119 s, the
// second waits with a budget of its own.
TEST_F(SerialDriverTest, EachByteOfAStringGetsAFreshBudget) {
  OpenPort q(2);
  q.line().CtsAt(1, false);
  q.line().CtsAt(150000, true);
  con::ConDelay(10);
  door::ComSendBytes("CD");
  // With one budget for the whole string, D would have been given up along with C.
  EXPECT_EQ(q.line().Sent(), "D");
  ASSERT_EQ(q.line().SentTimes().size(), 1u);
  EXPECT_GE(q.line().SentTimes()[0], int64_t{150000} * 1000);
}

// After an XOFF the next byte waits, without any time limit, for what ends the pause.
struct XoffCase {
  const char* name;
  enum { Xon, OtherByte, CarrierLoss } ending;
  // What is left to read: the XON is swallowed, while another byte that ends the pause is kept as
  // input.
  const char* ringAfter;
  // Carrier loss ends the wait but leaves the hold set; XON or another byte clears it.
  uint8_t holdAfter;
};
void PrintTo(const XoffCase& c, std::ostream* os) { *os << c.name; }

class XoffTest : public ::testing::TestWithParam<XoffCase> {
 protected:
  void SetUp() override { tbtest::FreshDoor(); }
};

TEST_P(XoffTest, HoldsTheNextByteUntilThePauseEnds) {
  const XoffCase& c = GetParam();
  OpenPort p(2);
  p.line().BytesAt(10, "\x13");
  con::ConDelay(50);
  ASSERT_EQ(gComPort.XoffHold, 1);
  EXPECT_FALSE(door::ComCharReady());  // XOFF is not a key

  // Far beyond the send budget: the pause has no time limit.
  constexpr int64_t kEndMs = 600000;
  // The ending has to be scripted before the send, which does not return until the pause is over.
  switch (c.ending) {
    case XoffCase::Xon: p.line().BytesAt(kEndMs, "\x11"); break;
    case XoffCase::OtherByte: p.line().BytesAt(kEndMs, "x"); break;
    case XoffCase::CarrierLoss: p.line().CarrierAt(kEndMs, false); break;
  }
  door::ComSendByte('A');
  EXPECT_EQ(p.line().Sent(), "A");
  ASSERT_EQ(p.line().SentTimes().size(), 1u);
  EXPECT_GE(p.line().SentTimes()[0], kEndMs * 1000);
  EXPECT_LT(p.line().SentTimes()[0], (kEndMs + 100) * 1000);
  EXPECT_EQ(Drain(), c.ringAfter);
  EXPECT_EQ(gComPort.XoffHold, c.holdAfter);
}

INSTANTIATE_TEST_SUITE_P(Endings, XoffTest,
                         ::testing::Values(XoffCase{"Xon", XoffCase::Xon, "", 0},
                                           XoffCase{"OtherByte", XoffCase::OtherByte, "x", 0},
                                           XoffCase{"CarrierLoss", XoffCase::CarrierLoss, "", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialDriverTest, WithoutXoffSendingIsImmediate) {
  OpenPort p(2);
  con::ConDelay(20);
  const int64_t start = p.pc.ElapsedMicros();
  door::ComSendByte('Z');
  EXPECT_EQ(p.line().Sent(), "Z");
  EXPECT_LT(p.line().SentTimes()[0] - start, 5000);
}

// --- Receiving ---

class ReceiveTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { tbtest::FreshDoor(); }
};

TEST_P(ReceiveTest, BytesArriveThroughTheInterrupt) {
  OpenPort p(GetParam());
  p.line().BytesAt(10, "hello");
  StartLog();
  con::ConDelay(100);
  std::vector<std::string> log = StopLog();
  EXPECT_EQ(Drain(), "hello");
  // The standard lines are all on the first controller: the slave never gets an end of
  // interrupt.
  for (const std::string& a : log) EXPECT_NE(a, W(0xA0, 0x20));
  // The test makes no driver call while the log runs, so a read of the data register shows that
  // the handler fetched the bytes.
  bool readData = false;
  for (const std::string& a : log) readData = readData || a == R(p.base);
  EXPECT_TRUE(readData);
}

INSTANTIATE_TEST_SUITE_P(Ports, ReceiveTest, ::testing::Values(1, 2, 3, 4));

TEST_F(SerialDriverTest, EmptyRingReads255AsA16BitAllOnes) {
  OpenPort p(2);
  EXPECT_FALSE(door::ComCharReady());
  EXPECT_EQ(door::ComReadByte(), 0xFFFF);
  // A received 0xFF must differ from the empty answer, so compare all 16 bits; cut to a byte, the
  // two are the same.
  p.line().BytesAt(5, std::string(1, '\xFF'));
  con::ConDelay(50);
  ASSERT_TRUE(door::ComCharReady());
  EXPECT_EQ(door::ComReadByte(), 0x00FF);  // a real 255 keeps its high byte clear
}

TEST_F(SerialDriverTest, RingReturns1023UnreadBytesInOrder) {
  OpenPort p(2);
  // The ring has 1024 places but holds one byte less, as equal indices stand for empty. At 38400
  // 8N1 a byte is ten bits, so 1023 bytes need about 266 ms, well within the delay.
  const std::string data = Pattern(1023);
  p.line().BytesAt(10, data);
  con::ConDelay(1000);
  std::string got;
  for (int i = 0; i < 1023; ++i) {
    ASSERT_TRUE(door::ComCharReady()) << i;
    got.push_back(static_cast<char>(door::ComReadByte()));
  }
  EXPECT_EQ(got, data);
  EXPECT_FALSE(door::ComCharReady());
  EXPECT_EQ(door::ComReadByte(), 0xFFFF);
}

TEST_F(SerialDriverTest, FullRingKeepsWhatItHasAndDropsNewBytes) {
  OpenPort p(2);
  const std::string data = Pattern(1030);
  p.line().BytesAt(10, data);
  con::ConDelay(1000);
  // The last 7 of the 1030 bytes are lost; unread ones are not overwritten.
  EXPECT_EQ(Drain(), data.substr(0, 1023));
  // Room again: the ring goes on working.
  p.line().BytesAt(2000, "ok");
  // Script times are absolute: the clock is at about 1000 ms here, and this delay takes it past
  // the 2000 at which the bytes arrive.
  con::ConDelay(2000);
  EXPECT_EQ(Drain(), "ok");
}

TEST_F(SerialDriverTest, IndicesWrapFrom1023ToZero) {
  OpenPort p(2);
  // Each round fits in the ring, but together they make 1400 bytes, so the second crosses the end
  // and leaves the read index at 376. The different seeds would show up old bytes read again.
  const std::string first = Pattern(700, 1), second = Pattern(700, 2);
  p.line().BytesAt(10, first);
  con::ConDelay(500);
  EXPECT_EQ(Drain(), first);
  p.line().BytesAt(1000, second);
  con::ConDelay(1000);
  EXPECT_EQ(Drain(), second);
  EXPECT_EQ(gRxRing.ReadIndex, 1400 - 1024);
}

TEST_F(SerialDriverTest, LongBurstArrivesWholeWhileTheDoorReads) {
  OpenPort p(2);
  std::string data;
  // 25 chunks of 203 bytes make 5075, almost five times the ring, so they arrive whole only if the
  // loop below reads in between.
  for (int chunk = 0; chunk < 25; ++chunk) {
    std::string part = Pattern(203, static_cast<unsigned>(chunk));
    p.line().BytesAt(10 + chunk * 40, part);
    data += part;
  }
  std::string got;
  // The limit of 10 simulated seconds ends the loop if a byte was lost.
  while (got.size() < data.size() && p.pc.ElapsedMicros() < int64_t{10} * 1000000) {
    if (door::ComCharReady()) got.push_back(static_cast<char>(door::ComReadByte()));
    else con::ConDelay(1);
  }
  EXPECT_EQ(got, data);
}

TEST_F(SerialDriverTest, FlowControlBytesInABurstAreTakenAndTheRestStillArrives) {
  OpenPort p(2);
  // More than a trigger level's worth behind the XOFF: left in the FIFO, they would keep the
  // interrupt line high and never raise a new request.
  const std::string tail = Pattern(30);
  // The literal is split after the XON because a hex escape takes in every hex digit that follows,
  // here the e and the f.
  p.line().BytesAt(10, "ab\x13" + tail + "cd\x11" "ef\x13" "gh");
  con::ConDelay(200);
  EXPECT_EQ(Drain(), "ab" + tail + "cdefgh");
  EXPECT_EQ(gComPort.XoffHold, 0);  // the bytes after the last XOFF cleared it
  p.line().BytesAt(300, "ij\x13");
  con::ConDelay(200);
  EXPECT_EQ(Drain(), "ij");
  EXPECT_EQ(gComPort.XoffHold, 1);
}

TEST_F(SerialDriverTest, WithoutXonXoffTheirBytesAreKeys) {
  OpenPort p(2);
  // With the switch off neither byte is filtered out, and the 0x13 sets no hold.
  gComPort.XonXoff = 0;
  p.line().BytesAt(10, "a\x13" "b\x11");
  con::ConDelay(100);
  EXPECT_EQ(Drain(), "a\x13" "b\x11");
  EXPECT_EQ(gComPort.XoffHold, 0);
}

TEST_F(SerialDriverTest, ReopeningStartsWithAnEmptyRing) {
  OpenPort p(2);
  p.line().BytesAt(10, "old");
  con::ConDelay(100);
  ASSERT_TRUE(door::ComCharReady());
  door::ComClose();
  door::ComOpen(2);
  // Unread bytes do not carry over: after the new open both indices are back at 0.
  EXPECT_FALSE(door::ComCharReady());
  EXPECT_EQ(gRxRing.ReadIndex, 0);
  EXPECT_EQ(gRxRing.WriteIndex, 0);
  p.line().BytesAt(200, "new");
  con::ConDelay(300);
  EXPECT_EQ(Drain(), "new");
}

TEST_F(SerialDriverTest, ClosedPortTakesNoMoreBytes) {
  OpenPort p(2);
  door::ComClose();
  p.line().BytesAt(10, "late");
  con::ConDelay(100);
  // The bytes still come in on the line, but with the port closed nothing moves them to the ring.
  EXPECT_FALSE(door::ComCharReady());
}

// --- Carrier ---

TEST_F(SerialDriverTest, CarrierFollowsDcdAtEachCall) {
  OpenPort p(2);
  EXPECT_TRUE(door::ComCarrier());
  p.line().CarrierAt(100, false);
  p.line().CarrierAt(300, true);
  // The first check falls at about 150 ms, with the carrier down since 100; the second at about
  // 350 ms, with it back since 300.
  con::ConDelay(150);
  EXPECT_FALSE(door::ComCarrier());
  con::ConDelay(200);
  EXPECT_TRUE(door::ComCarrier());
}

TEST_F(SerialDriverTest, APortWithNothingAttachedStopsTheDoorAtItsFirstUse) {
  tbtest::SimPc machine(OpenPort::Options(2));
  door::ComOpen(1);
  door::ComSetSpeed(2400);
  // The line is on COM2 but COM1 was opened. Opening and setting the speed pass without complaint;
  // the first byte sent ends the program, and the message quotes the speed set just before.
  int code = tbtest::RunAsProgram([] { door::ComSendByte('x'); });
  EXPECT_EQ(code, pc::kExitMachineSetup);
  EXPECT_EQ(machine.host().StandardErrorText(),
            "tollbell: the program opened COM1 at 2400 bit/s, but TOLLBELL_COM1 is not set, so "
            "nothing is attached to COM1\n");
  EXPECT_TRUE(machine.line().Sent().empty());
}

}  // namespace
