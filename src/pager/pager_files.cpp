#include "pager/pager_files.h"

#include "console/dos_files.h"
#include "console/utility.h"
#include "door/setup/text_reader.h"
#include "pager/save_journal.h"
#include "platform/core/node_driver.h"
#include "platform/core/program.h"
#include "platform/dos/dos.h"

namespace tollbell {

namespace {

// How long an append waits for another node to finish its own before it gives up.
constexpr unsigned kSharedFileWaitMs = 5000;

void EndOnError(int error) {
  if (error != 0) pc::RunError(error);
}

}  // namespace

std::vector<std::string> ReadTextLines(const std::string& path, int count) {
  door::TextReader reader;
  EndOnError(door::TextReaderOpen(reader, path));
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) lines.push_back(door::ReadStringField(reader));
  EndOnError(door::TextReaderClose(reader));
  return lines;
}

std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {

// Creates the file when it is missing, then opens it for appending under its lock.
int OpenShared(con::TextFile& file, const std::string& path) {
  if (!con::FileExists(path)) {
    con::TextFile created;
    // Another node may create it at the same moment: then its file is the one appended to.
    int error = con::TextCreateNew(created, path);
    if (error != pc::dos::kFileExists) {
      if (error != 0) return error;
      if (int closeError = con::TextClose(created)) return closeError;
    }
  }
  return con::TextAppendLocked(file, path, kSharedFileWaitMs);
}

}  // namespace

SaveResult SaveEntries(const std::vector<FileEntry>& entries) {
  pc::dos::BeginCriticalSection();
  SaveResult result;
  auto fail = [&result](int error, const std::string& path) {
    if (result.error != 0) return;  // the first failure is the one reported
    result.error = error;
    result.path = path;
    result.hostDetail = pc::dos::HostErrorDetail();
  };
  std::vector<std::string> paths;
  for (const FileEntry& entry : entries) paths.push_back(entry.path);
  // The journal's place comes with the first file; without one the save goes on unjournalled.
  std::string journalPath;
  std::string noJournalWhy;
  std::vector<con::TextFile> files(entries.size());
  std::string leftoverEvent;
  size_t opened = 0;
  while (opened < entries.size()) {
    if (int error = OpenShared(files[opened], entries[opened].path)) {
      fail(error, entries[opened].path);
      break;
    }
    ++opened;
    // A save cut off before its end is taken back under the first file's lock, before any
    // other file of this save is open (it may be one of them).
    if (opened == 1) {
      journalPath = JournalPathFor(files[0], noJournalWhy);
      if (journalPath.empty()) continue;
      LeftoverSave leftover = TakeBackLeftoverSave(journalPath, files[0], paths, kSharedFileWaitMs);
      leftoverEvent = leftover.event;
      if (leftover.error != 0) {
        fail(leftover.error, leftover.path);
        break;
      }
      if (!leftover.journalUsable) {
        noJournalWhy = "its place is taken: " + journalPath;
        journalPath.clear();
      }
    }
  }
  std::vector<std::string> texts;
  std::vector<JournalFile> journal;
  for (size_t i = 0; i < entries.size(); ++i) {
    texts.push_back(DosText(entries[i].lines));
    if (i < opened) {
      uint32_t before = files[i].appendStart;
      journal.push_back({entries[i].path, before, before + static_cast<uint32_t>(texts[i].size())});
    }
  }
  bool journalMade = false;
  if (result.error == 0 && !journalPath.empty()) {
    int error = WriteJournal(journalPath, journal, journalMade);
    if (error == pc::dos::kFileExists) {
      noJournalWhy = "its place is taken: " + journalPath;
    } else if (error != 0) {
      fail(error, journalPath);
    }
  }
  // Saved all the same: what stops the journal must not stop every save after it.
  if (result.error == 0 && !journalMade && !entries.empty()) {
    leftoverEvent += (leftoverEvent.empty() ? "" : "; ") +
                     std::string("the message is saved without a save journal (") +
                     noJournalWhy + ")";
  }
  // The writes follow each other with nothing in between, so that a process killed outright
  // is the least likely to stop between them; if it is, the journal tells the next save.
  size_t touched = 0;  // files written to, the failing one included
  for (size_t i = 0; result.error == 0 && i < entries.size(); ++i) {
    touched = i + 1;
    if (int error = con::TextWrite(files[i], texts[i])) {
      fail(error, entries[i].path);
    } else {
      result.bytes += texts[i].size();
    }
  }
  // Saved once the journal is gone: a journal that cannot be removed would take the message
  // back at the next save, so then it is taken back now.
  if (result.error == 0 && journalMade) {
    if (int error = pc::dos::Delete(journalPath)) fail(error, journalPath);
    journalMade = false;
  }
  if (result.error != 0) {
    for (size_t i = 0; i < touched; ++i) {
      if (con::TextTakeBack(files[i]) != 0) result.takenBack = false;
    }
    // What could not be cut back is left to the next save, which finds the journal.
    if (journalMade && result.takenBack) pc::dos::Delete(journalPath);
  }
  // The last lock to go is the first file's: until then no other node writes any of them.
  for (size_t i = opened; i-- > 0;) {
    if (int error = con::TextClose(files[i])) fail(error, entries[i].path);
  }
  pc::dos::EndCriticalSection();
  if (!leftoverEvent.empty()) pc::node::LogEvent(leftoverEvent);
  return result;
}

std::string ConfigFileName() {
  return pc::dos::ParamStr(1);
}

}  // namespace tollbell
