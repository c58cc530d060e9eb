// The journal of a save: its text, which leftover journals a save trusts, and what the next save
// does with one that a save cut off left behind (every row of the take-back table), on a
// simulated machine whose drive C: is a temporary host directory.
#include "pager/save_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "pager/pager_files.h"
#include "support/sim_pc.h"
#include "support/temp_dir.h"

namespace {

using tollbell::JournalFile;
using tollbell::JournalState;
using tollbell::TakeBackStep;

const char* const kLog = "C:\\NWORK\\CALLERS.LOG";
const char* const kDisplay = "C:\\DISPLAY\\1.BBS";
// Where a journal used to be, beside the log, in a folder others may write.
const char* const kBesideTheLog = "NWORK/CALLERS.JNL";

TEST(SaveJournal, ItsTextReadsBackAndNoPartOfItIsAWholeJournal) {
  std::vector<JournalFile> files = {{kLog, 120, 470}, {kDisplay, 0, 812}};
  std::string text = tollbell::JournalText(files);
  EXPECT_EQ(
      text,
      "TOLLBELL SAVE JOURNAL\r\n120 470 C:\\NWORK\\CALLERS.LOG\r\n0 812 C:\\DISPLAY\\1.BBS\r\n"
      "END OF SAVE JOURNAL\r\n");
  std::vector<JournalFile> read;
  ASSERT_EQ(tollbell::ParseJournal(text, read), JournalState::Whole);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].path, kDisplay);
  EXPECT_EQ(read[0].before, 120u);
  EXPECT_EQ(read[0].after, 470u);
  // A write cut short at any byte leaves no end mark.
  for (size_t length = 0; length < text.size(); ++length) {
    EXPECT_EQ(tollbell::ParseJournal(text.substr(0, length), read), JournalState::Torn) << length;
    EXPECT_TRUE(read.empty());
  }
}

TEST(SaveJournal, TextThatIsNoJournalIsBad) {
  const std::string end = "END OF SAVE JOURNAL\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {"another heading", "SAVE\r\n1 2 C:\\A.LOG\r\n" + end},
      {"no file", "TOLLBELL SAVE JOURNAL\r\n" + end},
      {"a size that is not a number", "TOLLBELL SAVE JOURNAL\r\n1x 2 C:\\A.LOG\r\n" + end},
      {"a negative size", "TOLLBELL SAVE JOURNAL\r\n-1 2 C:\\A.LOG\r\n" + end},
      {"a size past 32 bits", "TOLLBELL SAVE JOURNAL\r\n1 4294967296 C:\\A.LOG\r\n" + end},
      {"before past after", "TOLLBELL SAVE JOURNAL\r\n9 2 C:\\A.LOG\r\n" + end},
      {"no path", "TOLLBELL SAVE JOURNAL\r\n1 2 \r\n" + end},
      {"a control byte in the path", "TOLLBELL SAVE JOURNAL\r\n1 2 C:\\A\x1b.LOG\r\n" + end},
      {"a bare LF inside", "TOLLBELL SAVE JOURNAL\n1 2 C:\\A.LOG\r\n" + end},
  };
  for (const auto& [what, text] : cases) {
    std::vector<JournalFile> read;
    EXPECT_EQ(tollbell::ParseJournal(text, read), JournalState::Bad) << what;
  }
}

TEST(SaveJournal, TheTakeBackTable) {
  const JournalFile file{kLog, 100, 160};
  EXPECT_EQ(tollbell::TakeBackStepFor(file, 160), TakeBackStep::CutBack);
  EXPECT_EQ(tollbell::TakeBackStepFor(file, 100), TakeBackStep::Nothing);
  for (uint32_t size : {0u, 99u, 101u, 159u, 161u, 320u}) {
    EXPECT_EQ(tollbell::TakeBackStepFor(file, size), TakeBackStep::ChangedSince) << size;
  }
}

TEST(SaveJournal, OnlyTheSavesOwnFoldersAreTrusted) {
  const std::vector<std::string> paths = {kLog, kDisplay};
  struct Case {
    const char* what;
    std::vector<JournalFile> files;
    bool fits;
  };
  const Case cases[] = {
      {"the same files", {{kLog, 0, 1}, {kDisplay, 0, 1}}, true},
      {"another letter case",
       {{"c:\\nwork\\callers.log", 0, 1}, {"c:\\display\\1.bbs", 0, 1}},
       true},
      {"another recipient's display file", {{kLog, 0, 1}, {"C:\\DISPLAY\\7.BBS", 0, 1}}, true},
      {"the log only", {{kLog, 0, 1}}, true},
      {"another first file", {{"C:\\NWORK\\OTHER.LOG", 0, 1}, {kDisplay, 0, 1}}, false},
      {"a file in another folder", {{kLog, 0, 1}, {"C:\\AUTOEXEC.BAT", 0, 1}}, false},
      {"out of the folder", {{kLog, 0, 1}, {"C:\\DISPLAY\\..\\CONFIG.SYS", 0, 1}}, false},
      {"a folder below it", {{kLog, 0, 1}, {"C:\\DISPLAY\\SUB\\1.BBS", 0, 1}}, false},
      {"a wildcard", {{kLog, 0, 1}, {"C:\\DISPLAY\\*.BBS", 0, 1}}, false},
      {"more files than the save", {{kLog, 0, 1}, {kDisplay, 0, 1}, {kDisplay, 0, 1}}, false},
      {"no file", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tollbell::JournalFitsSave(c.files, paths), c.fits) << c.what;
  }
}

// A file's state when the next save comes.
enum class Left { Before, After, Changed, Missing };

struct LeftoverCase {
  const char* what;
  Left log, display;
  std::string logAfter, displayAfter;  // what the files hold before the new entries
  const char* said;                    // part of the sysop's log line
};

class LeftoverSaveTest : public ::testing::Test {
 protected:
  LeftoverSaveTest() {
    tbtest::MakeDirs(Host("NWORK"));
    tbtest::MakeDirs(Host("DISPLAY"));
  }

  std::string Host(const std::string& relative) { return pc_.HostPath(relative); }

  // The journal's name for the callers log, which must be there: its host name and identity.
  std::string JournalName() {
    struct stat st {};
    EXPECT_EQ(stat(Host("NWORK/CALLERS.LOG").c_str(), &st), 0);
    char name[96];
    std::snprintf(name, sizeof name, "CALLERS_LOG.%llx.%llx.jnl",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
  }
  // Its host path in the private folder, and its DOS path on the private folder's drive (Z:).
  std::string JournalHost() { return pc_.privateFolder() / JournalName(); }
  std::string JournalDos() { return "Z:\\" + JournalName(); }

  // The next save, as any node makes it: answers its error.
  int Save(const std::string& tag) {
    int error = -1;
    EXPECT_EQ(
        tbtest::RunAsProgram([&] {
          error =
              tollbell::SaveEntries({{kLog, {"log " + tag}}, {kDisplay, {"show " + tag}}}).error;
        }),
        0);
    return error;
  }

  std::string LastEvent() {
    const auto& lines = pc_.host().SysopLogLines();
    return lines.empty() ? "" : lines.back();
  }

  tbtest::SimPc pc_;
};

// What a save that was killed between its writes leaves, and what the next save makes of it:
// each file as the cut-off save left it is cut back, one at its size before needs nothing, one
// changed since is left alone; the next message then goes in whole, and the journal is gone.
TEST_F(LeftoverSaveTest, TheNextSaveTakesTheLeftoverPairBack) {
  const std::string log0 = "earlier log\r\n", logEntry = "killed log entry\r\n";
  const std::string show0 = "earlier show\r\n", showEntry = "killed show entry\r\n";
  const std::string outside = "someone else's line\r\n";
  const LeftoverCase cases[] = {
      {"killed before the first write", Left::Before, Left::Before, log0, show0,
       "CALLERS.LOG had nothing of it; C:\\DISPLAY\\1.BBS had nothing of it"},
      {"killed between the writes", Left::After, Left::Before, log0, show0,
       "CALLERS.LOG cut back from 31 bytes to 13 bytes; C:\\DISPLAY\\1.BBS had nothing of it"},
      {"killed after both writes", Left::After, Left::After, log0, show0,
       "C:\\DISPLAY\\1.BBS cut back from 33 bytes to 14 bytes"},
      {"the display file changed since", Left::After, Left::Changed, log0,
       show0 + showEntry + outside,
       "C:\\DISPLAY\\1.BBS left alone: changed since (54 bytes, the save had left 33 bytes)"},
      {"the log changed since", Left::Changed, Left::After, log0 + logEntry + outside, show0,
       "CALLERS.LOG left alone: changed since (52 bytes, the save had left 31 bytes)"},
      {"the display file was removed", Left::After, Left::Missing, log0, "",
       "C:\\DISPLAY\\1.BBS is gone, nothing to take back"},
  };
  for (const LeftoverCase& c : cases) {
    tbtest::WriteFile(Host("NWORK/CALLERS.LOG"), c.log == Left::Before ? log0
                                                 : c.log == Left::After
                                                     ? log0 + logEntry
                                                     : log0 + logEntry + outside);
    if (c.display == Left::Missing) {
      unlink(Host("DISPLAY/1.BBS").c_str());
    } else {
      tbtest::WriteFile(Host("DISPLAY/1.BBS"), c.display == Left::Before ? show0
                                               : c.display == Left::After
                                                   ? show0 + showEntry
                                                   : show0 + showEntry + outside);
    }
    tbtest::WriteFile(
        JournalHost(),
        tollbell::JournalText({{kLog, 13, static_cast<uint32_t>(13 + logEntry.size())},
                               {kDisplay, 14, static_cast<uint32_t>(14 + showEntry.size())}}));
    ASSERT_EQ(Save("next"), 0) << c.what;
    EXPECT_EQ(tbtest::ReadFile(Host("NWORK/CALLERS.LOG")), c.logAfter + "log next\r\n") << c.what;
    EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), c.displayAfter + "show next\r\n") << c.what;
    EXPECT_FALSE(tbtest::FileExistsOnHost(JournalHost())) << c.what;
    std::string event = LastEvent();
    EXPECT_EQ(event.rfind("an interrupted save was taken back: C:\\NWORK\\CALLERS.LOG ", 0), 0u)
        << c.what << ": " << event;
    EXPECT_NE(event.find(c.said), std::string::npos) << c.what << ": " << event;
    EXPECT_NE(event.find("; journal " + JournalDos()), std::string::npos) << event;
    EXPECT_EQ(event.find("killed"), std::string::npos) << "no message text: " << event;
  }
}

// A journal the save does not trust, or one whose write never ended, is removed and nothing is
// cut; the new message goes in as usual.
TEST_F(LeftoverSaveTest, ATornOrForeignJournalIsRemovedAndNothingIsCut) {
  std::string whole = tollbell::JournalText({{kLog, 0, 13}, {kDisplay, 0, 14}});
  const std::pair<const char*, std::string> cases[] = {
      {"torn", whole.substr(0, whole.size() - 5)},
      {"empty", ""},
      {"naming another file", tollbell::JournalText({{kLog, 0, 13}, {"C:\\AUTOEXEC.BAT", 0, 14}})},
      {"not a journal's text", "TOLLBELL SAVE JOURNAL\r\nrm -rf /\r\nEND OF SAVE JOURNAL\r\n"},
      {"far too long", std::string(4000, 'x') + "\r\nEND OF SAVE JOURNAL\r\n"},
  };
  for (const auto& [what, journal] : cases) {
    tbtest::WriteFile(Host("NWORK/CALLERS.LOG"), "earlier log\r\n");
    tbtest::WriteFile(Host("DISPLAY/1.BBS"), "earlier show\r\n");
    tbtest::WriteFile(Host("AUTOEXEC.BAT"), "not a display file\r\n");
    tbtest::WriteFile(JournalHost(), journal);
    ASSERT_EQ(Save("next"), 0) << what;
    EXPECT_EQ(tbtest::ReadFile(Host("NWORK/CALLERS.LOG")), "earlier log\r\nlog next\r\n") << what;
    EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), "earlier show\r\nshow next\r\n") << what;
    EXPECT_EQ(tbtest::ReadFile(Host("AUTOEXEC.BAT")), "not a display file\r\n") << what;
    EXPECT_FALSE(tbtest::FileExistsOnHost(JournalHost())) << what;
    EXPECT_NE(LastEvent().find("removed"), std::string::npos) << what << ": " << LastEvent();
    EXPECT_NE(LastEvent().find(JournalDos()), std::string::npos) << LastEvent();
  }
}

// A leftover that cannot be taken back yet (its display file held past the wait) fails the new
// save, which writes nothing; the journal stays, and a later save takes the pair back.
TEST_F(LeftoverSaveTest, ALeftoverThatCannotBeTakenBackStaysForALaterSave) {
  tbtest::WriteFile(Host("NWORK/CALLERS.LOG"), "earlier log\r\nkilled log entry\r\n");
  tbtest::WriteFile(Host("DISPLAY/1.BBS"), "earlier show\r\n");
  tbtest::WriteFile(JournalHost(),
                    tollbell::JournalText({{kLog, 13, 31}, {kDisplay, 14, 33}}));
  int holder = open(Host("DISPLAY/1.BBS").c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &whole), 0);
  EXPECT_EQ(Save("refused"), 33);
  EXPECT_TRUE(tbtest::FileExistsOnHost(JournalHost()));
  EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), "earlier show\r\n");
  EXPECT_NE(LastEvent().find("could not be taken back (C:\\DISPLAY\\1.BBS: error 33)"),
            std::string::npos)
      << LastEvent();
  close(holder);
  ASSERT_EQ(Save("later"), 0);
  EXPECT_EQ(tbtest::ReadFile(Host("NWORK/CALLERS.LOG")), "earlier log\r\nlog later\r\n");
  EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), "earlier show\r\nshow later\r\n");
  EXPECT_FALSE(tbtest::FileExistsOnHost(JournalHost()));
}

// Whatever the door's own user left at the journal's place that is no journal of its own (a
// folder, a link, a file others may write) is left alone, nothing is cut or written through it,
// and the message is saved without a journal, as the sysop's log says.
TEST_F(LeftoverSaveTest, WhatIsNoPrivateJournalIsLeftAloneAndTheSaveGoesOn) {
  enum class Planted { Folder, Link, WritableByOthers, SecondName };
  const std::pair<const char*, Planted> cases[] = {
      {"a folder", Planted::Folder},
      {"a link to a journal", Planted::Link},
      {"a journal others may write", Planted::WritableByOthers},
      {"a journal with a second name", Planted::SecondName},
  };
  for (const auto& [what, planted] : cases) {
    tbtest::TempDir scratch;
    tbtest::WriteFile(Host("NWORK/CALLERS.LOG"), "earlier log\r\nkilled log entry\r\n");
    tbtest::WriteFile(Host("DISPLAY/1.BBS"), "earlier show\r\n");
    const std::string journal = tollbell::JournalText({{kLog, 13, 31}, {kDisplay, 14, 14}});
    const std::string elsewhere = scratch / "journal";
    switch (planted) {
      case Planted::Folder:
        tbtest::MakeDirs(JournalHost());
        break;
      case Planted::Link:
        tbtest::WriteFile(elsewhere, journal);
        ASSERT_EQ(symlink(elsewhere.c_str(), JournalHost().c_str()), 0);
        break;
      case Planted::WritableByOthers:
        tbtest::WriteFile(JournalHost(), journal);
        ASSERT_EQ(chmod(JournalHost().c_str(), 0666), 0);
        break;
      case Planted::SecondName:
        tbtest::WriteFile(JournalHost(), journal);
        ASSERT_EQ(link(JournalHost().c_str(), (scratch / "second").c_str()), 0);
        break;
    }
    ASSERT_EQ(Save("next"), 0) << what;
    EXPECT_EQ(tbtest::ReadFile(Host("NWORK/CALLERS.LOG")),
              "earlier log\r\nkilled log entry\r\nlog next\r\n")
        << what;
    EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), "earlier show\r\nshow next\r\n") << what;
    if (planted == Planted::Link) {
      EXPECT_EQ(tbtest::ReadFile(elsewhere), journal) << what;
    }
    struct stat st {};
    EXPECT_EQ(lstat(JournalHost().c_str(), &st), 0) << what << ": left where it was";
    EXPECT_NE(LastEvent().find("was refused and left alone: " + JournalDos() +
                               "; the message is saved without a save journal (its place is "
                               "taken: " + JournalDos() + ")"),
              std::string::npos)
        << what << ": " << LastEvent();
    if (planted == Planted::Folder) {
      rmdir(JournalHost().c_str());
    } else {
      unlink(JournalHost().c_str());
    }
  }
}

// A journal someone put beside the log, where the journal used to be, is never read: with
// sizes that would cut both files, nothing is cut, and it stays as it was.
TEST_F(LeftoverSaveTest, AJournalBesideTheLogIsNeverRead) {
  tbtest::WriteFile(Host("NWORK/CALLERS.LOG"), "earlier log\r\n");
  tbtest::WriteFile(Host("DISPLAY/1.BBS"), "earlier show\r\n");
  const std::string planted = tollbell::JournalText({{kLog, 0, 13}, {kDisplay, 0, 14}});
  tbtest::WriteFile(Host(kBesideTheLog), planted);
  ASSERT_EQ(Save("next"), 0);
  EXPECT_EQ(tbtest::ReadFile(Host("NWORK/CALLERS.LOG")), "earlier log\r\nlog next\r\n");
  EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), "earlier show\r\nshow next\r\n");
  EXPECT_EQ(tbtest::ReadFile(Host(kBesideTheLog)), planted);
  for (const std::string& line : pc_.host().SysopLogLines()) {
    EXPECT_EQ(line.find("journal"), std::string::npos) << line;
  }
}

// The door's own journal cuts back only a plain file of the door's own user: a display file
// with a second name (or, run as root, one of another user) is left alone and named.
TEST_F(LeftoverSaveTest, OnlyPlainFilesOfTheDoorsUserAreCutBack) {
  enum class Foreign { SecondName, OtherOwner };
  const std::pair<const char*, Foreign> cases[] = {
      {"a display file with a second name", Foreign::SecondName},
      {"a display file of another user", Foreign::OtherOwner},
  };
  for (const auto& [what, foreign] : cases) {
    if (foreign == Foreign::OtherOwner && geteuid() != 0) continue;  // needs root to give away
    tbtest::TempDir scratch;
    const std::string show = "earlier show\r\nkilled show entry\r\n";
    tbtest::WriteFile(Host("NWORK/CALLERS.LOG"), "earlier log\r\n");
    tbtest::WriteFile(Host("DISPLAY/1.BBS"), show);
    if (foreign == Foreign::SecondName) {
      ASSERT_EQ(link(Host("DISPLAY/1.BBS").c_str(), (scratch / "second").c_str()), 0);
    } else {
      ASSERT_EQ(chown(Host("DISPLAY/1.BBS").c_str(), 65534, 65534), 0);
    }
    tbtest::WriteFile(JournalHost(), tollbell::JournalText({{kLog, 13, 13}, {kDisplay, 14, 33}}));
    ASSERT_EQ(Save("next"), 0) << what;
    EXPECT_EQ(tbtest::ReadFile(Host("DISPLAY/1.BBS")), show + "show next\r\n") << what;
    EXPECT_NE(LastEvent().find("C:\\DISPLAY\\1.BBS left alone: refused, not a plain file of "
                               "the door's user (33 bytes)"),
              std::string::npos)
        << what << ": " << LastEvent();
    EXPECT_FALSE(tbtest::FileExistsOnHost(JournalHost())) << what;
    unlink(Host("DISPLAY/1.BBS").c_str());
  }
}

// A save that ends as it should, or fails, leaves no journal; a save's journal is written before
// its first entry, whole.
TEST_F(LeftoverSaveTest, NoJournalStaysAfterASaveThatEnded) {
  ASSERT_EQ(Save("first"), 0);
  EXPECT_FALSE(tbtest::FileExistsOnHost(JournalHost()));
  tbtest::MakeDirs(Host("DISPLAY/2.BBS"));
  int error = -1;
  tbtest::RunAsProgram([&] {
    error = tollbell::SaveEntries({{kLog, {"log"}}, {"C:\\DISPLAY\\2.BBS", {"show"}}}).error;
  });
  EXPECT_EQ(error, 5);
  EXPECT_FALSE(tbtest::FileExistsOnHost(JournalHost()));
  EXPECT_EQ(tbtest::ReadFile(Host("NWORK/CALLERS.LOG")), "log first\r\n");
}

}  // namespace
