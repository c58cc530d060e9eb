// Program termination: Halt, run-time errors and their address, the exit-handler chain, and the
// run-time error line.
#include "platform/core/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>

#include "platform/core/cpu.h"
#include "platform/machine/machine.h"
#include "support/sim_pc.h"

namespace {

using tbtest::RunAsProgram;
using tbtest::SimPc;

// The exit handlers take no arguments and return nothing, so they report through these globals.
// Each one adds its letter when it runs, so "CBA" means C ran first and A last.
std::string gOrder;
// Each holds the handler that was installed before its own. InstallChain fills them, and a handler
// that hands on puts its own one back.
pc::ExitHandler gSavedA, gSavedB, gSavedC;
int gCodeSeenByB = -1;
bool gErrorSeenByA = false;

void HandlerA() {
  gOrder += "A";
  gErrorSeenByA = pc::GetErrorAddr().has_value();
  pc::SetExitProc(gSavedA);
}
void HandlerB() {
  gOrder += "B";
  gCodeSeenByB = pc::ExitCode();
  pc::SetExitProc(gSavedB);
}
void HandlerC() {
  gOrder += "C";
  pc::SetExitProc(gSavedC);
}
// gSavedB is not put back, so HandlerA below it is not reached and the order ends at "b".
void HandlerBKeepsTheChain() {
  gOrder += "b";
}  // does not hand on
void HandlerCHalts() {
  gOrder += "C";
  // The next handler has to be in place before Halt, as the chain goes on from there with code 7.
  pc::SetExitProc(gSavedC);
  pc::Halt(7);
}
void HandlerCClearsTheError() {
  gOrder += "C";
  pc::ClearErrorAddr();
  pc::SetExitProc(gSavedC);
}

// Installs A, then b, then c, reading the current handler before each replacement. The last one
// installed runs first: c puts back b, b puts back A, and A puts back whatever stood there before
// the call.
void InstallChain(pc::ExitHandler b, pc::ExitHandler c) {
  gSavedA = pc::GetExitProc();
  pc::SetExitProc(HandlerA);
  gSavedB = pc::GetExitProc();
  pc::SetExitProc(b);
  gSavedC = pc::GetExitProc();
  pc::SetExitProc(c);
}

class ProgramTest : public ::testing::Test {
 protected:
  // The globals outlive a test, so the results of the one before are wiped here. The saved
  // handlers need no reset, as InstallChain writes all three.
  void SetUp() override {
    gOrder.clear();
    gCodeSeenByB = -1;
    gErrorSeenByA = false;
  }
  SimPc sim;
};

TEST_F(ProgramTest, NormalEndGivesZeroAndRunsTheChainLastInstalledFirst) {
  int code = RunAsProgram([] { InstallChain(HandlerB, HandlerC); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gOrder, "CBA");
  // HandlerA, the last to run, put back the empty value that InstallChain had found.
  EXPECT_EQ(pc::GetExitProc(), nullptr);
}

TEST_F(ProgramTest, HaltEndsTheBodyWithItsCode) {
  bool after = false;
  int code = RunAsProgram([&] {
    InstallChain(HandlerB, HandlerC);
    pc::Halt(3);
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(gCodeSeenByB, 3);
  EXPECT_EQ(gOrder, "CBA");
  EXPECT_EQ(sim.RowText(1), std::string(80, ' ')) << "no run-time error line";
}

TEST_F(ProgramTest, AHandlerThatDoesNotHandOnEndsTheChain) {
  int code = RunAsProgram([] { InstallChain(HandlerBKeepsTheChain, HandlerC); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gOrder, "Cb");
}

TEST_F(ProgramTest, HaltInsideAHandlerChangesTheCodeAndTheChainGoesOn) {
  int code = RunAsProgram([] {
    InstallChain(HandlerB, HandlerCHalts);
    pc::Halt(3);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(gCodeSeenByB, 7);
  EXPECT_EQ(gOrder, "CBA");
}

TEST_F(ProgramTest, DosExitFunctionEndsTheProgram) {
  int code = RunAsProgram([] {
    pc::Regs r;
    // AH = 4Ch is the DOS call that ends a program, and AL = 05h is its exit code.
    r.ax = 0x4C05;
    pc::Intr(0x21, r);
    ADD_FAILURE() << "still running";
  });
  EXPECT_EQ(code, 5);
}

TEST_F(ProgramTest, RunTimeErrorLineAfterTheHandlers) {
  pc::Regs r;
  // AH = 02h sets the cursor from DH = 3 and DL = 0, which count from zero.
  r.ax = 0x0200;
  r.dx = 0x0300;  // cursor on row 4, column 1
  pc::Intr(0x10, r);
  int code = RunAsProgram([] {
    InstallChain(HandlerB, HandlerC);
    pc::RunError(201);
  });
  EXPECT_EQ(code, 201);
  EXPECT_EQ(gOrder, "CBA");
  EXPECT_TRUE(gErrorSeenByA) << "the handlers see the error address";
  ASSERT_TRUE(pc::GetErrorAddr().has_value());
  std::string line = sim.RowText(4);
  // RowText gives the full row, so the pattern allows blanks after the full stop.
  EXPECT_TRUE(
      std::regex_match(line, std::regex("Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\. *")))
      << line;
  // The pattern above proves only the form. This ties the printed digits to the address that
  // GetErrorAddr reports.
  char expected[32];
  std::snprintf(expected, sizeof expected, "%04X:%04X.", pc::GetErrorAddr()->segment,
                pc::GetErrorAddr()->offset);
  EXPECT_NE(line.find(expected), std::string::npos);
  // The line was written on row 4 and ended with a move to the start of the next row.
  EXPECT_EQ(sim.CursorRow(), 5);
  EXPECT_EQ(sim.CursorColumn(), 1);
}

TEST_F(ProgramTest, AHandlerThatClearsTheErrorAddressSilencesTheLine) {
  int code = RunAsProgram([] {
    InstallChain(HandlerB, HandlerCClearsTheError);
    pc::RunError(2);
  });
  // Clearing the address takes away the printed line but leaves the exit code as it was.
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(gErrorSeenByA);
  EXPECT_EQ(sim.RowText(1), std::string(80, ' '));
}

// The two RunError calls must stay on separate lines, since the test below expects a different
// offset for each. With 0 the first call ends the body; with another value only the second is
// reached.
pc::ErrorAddress ErrorAt(int which) {
  RunAsProgram([which] {
    if (which == 0) pc::RunError(100);
    pc::RunError(100);
  });
  // Both paths raise an error, so there is an address to read after the program has ended.
  return *pc::GetErrorAddr();
}

TEST_F(ProgramTest, ErrorAddressIsStablePerPlace) {
  pc::ErrorAddress first = ErrorAt(0), again = ErrorAt(0), other = ErrorAt(1);
  EXPECT_EQ(first.segment, again.segment);
  EXPECT_EQ(first.offset, again.offset);
  EXPECT_EQ(first.segment, other.segment) << "same file";
  EXPECT_NE(first.offset, other.offset) << "another line";
}

TEST_F(ProgramTest, OtherExceptionsPassThrough) {
  // An exception of a foreign type must come out to the caller, not be turned into an exit code.
  EXPECT_THROW(RunAsProgram([] { throw std::runtime_error("not a program end"); }),
               std::runtime_error);
}

// A host without a local screen: DOS standard output is the host's standard error.
class HeadlessHost : public pc::sim::SimHost {
 public:
  bool HasLocalScreen() const override { return false; }
};

TEST(ProgramHeadless, RunTimeErrorLineGoesToStandardError) {
  // Declared before the machine is installed and still alive when it is removed, because the
  // machine is given this host by reference.
  HeadlessHost host;
  pc::MachineSetup setup;
  setup.drives.push_back({'C', "/"});
  pc::InstallMachine(host, std::move(setup));
  int code = pc::RunProgram([] { pc::RunError(103); });
  pc::RemoveMachine();
  EXPECT_EQ(code, 103);
  EXPECT_TRUE(std::regex_match(host.StandardErrorText(),
                               std::regex("Runtime error 103 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << host.StandardErrorText();
}

}  // namespace
