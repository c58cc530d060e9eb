// The frame is sent as one ANSI text per row, so that a caller's terminal draws the same picture
// as the local screen. Parts of a row that stay empty are crossed with cursor-forward moves and
// never written, which leaves whatever the caller had there alone.
#include "pager/frame.h"

#include "door/comm/terminal_output.h"
#include "door/control/status_line.h"

namespace tollbell {

namespace {

const std::string kRed = "\x1b[0;31m";
const std::string kLightRed = "\x1b[1;31m";
const std::string kLightCyan = "\x1b[1m\x1b[36m";
const std::string kBrown = "\x1b[0;33m";
const std::string kResetAll = "\x1b[0m";

// CP437 pieces of the chain border and of the box.
constexpr char kChainTopLeft = '\xda', kChainTopRight = '\xbf', kChainBottomLeft = '\xc0',
               kChainBottomRight = '\xd9', kChainSide = '\xb3';
constexpr char kBoxTopLeft = '\xd6', kBoxTopTee = '\xd2', kBoxTopRight = '\xb7',
               kBoxBottomLeft = '\xd3', kBoxBottomTee = '\xd0', kBoxBottomRight = '\xbd',
               kBoxLine = '\xc4', kBoxSide = '\xba';

constexpr int kChainPairs = 37;  // across columns 4 to 77
constexpr int kBoxFirstRow = 10, kBoxLastRow = 22;

std::string Forward(int columns) {
  return "\x1b[" + std::to_string(columns) + "C";
}

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

std::string Pair(char left, char right) {
  return std::string{left, right};
}

// Rows 4 to 6: the chain's left end, the logo row, the chain's right end. The cursor moves
// from column 4 to the logo and from the end of the logo to column 78.
std::string LogoLine(const std::string& leftEnd, const LogoRow& row, const std::string& rightEnd,
                     bool narrowEnds) {
  std::string s = kLightCyan + Forward(1) + leftEnd;
  int column = narrowEnds ? 3 : 4;
  s += Forward(row.column - column) + door::SgrSequence(static_cast<uint16_t>(row.color & 0x0F)) +
       row.text;
  column = row.column + static_cast<int>(row.text.size());
  s += kLightCyan + Forward((narrowEnds ? 79 : 78) - column) + rightEnd;
  return s;
}

// Row 10 or 22: corner and tee pieces in light red, the long line in brown between them.
std::string BoxEdge(char corner1, char tee1, char tee2, char corner2) {
  return kLightRed + Forward(1) + Pair(corner1, tee1) + Pair(kBoxLine, kBoxLine) + kBrown +
         std::string(69, kBoxLine) + kLightRed + Pair(kBoxLine, kBoxLine) + Pair(tee2, corner2);
}

std::string BoxSides(const std::string& color) {
  return color + Forward(1) + Pair(kBoxSide, kBoxSide) + Forward(73) + Pair(kBoxSide, kBoxSide);
}

}  // namespace

void DrawFrame(const Logo& logo) {
  door::TermClearScreen();
  door::TermWriteLn("\x1b[?7h\x1b[40m\x1b[2J\x1b[40m");

  // Header, rows 2 to 8.
  door::TermWriteLn(kRed + Forward(3) + Repeat(Pair(kChainTopLeft, kChainTopRight), kChainPairs));
  door::TermWriteLn(kLightRed + Forward(2) + Pair(kChainTopLeft, kChainBottomRight) +
                    Repeat(Pair(kChainBottomLeft, kChainBottomRight), kChainPairs - 1) +
                    Pair(kChainBottomLeft, kChainTopRight));
  door::TermWriteLn(LogoLine(Pair(kChainTopLeft, kChainBottomRight), logo[0],
                             Pair(kChainBottomLeft, kChainTopRight), false));
  door::TermWriteLn(
      LogoLine(std::string(1, kChainSide), logo[1], std::string(1, kChainSide), true));
  door::TermWriteLn(LogoLine(Pair(kChainBottomLeft, kChainTopRight), logo[2],
                             Pair(kChainTopLeft, kChainBottomRight), false));
  door::TermWriteLn(kLightRed + Forward(2) + Pair(kChainBottomLeft, kChainTopRight) +
                    Repeat(Pair(kChainTopLeft, kChainTopRight), kChainPairs - 1) +
                    Pair(kChainTopLeft, kChainBottomRight));
  door::TermWriteLn(kRed + Forward(3) +
                    Repeat(Pair(kChainBottomLeft, kChainBottomRight), kChainPairs));

  door::TermWriteLn("");  // row 9

  // The box, rows 10 to 22.
  door::TermWriteLn(BoxEdge(kBoxTopLeft, kBoxTopTee, kBoxTopTee, kBoxTopRight));
  for (int row = kBoxFirstRow + 1; row < kBoxLastRow; ++row) {
    bool lightRed = row == kBoxFirstRow + 1 || row == kBoxLastRow - 1;
    door::TermWriteLn(BoxSides(lightRed ? kLightRed : kBrown));
  }
  door::TermWriteLn(BoxEdge(kBoxBottomLeft, kBoxBottomTee, kBoxBottomTee, kBoxBottomRight) +
                    kResetAll);
}

void BlankBoxInterior() {
  const std::string blank(70, ' ');
  door::TermGotoXY(6, 12);
  door::TermWrite(blank);
  door::TermSetColor(15, 0);
  for (int16_t row = 13; row <= 21; ++row) {
    door::TermGotoXY(6, row);
    door::TermWrite(blank);
  }
}

}  // namespace tollbell
