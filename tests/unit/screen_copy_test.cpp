/*
 * Checks the copying of screen rectangles between text video memory and a caller's buffer. The
 * fixture fills the colour screen with a pattern computed from each cell's position, so the bytes
 * a save should give can be computed again for any rectangle. Further tests restore over a changed
 * screen, pass rectangles and buffers that must be refused, and read the port log to see how the
 * display is handled during a save. The last test sets up a monochrome machine of its own.
 */
#include "door/comm/screen_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "door/core/door_info.h"
#include "platform/core/memory.h"
#include "platform/core/port_log.h"
#include "platform/devices/ports.h"
#include "support/fresh_door.h"
#include "support/sim_pc.h"

namespace {

// Not a value PatternChar can give, so a character written over it shows.
constexpr uint8_t kUntouched = 0xA5;

// Gives 'A' to 'Z', and neighbours in a row or column differ: (1,1) is 'C' and (2,1) is 'D'. Cells
// on one diagonal share a letter, but the attribute tells them apart.
uint8_t PatternChar(int x, int y) {
  return uint8_t('A' + (x + y) % 26);
}
// Kept to one byte: cell (80,25) gives 560 + 325 = 885, which leaves 0x75.
uint8_t PatternAttr(int x, int y) {
  return uint8_t((x * 7 + y * 13) & 0xFF);
}

class ScreenCopyTest : public testing::Test {
 protected:
  // The member pc_ is built before this body runs, so the simulated memory is there for the calls
  // below.
  ScreenCopyTest() {
    tbtest::FreshDoor();
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 80; ++x) {
        // A row takes 160 bytes and a cell two, character first. Cell (80,25) is at 24 * 160 + 79
        // * 2 = 3998.
        uint16_t offset = uint16_t((y - 1) * 160 + (x - 1) * 2);
        pc::PokeB(0xB800, offset, PatternChar(x, y));
        pc::PokeB(0xB800, offset + 1, PatternAttr(x, y));
      }
    }
  }

  std::vector<uint8_t> Screen() const {
    // 80 columns by 25 rows, two bytes a cell.
    std::vector<uint8_t> bytes(4000);
    for (uint16_t i = 0; i < 4000; ++i) bytes[i] = pc::PeekB(0xB800, i);
    return bytes;
  }

  // The bytes the rectangle should give: rows in order, each row's cells without gaps.
  static std::vector<uint8_t> Expected(int x1, int y1, int x2, int y2) {
    std::vector<uint8_t> bytes;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        bytes.push_back(PatternChar(x, y));
        bytes.push_back(PatternAttr(x, y));
      }
    }
    return bytes;
  }

  tbtest::SimPc pc_;
};

struct SaveCase {
  const char* name;
  int16_t x1, y1, x2, y2;
  // Columns times rows times two, as in FourRows: 80 * 4 * 2 = 640.
  size_t bytes;
};

class SaveTest : public ScreenCopyTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, FillsTheBufferRowByRowWithoutGaps) {
  const SaveCase& c = GetParam();
  // Longer than the 4000 bytes of a full screen, so the byte after the copy can be checked even
  // for WholeScreen.
  std::vector<uint8_t> buffer(4100, kUntouched);
  ASSERT_TRUE(door::SaveScreenRegion(c.x1, c.y1, c.x2, c.y2, buffer.data()));
  std::vector<uint8_t> filled(buffer.begin(), buffer.begin() + long(c.bytes));
  EXPECT_EQ(filled, Expected(c.x1, c.y1, c.x2, c.y2));
  EXPECT_EQ(buffer[c.bytes], kUntouched);  // and not one byte more
}

INSTANTIATE_TEST_SUITE_P(Rectangles, SaveTest,
                         testing::Values(SaveCase{"FourRows", 1, 7, 80, 10, 640},
                                         SaveCase{"RowWithoutTheLastCell", 1, 5, 79, 5, 158},
                                         SaveCase{"LastCell", 80, 25, 80, 25, 2},
                                         SaveCase{"FirstCell", 1, 1, 1, 1, 2},
                                         SaveCase{"Band", 20, 3, 29, 6, 80},
                                         SaveCase{"WholeScreen", 1, 1, 80, 25, 4000}),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // list and hold only letters, digits and underscores.
                           return info.param.name;
                         });

TEST_F(ScreenCopyTest, LastCellComesFromOffset3998) {
  // Written by plain offset, so this test does not depend on the fixture's own formula.
  pc::PokeB(0xB800, 3998, 'Q');
  pc::PokeB(0xB800, 3999, 0x4E);
  uint8_t buffer[2] = {};
  ASSERT_TRUE(door::SaveScreenRegion(80, 25, 80, 25, buffer));
  EXPECT_EQ(buffer[0], 'Q');
  EXPECT_EQ(buffer[1], 0x4E);
}

TEST_F(ScreenCopyTest, RestorePutsTheBufferBackInTheSameOrder) {
  const std::vector<uint8_t> before = Screen();
  const uint8_t buffer[12] = {'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6};
  ASSERT_TRUE(door::RestoreScreenRegion(3, 2, 5, 3, buffer));
  std::vector<uint8_t> expected = before;
  // Three columns make 6 bytes a row. Row 2 starts at 160 and column 3 is 4 bytes in; the second
  // half of the buffer goes to row 3, which starts at 320.
  for (int i = 0; i < 6; ++i) expected[160 + 4 + i] = buffer[i];
  for (int i = 0; i < 6; ++i) expected[320 + 4 + i] = buffer[6 + i];
  // The whole screen is compared, so a write outside the rectangle fails as well.
  EXPECT_EQ(Screen(), expected);
}

struct RoundTripCase {
  int16_t x1, y1, x2, y2;
};

class RoundTripTest : public ScreenCopyTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, SaveThenRestoreLeavesTheScreenAsItWas) {
  const RoundTripCase& c = GetParam();
  const std::vector<uint8_t> before = Screen();
  std::vector<uint8_t> buffer(4000);
  ASSERT_TRUE(door::SaveScreenRegion(c.x1, c.y1, c.x2, c.y2, buffer.data()));
  // Even offsets hold characters and odd ones attributes. The pattern has no blanks, so a cell
  // that was not restored can be told from one that was.
  for (uint16_t i = 0; i < 4000; ++i) pc::PokeB(0xB800, i, i % 2 ? 0x07 : ' ');  // overwritten
  ASSERT_TRUE(door::RestoreScreenRegion(c.x1, c.y1, c.x2, c.y2, buffer.data()));
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      // Cells outside the rectangle must still hold the blanks, which shows that the restore kept
      // to its bounds.
      bool inside = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
      size_t offset = size_t((y - 1) * 160 + (x - 1) * 2);
      EXPECT_EQ(pc_.CharAt(x, y), inside ? before[offset] : ' ') << x << "," << y;
      EXPECT_EQ(pc_.AttrAt(x, y), inside ? before[offset + 1] : 0x07) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, RoundTripTest,
                         testing::Values(RoundTripCase{1, 1, 80, 25}, RoundTripCase{1, 7, 80, 10},
                                         RoundTripCase{1, 24, 80, 24},
                                         RoundTripCase{5, 5, 60, 20}));

struct RefusedCase {
  const char* name;
  int16_t x1, y1, x2, y2;
};

class RefusedTest : public ScreenCopyTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, CopiesNothing) {
  const RefusedCase& c = GetParam();
  std::vector<uint8_t> buffer(4100, kUntouched);
  EXPECT_FALSE(door::SaveScreenRegion(c.x1, c.y1, c.x2, c.y2, buffer.data()));
  // A bad rectangle is refused whole and not clipped: columns 70 to 81 are mostly on the screen,
  // yet no byte is copied.
  EXPECT_EQ(buffer, std::vector<uint8_t>(4100, kUntouched));

  const std::vector<uint8_t> before = Screen();
  // The buffer still holds the filler, which is no character of the pattern, so even a partial
  // restore would change the screen.
  EXPECT_FALSE(door::RestoreScreenRegion(c.x1, c.y1, c.x2, c.y2, buffer.data()));
  EXPECT_EQ(Screen(), before);
}

INSTANTIATE_TEST_SUITE_P(Rectangles, RefusedTest,
                         testing::Values(RefusedCase{"ColumnZero", 0, 1, 10, 1},
                                         RefusedCase{"RowZero", 1, 0, 10, 1},
                                         RefusedCase{"PastColumn80", 70, 1, 81, 1},
                                         RefusedCase{"PastRow25", 1, 20, 80, 26},
                                         RefusedCase{"ColumnsReversed", 10, 1, 9, 1},
                                         RefusedCase{"RowsReversed", 1, 10, 80, 9},
                                         RefusedCase{"Negative", -1, 1, 10, 1}),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                           return info.param.name;
                         });

TEST_F(ScreenCopyTest, NoBufferIsRefused) {
  // The rectangle is a good one, so the missing buffer is the only reason to refuse.
  EXPECT_FALSE(door::SaveScreenRegion(1, 1, 80, 25, nullptr));
  EXPECT_FALSE(door::RestoreScreenRegion(1, 1, 80, 25, nullptr));
}

TEST_F(ScreenCopyTest, WithTheSnowFlagOffNoPortIsTouched) {
  std::vector<uint8_t> buffer(4000);
  pc::SetPortLogging(true);
  // Cleared after logging is switched on, so that only the two copies below can add entries.
  pc::ClearPortLog();
  ASSERT_TRUE(door::SaveScreenRegion(1, 1, 80, 25, buffer.data()));
  ASSERT_TRUE(door::RestoreScreenRegion(1, 1, 80, 25, buffer.data()));
  EXPECT_TRUE(pc::PortLog().empty());
}

TEST_F(ScreenCopyTest, WithTheSnowFlagOnTheDisplayIsBlankedFromARetraceOn) {
  con::gConsole.snowCheck = true;
  // The mode byte that the save is expected to start from and to write back at the end.
  pc::PokeB(pc::kBiosSegment, pc::kBiosModeControl, 0x2D);
  std::vector<uint8_t> buffer(4000);
  pc::SetPortLogging(true);
  pc::ClearPortLog();
  ASSERT_TRUE(door::SaveScreenRegion(1, 1, 80, 25, buffer.data()));
  const std::vector<pc::PortAccess> log = pc::PortLog();

  ASSERT_GE(log.size(), 3u);
  size_t blank = 0;
  // Steps over the reads that come before the first write; each must be of the status port.
  // Afterwards blank is the index of that write.
  while (blank < log.size() && !log[blank].write) {
    EXPECT_EQ(log[blank].port, pc::kCgaStatus);
    ++blank;
  }
  ASSERT_GE(blank, 1u);
  EXPECT_NE(log[blank - 1].value & 0x08, 0);  // the last status read saw the retrace
  // Bit 0x08 of the CGA status is the vertical retrace. The earlier reads must not have it, so the
  // wait ended at the first read that showed it.
  for (size_t i = 0; i + 1 < blank; ++i) EXPECT_EQ(log[i].value & 0x08, 0);
  // Just two writes follow the reads, so the copy itself goes on between them without touching a
  // port.
  ASSERT_EQ(log.size(), blank + 2);
  // Clearing bit 0x08, which enables the picture, turns 0x2D into 0x25; the second write brings it
  // back.
  EXPECT_EQ(log[blank], (pc::PortAccess{true, pc::kCgaModeControl, 0x25}));
  EXPECT_EQ(log[blank + 1], (pc::PortAccess{true, pc::kCgaModeControl, 0x2D}));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), Expected(1, 1, 80, 25));
}

TEST(ScreenCopyMonoTest, CopiesFromTheMonochromeScreen) {
  tbtest::SimPcOptions options;
  options.monochrome = true;
  // The variable does not hide the namespace in calls such as pc::PokeB, because a name before ::
  // is looked up only among namespaces, types and templates.
  tbtest::SimPc pc(options);
  tbtest::FreshDoor();
  con::ConInit();
  // Monochrome text memory is at segment B000, not at the B800 of the colour screen.
  pc::PokeB(0xB000, 0, 'M');
  pc::PokeB(0xB000, 1, 0x70);
  uint8_t buffer[2] = {};
  ASSERT_TRUE(door::SaveScreenRegion(1, 1, 1, 1, buffer));
  EXPECT_EQ(buffer[0], 'M');
  EXPECT_EQ(buffer[1], 0x70);
  const uint8_t back[2] = {'N', 0x0F};
  ASSERT_TRUE(door::RestoreScreenRegion(1, 1, 1, 1, back));
  EXPECT_EQ(pc.CharAt(1, 1), 'N');
  EXPECT_EQ(pc.AttrAt(1, 1), 0x0F);
}

}  // namespace
