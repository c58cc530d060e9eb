/*
 * Assembles a PC from temporary folders, a simulated host and, on request, a serial line, and
 * installs it for the platform layer while the object lives. The machine takes ownership of the
 * line, and a plain pointer stays behind for scripting it. Screen and cursor are read back from
 * the PC's own memory, so they show what was really stored there.
 */
#include "support/sim_pc.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/core/memory.h"
#include "platform/core/program.h"

namespace tbtest {

SimPc::SimPc(SimPcOptions options)
    : host_(options.start, options.limitMicros),
      videoSegment_(options.monochrome ? pc::kMonoTextSegment : pc::kColorTextSegment) {
  pc::MachineSetup setup;
  setup.commandLine = options.commandLine;
  setup.environment = options.environment;
  setup.drives.push_back(pc::DriveMapping{'C', drive_.path()});
  for (const pc::DriveMapping& drive : options.moreDrives) setup.drives.push_back(drive);
  setup.currentDrive = 'C';
  setup.privateFolder = private_.path();
  setup.multitasker = options.multitasker;
  setup.monochrome = options.monochrome;
  if (options.lineHandle >= 0) {
    // A unique_ptr captured by the lambda itself would make the lambda impossible to copy. The
    // shared holder can be copied, and its copies all see when the line has been given away.
    unattached_ = std::make_shared<std::unique_ptr<pc::sim::SimLine>>(
        std::make_unique<pc::sim::SimLine>(host_));
    line_ = unattached_->get();
    setup.openHandleLine = [held = unattached_, handle = options.lineHandle](
                               pc::HandleLineKind kind, int requested, const std::string&,
                               std::string& why) -> std::unique_ptr<pc::LineBackend> {
      // After a successful attach the holder is empty, so a second request for the same handle is
      // refused too.
      if (kind != pc::HandleLineKind::TelnetSocket || requested != handle || !*held) {
        why = "descriptor " + std::to_string(requested) + " is not open";
        return nullptr;
      }
      return std::move(*held);
    };
  } else if (options.linePort >= 1 && options.linePort <= 4) {
    auto line = std::make_unique<pc::sim::SimLine>(host_);
    line_ = line.get();
    setup.lines[options.linePort - 1] = std::move(line);
  }
  pc::InstallMachine(host_, std::move(setup));
}

SimPc::~SimPc() {
  pc::RemoveMachine();
}

pc::sim::SimLine& SimPc::line() {
  if (line_ == nullptr) {
    ADD_FAILURE() << "this simulated PC has no serial line";
    throw std::logic_error("no simulated line");
  }
  return *line_;
}

uint8_t SimPc::CharAt(int column, int row) const {
  // Two bytes a cell, character first: row 25, column 80 is at offset (24 * 80 + 79) * 2 = 3998.
  return pc::PeekB(videoSegment_, uint16_t(((row - 1) * 80 + (column - 1)) * 2));
}

uint8_t SimPc::AttrAt(int column, int row) const {
  return pc::PeekB(videoSegment_, uint16_t(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

std::string SimPc::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column) text.push_back(char(CharAt(column, row)));
  return text;
}

int SimPc::CursorColumn() const {
  // The BIOS counts from 0, with the column in the low byte and the row in the next one.
  return pc::PeekB(pc::kBiosSegment, pc::kBiosCursorPos) + 1;
}

int SimPc::CursorRow() const {
  return pc::PeekB(pc::kBiosSegment, pc::kBiosCursorPos + 1) + 1;
}

int RunAsProgram(const std::function<void()>& body) {
  return pc::RunProgram(body);
}

}  // namespace tbtest
