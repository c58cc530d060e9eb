// The emulated DOS on a host with 64-bit file offsets and time, whatever the target's word size:
// a DOS position is an unsigned 32-bit number, so a file may reach 4 GiB, past what a 32-bit
// off_t holds.
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_file_system.h"
#include "platform/dos/dos_file_system_impl.h"
#include "support/temp_dir.h"

namespace {

static_assert(sizeof(off_t) == 8, "file offsets are 64-bit on every target");
static_assert(sizeof(time_t) == 8, "time is 64-bit on every target");

using pc::dos::SeekFrom;

// A sparse file: the host stores only the byte written at the end.
TEST(LargeFile, APositionPastTwoGibibytesIsReachedWrittenAndListed) {
  tbtest::TempDir c;
  pc::DosFileSystem fs({{'C', c.path()}}, 'C');
  pc::DosFileSystem::Impl& dos = fs.impl();
  uint16_t handle = 0;
  ASSERT_EQ(dos.Create("BIG.DAT", handle), 0);
  constexpr uint32_t kFar = 0xC0000000u;  // 3 GiB, as CX:DX gives it
  uint32_t position = 0;
  ASSERT_EQ(dos.Seek(handle, static_cast<int32_t>(kFar), SeekFrom::Start, position), 0);
  EXPECT_EQ(position, kFar);
  uint16_t written = 0;
  ASSERT_EQ(dos.Write(handle, "x", 1, written), 0);
  EXPECT_EQ(written, 1);
  ASSERT_EQ(dos.Seek(handle, -1, SeekFrom::End, position), 0);
  EXPECT_EQ(position, kFar);
  ASSERT_EQ(dos.Close(handle), 0);

  struct stat st {};
  ASSERT_EQ(stat((c / "BIG.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{kFar} + 1);
  pc::dos::FindResult found;
  ASSERT_EQ(dos.FindFirst("BIG.DAT", 0, found), 0);
  EXPECT_EQ(found.size, kFar + 1);
}

}  // namespace
