// Reading and appending Tollbell's own text files. Every file error ends the door with the
// error's number as exit code, through the normal exit path.
#pragma once
#include <string>
#include <vector>

namespace tollbell {

// The first count lines of a text file by the door's reading rules; missing lines are empty.
std::vector<std::string> ReadTextLines(const std::string& path, int count);

// One entry for a file that other nodes append to as well: the file's DOS path and the lines.
struct FileEntry {
  std::string path;
  std::vector<std::string> lines;
};

// What became of a save. error 0: every file holds its entry. Otherwise the DOS error and the
// DOS path of the file it came from, the host's account of it (for the sysop's log only), and
// whether every entry already written could be taken back out.
struct SaveResult {
  int error = 0;
  std::string path;
  std::string hostDetail;
  bool takenBack = true;
  size_t bytes = 0;  // written in all, when saved
};

// Appends each entry to its file as one save, inside a critical section: every file is created
// when missing, opened and locked in the order given (other nodes respect the locks; one that
// is not given up within a few seconds is error 33, lock violation), each cut at a Ctrl-Z near
// its end; then each entry goes in with one write of its lines, each ending in CR LF. On any
// failure every entry written is taken back while the locks are still held, so either every
// file holds its entry or none does, and no file ever holds part of one. A journal in the door's
// private folder (save_journal.h) records the save from before the first write until the writes
// are over: a save cut off in between (the process killed outright) is taken back by the next
// save of any node, under the first file's lock, before that save writes; the sysop's log says
// so. Where there is no private folder, or its journal's place is taken, the save goes on
// without a journal and the sysop's log says that. Never ends the program.
SaveResult SaveEntries(const std::vector<FileEntry>& entries);

// The lines as one text, each ending in CR LF.
std::string DosText(const std::vector<std::string>& lines);

// The name of the configuration file: the first command-line argument.
std::string ConfigFileName();

}  // namespace tollbell
