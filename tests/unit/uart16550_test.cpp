// The 16550 model: register file, divisor latch and line format, receive FIFO with trigger
// levels and character timeout, interrupt identification, OUT2 gating, modem status from the
// line, and transmission to the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/line_backend.h"
#include "platform/machine/machine.h"
#include "platform/devices/ports.h"
#include "platform/core/program.h"
#include "platform/devices/uart_registers.h"
#include "support/sim_pc.h"

namespace {

using tbtest::SimPc;
using tbtest::SimPcOptions;

using namespace pc::uart;

constexpr uint16_t kBase = kComBase[0];
// Short names for offsets from a port's base. While the top bit of the line control register is
// set, kData and kIer reach the two divisor bytes instead.
constexpr uint16_t kIer = kIntEnable, kIir = kIntIdent, kLcr = kLineControl, kMcr = kModemControl,
                   kLsr = kLineStatus, kMsr = kModemStatus, kScr = kScratch;
constexpr uint16_t kFcr = kFifoControl;  // written at the identification register's offset

// The base defaults to the port that has the simulated line; tests of the other ports pass their
// own.
uint8_t In(uint16_t reg, uint16_t base = kBase) {
  return pc::PortIn(base + reg);
}
void Out(uint16_t reg, uint8_t value, uint16_t base = kBase) {
  pc::PortOut(base + reg, value);
}

// Waits with BIOS interrupt 15h, function 86h, which takes the microseconds in CX:DX: 200,000 is
// 0x30D40, so CX is 3 and DX is 0x0D40. Simulated time passes here, which is when scheduled bytes
// and line changes arrive and handlers get to run.
void Delay(uint32_t micros) {
  pc::Regs r;
  r.ax = 0x8600;
  r.cx = uint16_t(micros >> 16);
  r.dx = uint16_t(micros & 0xFFFF);
  pc::Intr(0x15, r);
}

// What the handler saw. The three vectors grow together, one entry for each interrupt, while
// received joins the bytes of them all.
struct Interrupts {
  std::vector<int64_t> times;
  std::vector<uint8_t> iir;
  std::vector<int> vectors;
  std::string received;
  // Borrowed, and used by the handler for the time. Assigning a fresh Interrupts{} clears it, so
  // it must be set again before the next interrupt.
  SimPc* sim = nullptr;
};
// Global because an interrupt handler takes no arguments and can carry no state.
Interrupts gSeen;

// Reads the identification and empties the receive FIFO, as a serial driver's handler does.
template <int Vector, uint16_t Base>
void UartHandler() {
  // Vector and port are template arguments for the same reason: the vector table holds a plain
  // function, so each pair needs its own instance.
  gSeen.vectors.push_back(Vector);
  gSeen.times.push_back(gSeen.sim->ElapsedMicros());
  // Read before the FIFO is emptied, since taking the bytes removes the cause that is to be
  // recorded.
  gSeen.iir.push_back(pc::PortIn(Base + kIir));
  while (pc::PortIn(Base + kLsr) & 0x01) gSeen.received.push_back(char(pc::PortIn(Base + kData)));
  // The end-of-interrupt command. Without it the interrupt controller holds back further
  // interrupts of this and lower priority.
  pc::PortOut(0x20, 0x20);
}

class UartTest : public ::testing::Test {
 protected:
  UartTest() : sim(Options()) {
    // The log and its clock must be ready before the vector is set and the mask opened.
    gSeen = Interrupts{};
    gSeen.sim = &sim;
    // IRQ 4 arrives at vector 0x0C. The handler for IRQ 3 is left to the one test that needs it.
    pc::SetIntVec(0x0C, UartHandler<0x0C, kBase>);
    // A 0 bit in the mask lets an IRQ through; the other bits keep their state.
    pc::PortOut(0x21, pc::PortIn(0x21) & ~0x18);  // IRQ 3 and 4
  }
  // Static because it is called to build sim, before the fixture has any members.
  static SimPcOptions Options() {
    SimPcOptions options;
    // Puts the simulated line on COM1, the port at kBase; COM2 stays without one.
    options.linePort = 1;
    return options;
  }
  SimPc sim;
};

TEST_F(UartTest, RegisterFileReadsBack) {
  Out(kScr, 0x5A);
  EXPECT_EQ(In(kScr), 0x5A);
  Out(kLcr, 0x1B);
  EXPECT_EQ(In(kLcr), 0x1B);
  // Only the low four bits exist, so 0xFF reads back as 0x0F. All four sources are now enabled,
  // which is why OUT2 must stay down below.
  Out(kIer, 0xFF);
  EXPECT_EQ(In(kIer), 0x0F);
  // Three bits of this register do not exist either: 0xF7 & 0x1F is 0x17.
  Out(kMcr, 0xF7);  // all but OUT2, so that no interrupt reaches the CPU
  EXPECT_EQ(In(kMcr), 0x17);
  EXPECT_EQ(In(kLsr), 0x60) << "transmitter empty, nothing received";
  EXPECT_EQ(In(kMsr), 0xB0) << "carrier, DSR and CTS up, no changes";
  // Reading the identification ends the transmitter interrupt, so the second read finds none
  // pending, which is 0x01.
  EXPECT_EQ(In(kIir), 0x02) << "transmitter interrupt enabled while empty";
  EXPECT_EQ(In(kIir), 0x01);
}

// The speed is 115200 divided by the 16-bit divisor: 0x30 is 48 and gives 2400, 0x0180 is 384 and
// gives 300. The format comes from the line control bits: 0x1E has 10 in its low two bits for 7
// data bits, then a second stop bit, parity on and parity even.
TEST_F(UartTest, DivisorLatchSetsTheLineFormat) {
  struct Case {
    uint8_t low, high, lcr;
    uint32_t bps;
    int dataBits;
    char parity;
    int stopBits;
  };
  const Case cases[] = {
      {0x30, 0x00, 0x03, 2400, 8, 'N', 1},   {0x06, 0x00, 0x1E, 19200, 7, 'E', 2},
      {0x03, 0x00, 0x0B, 38400, 8, 'O', 1},  {0x80, 0x01, 0x02, 300, 7, 'N', 1},
      {0x01, 0x00, 0x3B, 115200, 8, 'S', 1}, {0x0C, 0x00, 0x28, 9600, 5, 'M', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bps " << c.bps);
    // Set beforehand to show that the divisor's high byte, written at the same offset, does not
    // overwrite it.
    Out(kIer, 0x05);
    // Opens the divisor latch; until it is closed the next four accesses reach the divisor.
    Out(kLcr, 0x80);
    Out(kData, c.low);
    Out(kIer, c.high);
    EXPECT_EQ(In(kData), c.low);
    EXPECT_EQ(In(kIer), c.high);
    Out(kLcr, c.lcr);
    EXPECT_EQ(In(kIer), 0x05) << "DLAB off: the interrupt enable register again";
    EXPECT_EQ(sim.line().BitsPerSecond(), c.bps);
    EXPECT_EQ(sim.line().DataBits(), c.dataBits);
    EXPECT_EQ(sim.line().Parity(), c.parity);
    EXPECT_EQ(sim.line().StopBits(), c.stopBits);
  }
}

// The divisor is written in two halves, so a line told after each one would hear of a speed that
// nobody asked for. 0x83 is the latch bit together with 8N1, and 0x03 closes the latch.
TEST_F(UartTest, SpeedReachesTheLineOnlyWhenTheLatchCloses) {
  Out(kLcr, 0x83);
  Out(kData, 0x30);
  Out(kIer, 0x00);
  EXPECT_EQ(sim.line().BitsPerSecond(), 0u);
  Out(kLcr, 0x03);
  EXPECT_EQ(sim.line().BitsPerSecond(), 2400u);
}

TEST_F(UartTest, TransmittedBytesGoStraightToTheLine) {
  Out(kData, 'H');
  Delay(5000);
  Out(kData, 'i');
  EXPECT_EQ(sim.line().Sent(), "Hi");
  // Port accesses take no simulated time and no character time is added: the first byte leaves at
  // 0, the second right after the delay.
  EXPECT_EQ(sim.line().SentTimes(), (std::vector<int64_t>{0, 5000}));
  EXPECT_EQ(In(kLsr) & 0x60, 0x60) << "the holding register is empty again at once";
}

// Bit 0 is DTR, bit 1 RTS and bit 3 OUT2, so going from 0x0B to 0x09 drops RTS alone.
TEST_F(UartTest, ModemControlDrivesDtrAndRts) {
  Out(kMcr, 0x0B);
  EXPECT_TRUE(sim.line().Dtr());
  EXPECT_TRUE(sim.line().Rts());
  Out(kMcr, 0x09);
  EXPECT_TRUE(sim.line().Dtr());
  EXPECT_FALSE(sim.line().Rts());
  Out(kMcr, 0x00);
  EXPECT_FALSE(sim.line().Dtr());
}

// OUT2 stays down, so the handler does not take the bytes and the test polls for them. There is
// room for one byte; the line holds back b and c until the one before has been read, so the loop
// gets all three without a further delay.
TEST_F(UartTest, WithoutFifoBytesComeOneAtATimeAndNoneIsLost) {
  Out(kIer, 0x01);
  sim.line().BytesAt(10, "abc");
  Delay(10'000);
  EXPECT_EQ(In(kIir), 0x04) << "received data, FIFOs off";
  std::string got;
  while (In(kLsr) & 0x01) got.push_back(char(In(kData)));
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(In(kIir), 0x01);
}

// The top two bits of the FIFO control select the level. OUT2 is down here too, or the handler
// would empty the FIFO before the test could look.
TEST_F(UartTest, ReceiveFifoTriggerLevels) {
  struct Case {
    uint8_t fcr;
    int level;
  };
  for (Case c : {Case{0x01, 1}, Case{0x41, 4}, Case{0x81, 8}, Case{0xC1, 14}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    Out(kIer, 0x01);
    Out(kFcr, uint8_t(c.fcr | 0x02));  // clears the FIFO too
    // The line's schedule counts milliseconds from the start of the simulation, the clock
    // microseconds.
    int64_t at = sim.ElapsedMicros() / 1000;
    // At level 1 this is an empty string: nothing arrives before the y.
    sim.line().BytesAt(at + 10, std::string(size_t(c.level - 1), 'x'));
    sim.line().BytesAt(at + 20, "y");
    Delay(10'000);
    // 0xC0 says that the FIFOs are on and the low 1 that nothing is pending.
    EXPECT_EQ(In(kIir), 0xC1) << "below the trigger level";
    Delay(10'000);
    EXPECT_EQ(In(kIir), 0xC4);
    std::string got;
    while (In(kLsr) & 0x01) got.push_back(char(In(kData)));
    EXPECT_EQ(got, std::string(size_t(c.level - 1), 'x') + "y");
  }
}

// Five bytes stay below the level of 14, so only the timeout can report them. Divisor 12 is 9600
// bit/s: 10 bits take 1041.67 microseconds, rounded up to 1042, and the interrupt comes 4168 after
// the bytes.
TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimes) {
  struct Case {
    uint8_t divisorLow;
    int64_t characterMicros;  // 10 bits at the speed, rounded up
  };
  Out(kMcr, 0x0B);
  Out(kIer, 0x01);
  // FIFOs on, both emptied, trigger level 14.
  Out(kFcr, 0xC7);
  for (Case c : {Case{12, 1042}, Case{48, 4167}}) {
    SCOPED_TRACE(testing::Message() << "divisor " << int(c.divisorLow));
    // Cleared one by one rather than with a fresh Interrupts{}, which would lose the sim pointer.
    gSeen.times.clear();
    gSeen.iir.clear();
    gSeen.received.clear();
    Out(kLcr, 0x83);
    // Only the low byte is written; the test counts on the high one being 0.
    Out(kData, c.divisorLow);
    Out(kLcr, 0x03);
    // Must be a whole millisecond, or the division below would move the arrival and the exact
    // comparison would fail. The delay of 200,000 keeps it so for the second case.
    int64_t start = sim.ElapsedMicros();
    sim.line().BytesAt(start / 1000 + 100, "hello");
    Delay(200'000);
    ASSERT_EQ(gSeen.times.size(), 1u);
    EXPECT_EQ(gSeen.times[0] - start, 100'000 + 4 * c.characterMicros);
    EXPECT_EQ(gSeen.iir[0], 0xCC);
    EXPECT_EQ(gSeen.received, "hello");
  }
}

// A line with no real speed has handed over everything there is: bytes below the trigger level
// are reported at once, at any speed. A wire keeps the four character times.
TEST_F(UartTest, WithoutARealSpeedNoCharacterTimeoutIsWaitedOut) {
  // The wire case waits 4 * 4167 = 16,668 microseconds.
  struct Case {
    bool withoutRealSpeed;
    int64_t after;  // from the bytes' arrival to the interrupt, at 2400 bit/s
  };
  Out(kMcr, 0x0B);
  Out(kIer, 0x01);
  Out(kFcr, 0xC7);
  Out(kLcr, 0x83);
  Out(kData, 48);
  Out(kLcr, 0x03);
  for (Case c : {Case{true, 0}, Case{false, 4 * 4167}}) {
    SCOPED_TRACE(c.withoutRealSpeed ? "no real speed" : "a wire");
    gSeen = Interrupts{};
    gSeen.sim = &sim;
    sim.line().SetWithoutRealSpeed(c.withoutRealSpeed);
    // Rounded down to a whole millisecond first, because the line can be given nothing finer.
    int64_t arrival = (sim.ElapsedMicros() / 1000 + 100) * 1000;
    sim.line().BytesAt(arrival / 1000, "k");
    Delay(200'000);
    ASSERT_EQ(gSeen.times.size(), 1u);
    EXPECT_EQ(gSeen.times[0] - arrival, c.after);
    EXPECT_EQ(gSeen.iir[0], 0xCC) << "the character timeout's identification";
    EXPECT_EQ(gSeen.received, "k");
  }
}

// Fourteen bytes at one moment fill the level exactly, so the cause is received data (0xC4) and
// not the timeout (0xCC), and no waiting time is added to the 50 ms.
TEST_F(UartTest, FullTriggerLevelInterruptsAtOnce) {
  Out(kMcr, 0x0B);
  Out(kIer, 0x01);
  Out(kFcr, 0xC7);
  sim.line().BytesAt(50, "0123456789abcd");
  Delay(100'000);
  ASSERT_EQ(gSeen.times.size(), 1u);
  EXPECT_EQ(gSeen.times[0], 50'000);
  EXPECT_EQ(gSeen.iir[0], 0xC4);
  EXPECT_EQ(gSeen.received, "0123456789abcd");
}

// The FIFO takes 16 of the 100 bytes at a time; the rest can follow only as the handler makes
// room. The running alphabet shows a lost or swapped byte.
TEST_F(UartTest, ALongBurstArrivesWholeThroughTheSixteenByteFifo) {
  Out(kMcr, 0x0B);
  Out(kIer, 0x01);
  Out(kFcr, 0xC7);
  std::string burst;
  for (int i = 0; i < 100; ++i) burst.push_back(char('A' + i % 26));
  sim.line().BytesAt(10, burst);
  Delay(100'000);
  EXPECT_EQ(gSeen.received, burst);
}

// A driver raises its lines before every byte it sends: the same lines again reach the line
// as nothing, a change of DTR or RTS once.
TEST_F(UartTest, ModemControlReportsTheLinesOnlyWhenTheyChange) {
  Out(kMcr, 0x0B);
  // Taken after the first write, which itself changes the lines and may be counted.
  int reports = sim.line().ControlLineReports();
  for (int i = 0; i < 5; ++i) Out(kMcr, 0x0B);
  Out(kMcr, 0x03);  // OUT2 alone: no line of the wire
  EXPECT_EQ(sim.line().ControlLineReports(), reports);
  Out(kMcr, 0x01);
  EXPECT_EQ(sim.line().ControlLineReports(), reports + 1);
  EXPECT_FALSE(sim.line().Rts());
  EXPECT_EQ(In(kMcr), 0x01);
}

// The byte arrives while OUT2 is down and its interrupt stays pending. Raising OUT2 delivers it
// within the port write, so the handler has run before the next statement, with no delay in
// between.
TEST_F(UartTest, Out2GatesTheInterruptLine) {
  Out(kIer, 0x01);
  Out(kMcr, 0x03);
  sim.line().BytesAt(10, "a");
  Delay(20'000);
  EXPECT_TRUE(gSeen.times.empty());
  Out(kMcr, 0x0B);
  ASSERT_EQ(gSeen.times.size(), 1u);
  EXPECT_EQ(gSeen.iir[0], 0x04);
  EXPECT_EQ(gSeen.received, "a");
}

TEST_F(UartTest, TransmitterInterruptIdentification) {
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0x02);
  EXPECT_EQ(In(kIir), 0x01) << "reading the identification ends it";
  Out(kData, 'x');
  EXPECT_EQ(In(kIir), 0x02) << "the holding register emptied again";
  Out(kFcr, 0x01);
  // Switching the source off and on raises the interrupt anew as long as the holding register is
  // empty; the read above had ended the last one.
  Out(kIer, 0x00);
  Out(kIer, 0x02);
  EXPECT_EQ(In(kIir), 0xC2) << "with FIFOs on";
}

// The high half holds the states, 0x80 carrier, 0x20 DSR and 0x10 CTS; in the low half 0x08 marks
// a changed carrier and 0x01 a changed CTS. Reading clears the change bits, so 0x38 becomes 0x30.
// With both lines back the value is 0xB0 + 0x08 + 0x01 = 0xB9.
TEST_F(UartTest, ModemStatusFollowsTheLine) {
  Out(kIer, 0x08);
  sim.line().CarrierAt(30, false);
  Delay(40'000);
  EXPECT_EQ(In(kIir), 0x00) << "modem status interrupt";
  EXPECT_EQ(In(kMsr), 0x38) << "carrier gone and its change bit";
  EXPECT_EQ(In(kMsr), 0x30);
  EXPECT_EQ(In(kIir), 0x01);
  sim.line().CtsAt(50, false);
  Delay(20'000);
  EXPECT_EQ(In(kMsr), 0x21);
  sim.line().CarrierAt(60, true);
  sim.line().CtsAt(60, true);
  Delay(20'000);
  EXPECT_EQ(In(kMsr), 0xB9);
}

TEST_F(UartTest, APortWithoutALineMayBeProbedButNotUsed) {
  constexpr uint16_t com2 = 0x2F8;
  // Before the program raises DTR or OUT2 the port is only looked at: no carrier, no CTS.
  EXPECT_EQ(In(kMsr, com2), 0x00);
  // Neither DTR nor OUT2 is up, so the byte is dropped without a notice.
  Out(kData, 'z', com2);
  EXPECT_EQ(In(kLsr, com2), 0x60);

  // Opened at a speed, sending or reading the modem lines stops the program with the notice.
  struct Case {
    const char* what;
    uint8_t mcr;
    void (*use)();
  };
  const Case cases[] = {
      {"a byte sent with DTR up", 0x01, [] { Out(kData, 'z', 0x2F8); }},
      {"the modem status read with OUT2 up", 0x08, [] { (void)In(kMsr, 0x2F8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The error text grows from case to case; comparing from here on leaves just this case's
    // notice.
    size_t before = sim.host().StandardErrorText().size();
    Out(kLcr, 0x80, com2);
    Out(kData, 0x03, com2);  // 38400 bit/s
    Out(kIer, 0x00, com2);
    Out(kLcr, 0x03, com2);
    Out(kMcr, c.mcr, com2);
    int code = tbtest::RunAsProgram([&c] {
      // The stop must go past the program's exit handlers, so running one is a failure.
      pc::SetExitProc([] { ADD_FAILURE() << "an exit handler ran"; });
      c.use();
      ADD_FAILURE() << "the program went on";
    });
    EXPECT_EQ(code, pc::kExitMachineSetup);
    EXPECT_EQ(sim.host().StandardErrorText().substr(before),
              "tollbell: the program opened COM2 at 38400 bit/s, but TOLLBELL_COM2 is not set, "
              "so nothing is attached to COM2\n");
    // Lowers both lines, so that the next case starts from a port that is merely looked at.
    Out(kMcr, 0x00, com2);
  }
  // None of the bytes meant for COM2 may turn up on COM1's line.
  EXPECT_TRUE(sim.line().Sent().empty());
}

// COM2 and COM4 share IRQ 3 at vector 0x0B, COM3 uses IRQ 4 at 0x0C like COM1. These ports have no
// line, but nothing is sent and no modem status is read, so raising OUT2 does not stop the
// program.
TEST_F(UartTest, EachPortInterruptsOnItsIrq) {
  struct Case {
    uint16_t base;
    int vector;
  };
  pc::SetIntVec(0x0B, UartHandler<0x0B, 0x2F8>);
  for (Case c : {Case{0x2F8, 0x0B}, Case{0x3E8, 0x0C}, Case{0x2E8, 0x0B}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base);
    // The port is built into the handler, so a shared vector needs a new instance for each port;
    // the old one would read another UART.
    if (c.base == 0x3E8) pc::SetIntVec(0x0C, UartHandler<0x0C, 0x3E8>);
    if (c.base == 0x2E8) pc::SetIntVec(0x0B, UartHandler<0x0B, 0x2E8>);
    gSeen.vectors.clear();
    Out(kMcr, 0x08, c.base);
    // The holding register is empty, so enabling its interrupt fires it at once.
    Out(kIer, 0x02, c.base);
    EXPECT_EQ(gSeen.vectors, std::vector<int>{c.vector});
    // Silences this port before the next one takes over a vector it may share.
    Out(kIer, 0x00, c.base);
    Out(kMcr, 0x00, c.base);
  }
}

// A line that hands the test the UART's receiving side.
class ProbeLine : public pc::LineBackend {
 public:
  // Keeps the UART's side without owning it.
  void Attach(pc::LineSink* sink) override { this->sink = sink; }
  void Transmit(uint8_t) override {}
  void SetControlLines(bool, bool) override {}
  void SetLineFormat(uint32_t, int, char, int) override {}
  void Pump() override {}
  pc::LineSink* sink = nullptr;
};

TEST(UartSink, FifoTakesSixteenBytesOrOneWithoutFifo) {
  pc::sim::SimHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  auto line = std::make_unique<ProbeLine>();
  // Kept because ownership goes to the setup and then to the machine; it is good as long as the
  // machine is installed.
  ProbeLine* probe = line.get();
  setup.lines[0] = std::move(line);
  pc::InstallMachine(host, std::move(setup));
  ASSERT_NE(probe->sink, nullptr);
  // The return value says whether the byte was taken; a line that gets false has to offer it
  // again.
  EXPECT_TRUE(probe->sink->Receive('a'));
  EXPECT_FALSE(probe->sink->Receive('b')) << "FIFOs off: one byte";
  // FIFOs on and both emptied, so the unread 'a' is gone and all 16 places are free.
  pc::PortOut(kBase + 2, 0x07);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(probe->sink->Receive(uint8_t(i)));
  EXPECT_FALSE(probe->sink->Receive(16));
  // The oldest byte comes out first, and its place is what the next call fills.
  EXPECT_EQ(pc::PortIn(kBase), 0);
  EXPECT_TRUE(probe->sink->Receive(16)) << "room again after a read";
  // The installed machine is reached through free functions and does not go away with this scope;
  // it is removed while its host still exists.
  pc::RemoveMachine();
}

}  // namespace
