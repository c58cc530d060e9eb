// The frame is sent as one ANSI text per row, so that a caller's terminal draws the same picture
// as the local screen. Parts of a row that stay empty are crossed with cursor-forward moves and
// never written, which leaves whatever the caller had there alone.
#include "pager/frame.h"

#include <charconv>
#include <string_view>

#include "door/comm/terminal_output.h"
#include "door/control/status_line.h"

namespace tollbell {

namespace {

constexpr std::string_view kRed = "\x1b[0;31m";
constexpr std::string_view kLightRed = "\x1b[1;31m";
constexpr std::string_view kLightCyan = "\x1b[1m\x1b[36m";
constexpr std::string_view kBrown = "\x1b[0;33m";
constexpr std::string_view kResetAll = "\x1b[0m";

// CP437 pieces of the chain border and of the box.
constexpr char kChainTopLeft = '\xda', kChainTopRight = '\xbf', kChainBottomLeft = '\xc0',
               kChainBottomRight = '\xd9', kChainSide = '\xb3';
constexpr char kBoxTopLeft = '\xd6', kBoxTopTee = '\xd2', kBoxTopRight = '\xb7',
               kBoxBottomLeft = '\xd3', kBoxBottomTee = '\xd0', kBoxBottomRight = '\xbd',
               kBoxLine = '\xc4', kBoxSide = '\xba';

constexpr int kChainPairs = 37;  // across columns 4 to 77
constexpr int kBoxFirstRow = 10, kBoxLastRow = 22;

// A row's text as it is put together, piece after piece; one text serves every row in turn.
class Row {
 public:
  Row() { text_.reserve(192); }
  Row& Start() {
    text_.clear();
    return *this;
  }
  Row& Add(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  Row& Pair(char left, char right) {
    const char pair[2] = {left, right};
    return Add(std::string_view(pair, 2));
  }
  Row& Pairs(char left, char right, int times) {
    const std::size_t at = text_.size();
    text_.resize(at + 2 * static_cast<std::size_t>(times));
    char* pair = text_.data() + at;
    for (int i = 0; i < times; ++i, pair += 2) {
      pair[0] = left;
      pair[1] = right;
    }
    return *this;
  }
  Row& Many(char c, int times) {
    text_.append(static_cast<std::size_t>(times), c);
    return *this;
  }
  // The cursor forward by columns.
  Row& Forward(int columns) {
    char sequence[16] = {'\x1b', '['};
    const std::to_chars_result end = std::to_chars(sequence + 2, sequence + 15, columns);
    *end.ptr = 'C';
    return Add(std::string_view(sequence, static_cast<std::size_t>(end.ptr + 1 - sequence)));
  }
  void WriteLn() const { door::TermWriteLn(text_); }

 private:
  std::string text_;
};

// Rows 4 to 6: the chain's left end, the logo row, the chain's right end. The cursor moves
// from column 4 to the logo and from the end of the logo to column 78.
void LogoLine(Row& row, std::string_view leftEnd, const LogoRow& logo, std::string_view rightEnd,
              bool narrowEnds) {
  int column = narrowEnds ? 3 : 4;
  row.Start().Add(kLightCyan).Forward(1).Add(leftEnd).Forward(logo.column - column);
  row.Add(door::SgrOf(static_cast<uint16_t>(logo.color & 0x0F)).View()).Add(logo.text);
  column = logo.column + static_cast<int>(logo.text.size());
  row.Add(kLightCyan).Forward((narrowEnds ? 79 : 78) - column).Add(rightEnd).WriteLn();
}

// Row 10 or 22: corner and tee pieces in light red, the long line in brown between them.
Row& BoxEdge(Row& row, char corner1, char tee1, char tee2, char corner2) {
  return row.Start()
      .Add(kLightRed)
      .Forward(1)
      .Pair(corner1, tee1)
      .Pair(kBoxLine, kBoxLine)
      .Add(kBrown)
      .Many(kBoxLine, 69)
      .Add(kLightRed)
      .Pair(kBoxLine, kBoxLine)
      .Pair(tee2, corner2);
}

void BoxSides(Row& row, std::string_view color) {
  row.Start().Add(color).Forward(1).Pair(kBoxSide, kBoxSide).Forward(73);
  row.Pair(kBoxSide, kBoxSide).WriteLn();
}

}  // namespace

void DrawFrame(const Logo& logo) {
  door::TermClearScreen();
  door::TermWriteLn("\x1b[?7h\x1b[40m\x1b[2J\x1b[40m");

  // Header, rows 2 to 8.
  Row row;
  row.Start().Add(kRed).Forward(3).Pairs(kChainTopLeft, kChainTopRight, kChainPairs).WriteLn();
  row.Start().Add(kLightRed).Forward(2).Pair(kChainTopLeft, kChainBottomRight);
  row.Pairs(kChainBottomLeft, kChainBottomRight, kChainPairs - 1);
  row.Pair(kChainBottomLeft, kChainTopRight).WriteLn();
  const char chainSide[1] = {kChainSide};
  const char topLeftPair[2] = {kChainTopLeft, kChainBottomRight};
  const char bottomLeftPair[2] = {kChainBottomLeft, kChainTopRight};
  LogoLine(row, std::string_view(topLeftPair, 2), logo[0], std::string_view(bottomLeftPair, 2),
           false);
  LogoLine(row, std::string_view(chainSide, 1), logo[1], std::string_view(chainSide, 1), true);
  LogoLine(row, std::string_view(bottomLeftPair, 2), logo[2], std::string_view(topLeftPair, 2),
           false);
  row.Start().Add(kLightRed).Forward(2).Pair(kChainBottomLeft, kChainTopRight);
  row.Pairs(kChainTopLeft, kChainTopRight, kChainPairs - 1);
  row.Pair(kChainTopLeft, kChainBottomRight).WriteLn();
  row.Start().Add(kRed).Forward(3);
  row.Pairs(kChainBottomLeft, kChainBottomRight, kChainPairs).WriteLn();

  door::TermWriteLn("");  // row 9

  // The box, rows 10 to 22.
  BoxEdge(row, kBoxTopLeft, kBoxTopTee, kBoxTopTee, kBoxTopRight).WriteLn();
  for (int r = kBoxFirstRow + 1; r < kBoxLastRow; ++r) {
    bool lightRed = r == kBoxFirstRow + 1 || r == kBoxLastRow - 1;
    BoxSides(row, lightRed ? kLightRed : kBrown);
  }
  BoxEdge(row, kBoxBottomLeft, kBoxBottomTee, kBoxBottomTee, kBoxBottomRight)
      .Add(kResetAll)
      .WriteLn();
}

void BlankBoxInterior() {
  static const std::string blank(70, ' ');
  door::TermGotoXY(6, 12);
  door::TermWrite(blank);
  door::TermSetColor(15, 0);
  for (int16_t row = 13; row <= 21; ++row) {
    door::TermGotoXY(6, row);
    door::TermWrite(blank);
  }
}

}  // namespace tollbell
