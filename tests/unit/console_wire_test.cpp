/*
 * Checks the byte format that the door and its viewers exchange by encoding values, cutting the
 * bytes back into frames and decoding the payloads. Most input goes through TakeFrames, which
 * removes whole frames from the front of a buffer and leaves a partial one there until more bytes
 * arrive. Screen changes take a longer path: ChangedRuns compares two screens, EncodeCells packs
 * the runs into frames, and ApplyCells writes them onto a viewer's copy, which must then equal the
 * new screen. Hand-built payloads cover what the decoders must refuse. No state is shared between
 * the tests.
 */
#include "platform/host/console/console_wire.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

namespace {

namespace wire = pc::wire;

using Screen = std::array<uint8_t, wire::kCellCount * 2>;

// A cell is two bytes, the character and then its attribute. The array starts uninitialised, so
// the loop has to set both bytes of each cell before screens can be compared.
Screen Blank() {
  Screen s;
  for (size_t i = 0; i < s.size(); i += 2) {
    s[i] = ' ';
    s[i + 1] = 0x07;
  }
  return s;
}

// Column and row count from 0, so column 10 of row 15 starts at byte (15 * 80 + 10) * 2 = 2420.
// Nothing is clipped: the text must end within the screen, and text longer than its row runs on
// into the next.
void Put(Screen& s, int column, int row, const char* text, uint8_t attr) {
  for (int i = 0; text[i] != '\0'; ++i) {
    s[size_t((row * 80 + column + i) * 2)] = uint8_t(text[i]);
    s[size_t((row * 80 + column + i) * 2 + 1)] = attr;
  }
}

// What a viewer holding `before` has after the frames for the change.
Screen Replayed(const Screen& before, const Screen& now) {
  Screen viewer = before;
  // The runs are worked out once, against the untouched `before`, and then applied to the copy in
  // order. Each encoded string must hold exactly one complete Cells frame.
  for (const std::string& bytes : wire::EncodeCells(wire::ChangedRuns(before.data(), now.data()))) {
    std::string buffer = bytes;
    std::vector<wire::Frame> frames;
    EXPECT_TRUE(wire::TakeFrames(buffer, frames));
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, wire::Type::Cells);
    EXPECT_TRUE(wire::ApplyCells(frames[0].payload, viewer.data()));
  }
  return viewer;
}

TEST(ConsoleWire, FramesSplitWhereverTheBytesBreak) {
  std::string stream = wire::EncodeHello({}) + wire::EncodeKeys({{0, 0x44}, {'a', 0x1E}}) +
                       wire::Encode(wire::Type::Bell, "");
  // Fed one byte at a time, the same three frames come out, none early.
  std::string buffer;
  std::vector<wire::Frame> frames;
  for (char c : stream) {
    buffer += c;
    // An incomplete frame is not an error: the call returns true and keeps the bytes. Finished
    // frames are appended, so the one vector collects all three over the whole loop.
    ASSERT_TRUE(wire::TakeFrames(buffer, frames));
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, wire::Type::Hello);
  EXPECT_EQ(frames[1].type, wire::Type::Keys);
  EXPECT_EQ(frames[2].type, wire::Type::Bell);
  EXPECT_TRUE(buffer.empty());
  std::vector<pc::KeyPair> keys;
  ASSERT_TRUE(wire::DecodeKeys(frames[1].payload, keys));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ch, 0);
  EXPECT_EQ(keys[0].scan, 0x44);
  EXPECT_EQ(keys[1].ch, 'a');
}

TEST(ConsoleWire, AnOverlongFrameIsGarbage) {
  std::string buffer = "\x02\xFF\xFFxyz";  // 65535 bytes announced
  std::vector<wire::Frame> frames;
  EXPECT_FALSE(wire::TakeFrames(buffer, frames));
  EXPECT_TRUE(frames.empty());
  std::vector<pc::KeyPair> keys;
  EXPECT_FALSE(wire::DecodeKeys(std::string("\x00", 1), keys));  // half a pair
}

TEST(ConsoleWire, HelloCarriesVersionWantAndSize) {
  wire::Hello hello;
  hello.want = wire::Want::Status;
  hello.rows = 50;
  hello.columns = 132;
  std::string buffer = wire::EncodeHello(hello);
  std::vector<wire::Frame> frames;
  ASSERT_TRUE(wire::TakeFrames(buffer, frames));
  std::optional<wire::Hello> back = wire::DecodeHello(frames.at(0).payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, wire::kVersion);
  EXPECT_EQ(back->want, wire::Want::Status);
  EXPECT_EQ(back->rows, 50);
  EXPECT_EQ(back->columns, 132);
}

TEST(ConsoleWire, HellosOfOtherVersionsAndNonHellos) {
  struct Case {
    std::string payload;
    bool isHello;
    uint8_t version;
  } cases[] = {
      {std::string("TBEL\x01\x00\x00\x19\x00\x50", 10), true, 1},
      {std::string("TBEL\x07", 5), true, 7},           // a later viewer: known as one, refused
      {std::string("TBEL\x07whatever", 13), true, 7},  // whatever its version adds
      {std::string("TBEL\x01\x00", 6), false, 0},      // this version, cut short
      {std::string("TBEL\x01\x02\x00\x19\x00\x50", 10), true, 1},   // a watcher
      {std::string("TBEL\x01\x09\x00\x19\x00\x50", 10), false, 0},  // no such want
      {"GET / HTTP/1.1", false, 0},
      {"", false, 0},
  };
  // A full hello of this version is 10 bytes: the four letters, a version byte, a want byte, then
  // rows and columns in two bytes each. For another version only the letters and the version byte
  // count, so the 5-byte payload passes while 6 bytes of version 1 do not.
  for (const Case& c : cases) {
    std::optional<wire::Hello> hello = wire::DecodeHello(c.payload);
    EXPECT_EQ(hello.has_value(), c.isHello) << c.payload;
    if (hello && c.isHello) {
      EXPECT_EQ(hello->version, c.version);
    }
  }
}

// The terminal type a viewer tells is passed to a shell's environment: plain names only.
TEST(ConsoleWire, TerminalNamesArePlain) {
  for (const char* name :
       {"xterm-256color", "tmux-256color", "vt100", "screen.xterm", "rxvt+x_y"}) {
    EXPECT_TRUE(wire::IsTerminalName(name)) << name;
  }
  // Joined from pieces because in a single literal "\0100" would be read as the octal escape \010
  // followed by '0', with no NUL in it.
  const std::string withNul = std::string("vt") + char(0) + "100";
  for (const std::string& name :
       {std::string(""), std::string("xterm\n"), std::string("a b"), std::string("x;rm -rf"),
        std::string("\x1b]0;t\x07"), std::string(65, 'x'), withNul}) {
    EXPECT_FALSE(wire::IsTerminalName(name)) << name;
  }
  // The longest name accepted: 64 characters pass, while the 65 in the list above do not.
  EXPECT_TRUE(wire::IsTerminalName(std::string(64, 'x')));
}

TEST(ConsoleWire, ChangedRunsCoverExactlyTheChange) {
  Screen before = Blank();
  Screen now = before;
  Put(now, 10, 15, "PAGING", 0x0C);
  Put(now, 0, 24, "Tess", 0x1F);
  std::vector<wire::CellRun> runs = wire::ChangedRuns(before.data(), now.data());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, 15 * 80 + 10);
  // Six letters at two bytes a cell. The count is in bytes, while `start` counts cells.
  EXPECT_EQ(runs[0].cells.size(), 12u);
  EXPECT_EQ(runs[1].start, 24 * 80);
  EXPECT_EQ(Replayed(before, now), now);
  EXPECT_TRUE(wire::ChangedRuns(now.data(), now.data()).empty());
}

TEST(ConsoleWire, CloseChangesShareARun) {
  Screen before = Blank();
  Screen now = before;
  Put(now, 5, 0, "a", 0x07);
  Put(now, 8, 0, "b", 0x07);   // two unchanged cells between: one run
  Put(now, 20, 0, "c", 0x07);  // far: a run of its own
  std::vector<wire::CellRun> runs = wire::ChangedRuns(before.data(), now.data());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, 5);
  // Cells 5 to 8, with the two unchanged ones sent along: 4 cells, 8 bytes.
  EXPECT_EQ(runs[0].cells.size(), 8u);
  EXPECT_EQ(Replayed(before, now), now);
}

TEST(ConsoleWire, AWholeScreenFitsInFramesAndRandomChangesReplay) {
  Screen before = Blank();
  // The fixed seed gives the same changes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Screen now = before;
    // The index counts bytes, so a change may touch only the character or only the attribute of a
    // cell. Either must be enough to send that cell.
    for (int n = 0; n < 300; ++n) now[random() % now.size()] = uint8_t(random());
    EXPECT_EQ(Replayed(before, now), now);
    before = now;
  }
  // A null earlier screen means there is nothing to compare with, so the runs must carry the whole
  // screen. That is why the frames together are at least as long as it.
  std::vector<std::string> whole = wire::EncodeCells(wire::ChangedRuns(nullptr, before.data()));
  size_t total = 0;
  for (const std::string& frame : whole) {
    EXPECT_LE(frame.size(), wire::kHeaderBytes + wire::kMaxPayload);
    total += frame.size();
  }
  EXPECT_GE(total, before.size());
  Screen viewer = Blank();
  EXPECT_EQ(Replayed(viewer, before), before);
}

TEST(ConsoleWire, CellsOutsideTheScreenAreRefused) {
  Screen s = Blank();
  // A run starts with its first cell and its cell count, two bytes each, high byte first: 0x07CF
  // is 1999. The length is given explicitly because the literal contains a NUL.
  std::string past = std::string("\x07\xCF\x00\x02", 4) + "abcd";  // cells 1999 and 2000
  EXPECT_FALSE(wire::ApplyCells(past, s.data()));
  // Three cells are announced, which need 6 bytes, but only 2 follow.
  std::string shortRun = std::string("\x00\x00\x00\x03", 4) + "ab";
  EXPECT_FALSE(wire::ApplyCells(shortRun, s.data()));
  EXPECT_FALSE(wire::ApplyCells(std::string("\x00", 1), s.data()));
  // A refused payload must leave the viewer's screen as it was, including the cells of a run that
  // would have fitted.
  EXPECT_EQ(s, Blank());
}

TEST(ConsoleWire, CursorAndStatusRoundTrip) {
  pc::ScreenView view{nullptr, 27, 20, 0x06, 0x07};
  std::string buffer =
      wire::EncodeCursor(view) +
      wire::EncodeStatus({wire::Activity::Paging, "Tess Caller", 3, "203.0.113.5:41234"});
  std::vector<wire::Frame> frames;
  ASSERT_TRUE(wire::TakeFrames(buffer, frames));
  pc::ScreenView back{nullptr, 0, 0, 0, 0};
  ASSERT_TRUE(wire::DecodeCursor(frames.at(0).payload, back));
  EXPECT_EQ(back.cursorColumn, 27);
  EXPECT_EQ(back.cursorRow, 20);
  EXPECT_EQ(back.cursorStart, 0x06);
  wire::NodeStatus status;
  ASSERT_TRUE(wire::DecodeStatus(frames.at(1).payload, status));
  EXPECT_EQ(status.activity, wire::Activity::Paging);
  EXPECT_EQ(status.caller, "Tess Caller");
  EXPECT_EQ(status.node, 3);
  EXPECT_EQ(status.from, "203.0.113.5:41234");
  EXPECT_STREQ(wire::ActivityName(status.activity), "paging");
  EXPECT_FALSE(wire::DecodeStatus("\x63", status));  // no such activity
}

// A viewer of the first version reads the caller's name to the end of the payload: it gets no
// more than that. A version 2 payload cut short is refused.
TEST(ConsoleWire, StatusForEachVersion) {
  wire::NodeStatus status{wire::Activity::Menu, "Tess", 12, "[2001:db8::1]:23"};
  std::vector<wire::Frame> frames;
  std::string buffer = wire::EncodeStatus(status, 1) + wire::EncodeStatus(status, 2);
  ASSERT_TRUE(wire::TakeFrames(buffer, frames));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, std::string("\x01Tess"));
  // The version 2 payload: activity, name length, name, node number in two bytes, then the address
  // up to the end. That is 1 + 1 + 4 + 2 + 16 = 24 bytes.
  EXPECT_EQ(frames[1].payload, std::string("\x01\x04Tess\x00\x0c[2001:db8::1]:23", 24));
  wire::NodeStatus back;
  // The cuts fall after the activity, inside the name, and between the two bytes of the node
  // number.
  for (size_t length : {1, 4, 7}) {
    EXPECT_FALSE(wire::DecodeStatus(frames[1].payload.substr(0, length), back)) << length;
  }
  wire::NodeStatus none{wire::Activity::Menu, "", 0, ""};
  // DecodeStatus takes a payload, so the frame header is cut off by hand here. An empty name and
  // address are valid and must not be mistaken for a payload cut short.
  ASSERT_TRUE(wire::DecodeStatus(wire::EncodeStatus(none).substr(wire::kHeaderBytes), back));
  EXPECT_EQ(back.node, 0);
  EXPECT_EQ(back.from, "");
}

}  // namespace
