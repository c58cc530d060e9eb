// Text and record files of the run-time on a simulated machine whose drive C: is a temporary
// host directory.
#include "console/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"

namespace {

using con::RecordFile;
using con::TextFile;
using tbtest::FileExistsOnHost;
using tbtest::ReadFile;
using tbtest::WriteFile;

// Googletest builds a new fixture for each test, so pc_ and its drive start afresh and no test
// sees another's files. Tests place files on the host through HostPath and reach the same files by
// their DOS names.
class DosFilesTest : public ::testing::Test {
 protected:
  std::string HostPath(const std::string& relative) { return pc_.HostPath(relative); }

  // Reads the file to its physical end; the bytes, or "error N".
  std::string ReadAll(const std::string& path) {
    TextFile file;
    if (int error = con::TextOpenRead(file, path)) return "error " + std::to_string(error);
    std::string text;
    for (;;) {
      uint8_t byte = 0;
      bool end = false;
      if (int error = con::TextReadByte(file, byte, end)) return "error " + std::to_string(error);
      if (end) {
        // The byte handed over at the end is 26 too, the value of a Ctrl-Z, so the end flag alone
        // tells the end from a Ctrl-Z in the content.
        EXPECT_EQ(byte, 26);
        break;
      }
      text += static_cast<char>(byte);
    }
    EXPECT_EQ(con::TextClose(file), 0);
    return text;
  }

  tbtest::SimPc pc_;
};

TEST_F(DosFilesTest, TextIsReadByteByByteToThePhysicalEnd) {
  // Lengths around the run-time's read block; Ctrl-Z inside is an ordinary byte here.
  const size_t block = con::kTextReadBlock;
  for (size_t length : {size_t{0}, size_t{1}, block - 1, block, block + 1, 2 * block + 300}) {
    std::string content;
    // Ctrl-Z falls at offsets 3, 10, 17 and so on, with letters elsewhere. The pattern repeats
    // after 182 bytes, so text shifted by less than that differs.
    for (size_t i = 0; i < length; ++i)
      content += static_cast<char>(i % 7 == 3 ? 26 : 'a' + i % 26);
    WriteFile(HostPath("text.txt"), content);
    EXPECT_EQ(ReadAll("C:\\TEXT.TXT"), content) << length;
  }
}

TEST_F(DosFilesTest, TheEndOfFileStaysTheEnd) {
  WriteFile(HostPath("one.txt"), "x");
  TextFile file;
  ASSERT_EQ(con::TextOpenRead(file, "ONE.TXT"), 0);
  uint8_t byte = 0;
  bool end = true;
  ASSERT_EQ(con::TextReadByte(file, byte, end), 0);
  EXPECT_FALSE(end);
  EXPECT_EQ(byte, 'x');
  // Reading past the end is no error: each further call returns 0, with end set and 26 in the
  // byte.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(con::TextReadByte(file, byte, end), 0);
    EXPECT_TRUE(end);
    EXPECT_EQ(byte, 26);
  }
  EXPECT_EQ(con::TextClose(file), 0);
}

TEST_F(DosFilesTest, OpeningErrorsAreDosErrors) {
  TextFile file;
  // The codes are those of DOS: 2 file not found, 3 path not found, 15 invalid drive. One TextFile
  // goes through all five failures and must not be marked open afterwards.
  EXPECT_EQ(con::TextOpenRead(file, "MISSING.TXT"), 2);
  EXPECT_EQ(con::TextOpenRead(file, "NODIR\\MISSING.TXT"), 3);
  EXPECT_EQ(con::TextCreate(file, "NODIR\\NEW.TXT"), 3);
  EXPECT_EQ(con::TextAppend(file, "MISSING.TXT"), 2);
  EXPECT_FALSE(FileExistsOnHost(HostPath("MISSING.TXT")));  // appending creates nothing
  EXPECT_EQ(con::TextOpenRead(file, "Q:\\X.TXT"), 15);
  EXPECT_FALSE(file.open);
}

TEST_F(DosFilesTest, CreateWritesLinesEndingInCrLf) {
  // The host spelling differs from the DOS name, so creating has to find and empty this file
  // rather than make a second one beside it. The final check reads it under the old spelling.
  WriteFile(HostPath("Out.Txt"), "old content that goes away");
  TextFile file;
  ASSERT_EQ(con::TextCreate(file, "OUT.TXT"), 0);
  EXPECT_EQ(con::TextWrite(file, "first"), 0);
  EXPECT_EQ(con::TextWriteLn(file, " line"), 0);
  EXPECT_EQ(con::TextWriteLn(file, ""), 0);
  EXPECT_EQ(con::TextWriteLn(file, "\x7f\xfe"), 0);
  EXPECT_EQ(con::TextClose(file), 0);
  EXPECT_EQ(ReadFile(HostPath("Out.Txt")), "first line\r\n\r\n\x7f\xfe\r\n");
}

TEST_F(DosFilesTest, AppendCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  const std::string a200(200, 'a');
  // Replaces the byte at the given offset and keeps the length, so a200 stays at 200 bytes and its
  // last 128 start at offset 72.
  auto with = [](const std::string& s, size_t at) {
    return s.substr(0, at) + '\x1a' + s.substr(at + 1);
  };
  struct AppendCase {
    const char* what;
    std::string before;
    std::string after;  // once "XY" is appended
  };
  // With 200 bytes, a Ctrl-Z at 72 is inside the searched part and cuts there, while one at 71 is
  // outside and stays. With both 50 and 100 set, the cut comes at 100. The "def" literal stands
  // apart because d, e and f are hex digits and would be taken into the \x1a escape.
  const AppendCase cases[] = {
      {"empty file", "", "XY"},
      {"no Ctrl-Z", "abc\r\n", "abc\r\nXY"},
      {"Ctrl-Z at the end", "abc\x1a", "abcXY"},
      {"the first of two",
       "abc\x1a\x1a"
       "def",
       "abcXY"},
      {"early Ctrl-Z is kept", with(a200, 50), with(a200, 50) + "XY"},
      {"first inside the last 128", with(with(a200, 50), 100),
       with(a200, 50).substr(0, 100) + "XY"},
      {"first byte of the last 128", with(a200, 72), a200.substr(0, 72) + "XY"},
      {"just before the last 128", with(a200, 71), with(a200, 71) + "XY"},
  };
  for (const AppendCase& c : cases) {
    WriteFile(HostPath("callers.log"), c.before);
    TextFile file;
    ASSERT_EQ(con::TextAppend(file, "CALLERS.LOG"), 0) << c.what;
    EXPECT_EQ(con::TextWrite(file, "XY"), 0) << c.what;
    EXPECT_EQ(con::TextClose(file), 0) << c.what;
    EXPECT_EQ(ReadFile(HostPath("callers.log")), c.after) << c.what;
  }
}

TEST_F(DosFilesTest, CreateNewLeavesAFileThatIsThereAsItIs) {
  WriteFile(HostPath("callers.log"), "another node's entry\r\n");
  TextFile file;
  // Code 80 is the DOS "file exists" error; the file must be neither emptied nor opened.
  EXPECT_EQ(con::TextCreateNew(file, "CALLERS.LOG"), 80);
  EXPECT_FALSE(file.open);
  EXPECT_EQ(ReadFile(HostPath("callers.log")), "another node's entry\r\n");
  ASSERT_EQ(con::TextCreateNew(file, "NEW.LOG"), 0);
  EXPECT_EQ(con::TextWriteLn(file, "mine"), 0);
  EXPECT_EQ(con::TextClose(file), 0);
  EXPECT_EQ(ReadFile(HostPath("NEW.LOG")), "mine\r\n");
}

// Another program (a second node) holds a lock on the whole log while it appends: a locked
// append waits for it, Ctrl-Z cut included, or gives up with 33 once its wait is over.
TEST_F(DosFilesTest, ALockedAppendWaitsForTheOtherProgramsLockWithinItsWait) {
  struct WaitCase {
    const char* what;
    int64_t releaseMs;  // when the other program is done; -1: never
    int result;
    std::string after;
  };
  const WaitCase cases[] = {
      {"free at once", 0, 0, "one\r\ntwo"},
      {"released after two seconds", 2000, 0, "one\r\ntwo"},
      {"held past the wait", -1, 33, "one\r\n\x1a"},
  };
  for (const WaitCase& c : cases) {
    WriteFile(HostPath("callers.log"), "one\r\n\x1a");
    int other = open(HostPath("callers.log").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Zeroed fields matter: a length of 0 locks to the end of the file however far it grows, and
    // F_OFD_SETLK requires l_pid to be 0. Such a lock belongs to the open file description, not
    // the process, so it can conflict with another opening in this same process.
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    if (c.releaseMs != 0) {
      ASSERT_EQ(fcntl(other, F_OFD_SETLK, &region), 0) << c.what;
    }
    const int64_t startMs = pc_.ElapsedMicros() / 1000;
    // Closing the descriptor drops the lock. The time is that of the simulated machine, so the
    // action falls due while TextAppendLocked waits.
    if (c.releaseMs > 0) pc_.host().ActionAt(startMs + c.releaseMs, [&] { close(other); });
    TextFile file;
    EXPECT_EQ(con::TextAppendLocked(file, "CALLERS.LOG", 5000), c.result) << c.what;
    const int64_t waitedMs = pc_.ElapsedMicros() / 1000 - startMs;
    if (c.result == 0) {
      EXPECT_EQ(con::TextWrite(file, "two"), 0) << c.what;
      EXPECT_EQ(con::TextClose(file), 0) << c.what;
      EXPECT_GE(waitedMs, c.releaseMs) << c.what;
      EXPECT_LE(waitedMs, c.releaseMs + 100) << c.what;
    } else {
      // Error 33 is the DOS lock violation. The Ctrl-Z is still in the file afterwards, so the cut
      // must not be made before the lock is gained.
      EXPECT_FALSE(file.open) << c.what;
      EXPECT_GE(waitedMs, 5000) << c.what;
      EXPECT_LE(waitedMs, 5100) << c.what;
    }
    // In the timed case the action has already closed the descriptor; closing it twice could hit
    // an unrelated file that has since been given the same number.
    if (c.releaseMs <= 0) close(other);
    EXPECT_EQ(ReadFile(HostPath("callers.log")), c.after) << c.what;
  }
}

TEST_F(DosFilesTest, AFullDiskIsAWriteError) {
  // Lasts to the end of the test. Creating and opening an empty file still work, so the failure
  // comes from the write as 101, and closing gives 0 although the text is lost.
  tbtest::DiskFullPast full(0);
  TextFile file;
  ASSERT_EQ(con::TextCreate(file, "FULL.LOG"), 0);
  EXPECT_EQ(con::TextWriteLn(file, "lost"), 101);
  EXPECT_EQ(con::TextClose(file), 0);
  ASSERT_EQ(con::TextAppend(file, "FULL.LOG"), 0);
  EXPECT_EQ(con::TextWrite(file, "lost"), 101);
  EXPECT_EQ(con::TextClose(file), 0);
}

// What was appended since the open is taken back to the byte, the Ctrl-Z cut staying made; the
// host's account of a failed write names the host file.
TEST_F(DosFilesTest, AnAppendIsTakenBackToWhereItBegan) {
  const std::string before = "first entry\r\n";
  WriteFile(HostPath("callers.log"), before + "\x1a junk after the Ctrl-Z");
  TextFile file;
  ASSERT_EQ(con::TextAppendLocked(file, "CALLERS.LOG", 0), 0);
  ASSERT_EQ(con::TextWrite(file, "second entry, half of it"), 0);
  // Goes back to the length after the cut, 13 bytes here, and not to the length the file had
  // before it was opened. Once the file is closed there is nothing to take back, hence 103.
  EXPECT_EQ(con::TextTakeBack(file), 0);
  EXPECT_EQ(con::TextClose(file), 0);
  EXPECT_EQ(ReadFile(HostPath("callers.log")), before);
  EXPECT_EQ(con::TextTakeBack(file), 103);

  WriteFile(HostPath("full.log"), "");
  tbtest::DiskFullPast full(0);
  ASSERT_EQ(con::TextAppend(file, "FULL.LOG"), 0);
  EXPECT_EQ(con::TextWrite(file, "lost"), 101);
  // "File too large" is the host's text for EFBIG.
  EXPECT_EQ(pc::dos::HostErrorDetail(), HostPath("full.log") + ": File too large");
  EXPECT_EQ(con::TextClose(file), 0);
}

// Critical sections nest: the host holds the end signals from the first begin to the last end.
TEST_F(DosFilesTest, CriticalSectionsHoldTheEndSignalsUntilTheLastEnds) {
  pc::dos::BeginCriticalSection();
  pc::dos::BeginCriticalSection();
  pc::dos::EndCriticalSection();
  // The list records changes, not calls: two begins gave one entry, and the first end added none.
  EXPECT_EQ(pc_.host().EndSignalHolds(), (std::vector<bool>{true}));
  pc::dos::EndCriticalSection();
  pc::dos::EndCriticalSection();  // one end too many changes nothing
  EXPECT_EQ(pc_.host().EndSignalHolds(), (std::vector<bool>{true, false}));
}

TEST_F(DosFilesTest, FilesThatAreNotOpenGive103) {
  TextFile text;
  uint8_t byte = 0;
  bool end = false;
  EXPECT_EQ(con::TextReadByte(text, byte, end), 103);
  EXPECT_EQ(con::TextWrite(text, "x"), 103);
  EXPECT_EQ(con::TextWriteLn(text, "x"), 103);
  EXPECT_EQ(con::TextClose(text), 103);
  RecordFile record;
  char buffer[128];
  EXPECT_EQ(con::RecordSeek(record, 0), 103);
  EXPECT_EQ(con::RecordRead(record, buffer), 103);
  EXPECT_EQ(con::RecordClose(record), 103);

  WriteFile(HostPath("a.txt"), "a");
  ASSERT_EQ(con::TextOpenRead(text, "A.TXT"), 0);
  ASSERT_EQ(con::TextClose(text), 0);
  EXPECT_EQ(con::TextClose(text), 103);
  EXPECT_EQ(con::TextReadByte(text, byte, end), 103);
}

TEST_F(DosFilesTest, ATextFileWorksInOneDirectionOnly) {
  WriteFile(HostPath("a.txt"), "a");
  TextFile file;
  uint8_t byte = 0;
  bool end = false;
  ASSERT_EQ(con::TextOpenRead(file, "A.TXT"), 0);
  // Code 105 means not open for output and 104 not open for input; 103 is kept for files that are
  // not open at all.
  EXPECT_EQ(con::TextWrite(file, "x"), 105);
  EXPECT_EQ(con::TextClose(file), 0);
  ASSERT_EQ(con::TextAppend(file, "A.TXT"), 0);
  EXPECT_EQ(con::TextReadByte(file, byte, end), 104);
  EXPECT_EQ(con::TextClose(file), 0);
  EXPECT_EQ(ReadFile(HostPath("a.txt")), "a");
}

TEST_F(DosFilesTest, RecordsAreReadWholeOrNotAtAll) {
  // Record 3 starts at byte 12 and has two of its four bytes, so reading it fails with 100 just
  // like a record wholly past the end.
  WriteFile(HostPath("USERS"), "AAAABBBBCCCCDD");  // three records of 4 and a short one
  RecordFile file;
  ASSERT_EQ(con::RecordOpen(file, "users", 4, con::RecordMode::ReadOnly), 0);
  char record[5] = {};
  struct RecordCase {
    uint32_t number;
    int error;
    const char* content;
  };
  const RecordCase cases[] = {
      {1, 0, "BBBB"}, {0, 0, "AAAA"}, {2, 0, "CCCC"},
      {3, 100, ""},   {4, 100, ""},   {1000000, 100, ""},
  };
  for (const RecordCase& c : cases) {
    // Seeking past the end succeeds, even to record 1000000; the error comes with the read. The
    // cases go out of order, so a seek has to be absolute.
    ASSERT_EQ(con::RecordSeek(file, c.number), 0) << c.number;
    EXPECT_EQ(con::RecordRead(file, record), c.error) << c.number;
    if (c.error == 0) {
      EXPECT_EQ(std::string(record, 4), c.content) << c.number;
    }
  }
  // Reading goes on from where the last record ended.
  ASSERT_EQ(con::RecordSeek(file, 0), 0);
  ASSERT_EQ(con::RecordRead(file, record), 0);
  ASSERT_EQ(con::RecordRead(file, record), 0);
  EXPECT_EQ(std::string(record, 4), "BBBB");
  EXPECT_EQ(con::RecordClose(file), 0);
  EXPECT_FALSE(file.open);
}

TEST_F(DosFilesTest, RecordOpenDefaultsToReadingAndWriting) {
  WriteFile(HostPath("users"), std::string(128, 'u'));
  RecordFile file;
  EXPECT_EQ(con::RecordOpen(file, "MISSING", 128), 2);
  // The default mode asks for writing too, which the read-only attribute refuses with 5, access
  // denied. Naming ReadOnly opens the same file.
  ASSERT_EQ(pc::dos::SetAttributes("USERS", pc::dos::kAttrReadOnly), 0);
  EXPECT_EQ(con::RecordOpen(file, "USERS", 128), 5);
  ASSERT_EQ(con::RecordOpen(file, "USERS", 128, con::RecordMode::ReadOnly), 0);
  EXPECT_EQ(file.recordSize, 128);
  char record[128];
  EXPECT_EQ(con::RecordRead(file, record), 0);
  EXPECT_EQ(con::RecordClose(file), 0);
}

}  // namespace
