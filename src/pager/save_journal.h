// The journal of a save of several files: before the first entry is written, a small file in
// the door's private folder, named for the first file (dos.h's PrivateFileFor), records, for
// every file of the save, its size before the entry and after it; the save removes it before
// the locks go. A journal found by a later save is one that was cut off (the process killed
// outright between its writes), and that save takes it back before its own, holding the first
// file's lock. The folders the files are in may be open to other users: nothing there is ever
// read as a journal, and only a journal that is a plain file of the door's own user, that no
// one else may write, is believed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/dos_files.h"

namespace tollbell {

// One file of a save as the journal records it.
struct JournalFile {
  std::string path;  // DOS path, as the save named it
  uint32_t before = 0;
  uint32_t after = 0;
};

// The journal's DOS path for the first file of a save, open; empty when the PC has no private
// folder, with why.
std::string JournalPathFor(const con::TextFile& first, std::string& why);

// The journal's text: a heading line, a line "BEFORE AFTER PATH" for each file, and an end mark,
// each line ending in CR LF. One write of it, so a journal without its end mark is one whose
// write did not end, and no entry had been written yet.
std::string JournalText(const std::vector<JournalFile>& files);

enum class JournalState : uint8_t {
  Whole,  // a record of every file and the end mark
  Torn,   // no end mark: its write was cut short
  Bad,    // an end mark, but not a journal's text
};
// Reads a journal's text; files is filled for Whole only.
JournalState ParseJournal(const std::string& text, std::vector<JournalFile>& files);

// What a later save does with one file of a journal, given the file's size now.
enum class TakeBackStep : uint8_t {
  CutBack,       // still exactly as the cut-off save left it: cut back to its size before
  Nothing,       // at its size before: the entry never went in
  ChangedSince,  // any other size: something else changed it since, so it is left alone
};
TakeBackStep TakeBackStepFor(const JournalFile& file, uint32_t sizeNow);

// Whether a journal's files are ones this save may touch: as many as the save has or fewer,
// the first the save's first file itself, every other one a plain name in the folder of the
// save's file at the same place. A journal is as hostile as any file in a folder others write.
bool JournalFitsSave(const std::vector<JournalFile>& files, const std::vector<std::string>& paths);

// What became of a journal found by a save.
struct LeftoverSave {
  int error = 0;      // 0, or the DOS error that kept it from being taken back (it then stays)
  // False when what is at the journal's place is none the door may believe: it is left alone,
  // and the save goes on without a journal.
  bool journalUsable = true;
  std::string path;   // the file the error came from
  std::string event;  // the sysop's log line about it; empty when there was no journal
};

// With first (the file of paths[0]) open and locked for appending, and no other file of the
// save open yet: takes back the save a journal at journalPath records, and removes the journal.
// Every other file is opened as it is under its lock for the while (waiting up to waitMs). A
// file is cut back only when it is a plain file of the door's user at exactly the size the save
// left, on the handle that was looked at; first is cut through its own handle and goes on
// appending at its new end. Never ends the program.
LeftoverSave TakeBackLeftoverSave(const std::string& journalPath, con::TextFile& first,
                                  const std::vector<std::string>& paths, unsigned waitMs);

// Creates the journal (a new file only, never one that is there) and writes it with one write.
// Answers 0 or the DOS error; made tells whether the file was created, whole or not.
int WriteJournal(const std::string& journalPath, const std::vector<JournalFile>& files, bool& made);

}  // namespace tollbell
