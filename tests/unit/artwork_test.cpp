// The block-letter pictures must fit their places on the screens exactly and be drawn only
// with code page 437 line pieces.
#include "pager/artwork.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PictureCase {
  const char* name;
  const tollbell::Picture& (*picture)();
  std::size_t width;
};

const PictureCase kPictures[] = {
    {"program logo", tollbell::TollbellLogo, 23},
    {"bulletin title", tollbell::BulletinTitle, 39},
    {"paging banner", tollbell::PagingBanner, 33},
    {"refusal banner", tollbell::SorryBanner, 15},
    {"no-answer banner", tollbell::NotInBanner, 53},
    {"no-bulletin banner", tollbell::NoBulletinsBanner, 60},
};

bool IsLinePiece(unsigned char c) {
  return c == ' ' || (c >= 0xB3 && c <= 0xDA);
}

TEST(Artwork, EveryRowHasThePictureWidth) {
  for (const PictureCase& c : kPictures) {
    const tollbell::Picture& p = c.picture();
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(p[row].size(), c.width) << c.name << " row " << row;
    }
  }
}

TEST(Artwork, DrawnWithLinePiecesOnly) {
  for (const PictureCase& c : kPictures) {
    for (const std::string& row : c.picture()) {
      for (unsigned char ch : row) {
        EXPECT_TRUE(IsLinePiece(ch)) << c.name << ": byte " << static_cast<int>(ch);
      }
    }
  }
}

TEST(Artwork, PicturesStartAndEndWithInk) {
  // Blank edge columns would shift the picture off the columns it is placed at.
  for (const PictureCase& c : kPictures) {
    const tollbell::Picture& p = c.picture();
    bool firstInked = false, lastInked = false;
    for (const std::string& row : p) {
      firstInked = firstInked || row.front() != ' ';
      lastInked = lastInked || row.back() != ' ';
    }
    EXPECT_TRUE(firstInked) << c.name;
    EXPECT_TRUE(lastInked) << c.name;
  }
}

TEST(Artwork, WordsAreSeparatedByBlankColumns) {
  // "PAGING  SYSOP" has a two-column word gap: two columns blank on all three rows.
  const tollbell::Picture& p = tollbell::PagingBanner();
  int blankColumns = 0;
  for (std::size_t col = 0; col < p[0].size(); ++col) {
    if (p[0][col] == ' ' && p[1][col] == ' ' && p[2][col] == ' ') ++blankColumns;
  }
  EXPECT_EQ(blankColumns, 2);
}

TEST(Artwork, UnknownLettersAreLeftOut) {
  tollbell::Picture p = tollbell::Letter3("I?I");
  EXPECT_EQ(p[0], "\xd2\xd2");
  EXPECT_EQ(p[1], "\xba\xba");
  EXPECT_EQ(p[2], "\xd0\xd0");
}

}  // namespace
