// A small program for the terminal test: on the real host it draws a known screen through the
// console services (a double-line box with a title, a few colours, some of the PC's pictures)
// and then shows the code(s) of each key it reads, "KEY 71" or "KEY 00 40", until 'q'.
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "platform/host/process/host_setup.h"
#include "platform/host/real_host.h"
#include "platform/machine/machine.h"
#include "platform/core/program.h"

namespace {

constexpr int kBoxLeft = 3, kBoxRight = 62, kBoxTop = 2, kBoxBottom = 5;

std::string Hex(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

void Put(int x, int y, uint8_t attr, const std::string& text) {
  con::ConGotoXY(x, y);
  con::ConSetAttr(attr);
  con::ConWriteStr(text);
}

void DrawBox() {
  std::string top(1, '\xC9'), middle(1, '\xBA'), bottom(1, '\xC8');
  top += std::string(kBoxRight - kBoxLeft - 1, '\xCD') + '\xBB';
  middle += std::string(kBoxRight - kBoxLeft - 1, ' ') + '\xBA';
  bottom += std::string(kBoxRight - kBoxLeft - 1, '\xCD') + '\xBC';
  Put(kBoxLeft, kBoxTop, 0x1E, top);  // yellow on blue
  for (int y = kBoxTop + 1; y < kBoxBottom; ++y) Put(kBoxLeft, y, 0x1E, middle);
  Put(kBoxLeft, kBoxBottom, 0x1E, bottom);
  Put(kBoxLeft + 2, kBoxTop + 1, 0x1F, "TOLLBELL CONSOLE DEMO");  // white on blue
  Put(kBoxLeft + 2, kBoxTop + 2, 0x1B, "Press keys; q ends.");    // light cyan on blue
}

void DemoMain() {
  con::ConInit();
  con::ConSetAttr(0x07);
  con::ConClrScr();
  DrawBox();
  // The PC's pictures for control codes and a few signs, white on red.
  Put(3, 7, 0x4F, std::string("Glyphs: \x01\x02\x03\xFE\x7F\xB0\xB1\xB2\xDB"));
  con::ConWindow(1, 9, 80, 23);
  con::ConSetAttr(0x0A);  // light green
  for (;;) {
    uint8_t key = con::ConReadKey();
    std::string line = "KEY " + Hex(key);
    if (key == 0) line += " " + Hex(con::ConReadKey());
    con::ConWriteLn(line);
    if (key == 'q') break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  pc::SetupResult setup = pc::SetupFromEnvironment(argc, argv);
  pc::RealHostSettings hostSettings = pc::RealHostSettingsFromEnvironment();
  if (!setup.error.empty() || !hostSettings.error.empty()) {
    std::fprintf(stderr, "console_demo: %s\n",
                 (setup.error.empty() ? hostSettings.error : setup.error).c_str());
    return 1;
  }
  std::unique_ptr<pc::Host> host = pc::MakeRealHost(hostSettings.options);
  pc::InstallMachine(*host, std::move(setup.setup));
  int code = pc::RunProgram(DemoMain);
  pc::RemoveMachine();
  return code;
}
