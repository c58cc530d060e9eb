#include "pager/save_journal.h"

#include <charconv>

#include "platform/dos/dos.h"

namespace tollbell {

namespace {

// Both strings are matched exactly when a leftover journal is read. Changing either would make a
// journal already on disk be removed with nothing taken back.
const char* const kHeading = "TOLLBELL SAVE JOURNAL";
const char* const kEndMark = "END OF SAVE JOURNAL";
// Far more than a journal of a few files takes: a longer file is no journal of a save.
constexpr uint32_t kJournalMax = 2048;
// Anything the find call may report: a journal that is no plain file is not read.
constexpr uint8_t kFindAnything = pc::dos::kAttrReadOnly | pc::dos::kAttrHidden |
                                  pc::dos::kAttrSystem | pc::dos::kAttrDirectory |
                                  pc::dos::kAttrArchive;

// Only a to z are folded; all other bytes compare as they are.
char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Where the folder part of a DOS path ends: after its last separator, or after "C:".
size_t NameStart(const std::string& path) {
  // "C:\BBS\A.MSG" gives 7, "C:A.MSG" gives 2 and a bare "A.MSG" gives 0.
  size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1]) && path[at - 1] != ':') --at;
  return at;
}

// A name a save writes: 8.3, no folder, no wildcard, no device-like trickery.
bool IsPlainName(const std::string& name) {
  size_t dot = name.find('.');
  std::string stem = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || extension.size() > 3) return false;
  // The length test alone would let "A.B.C" through, since its extension "B.C" is three characters
  // long.
  if (extension.find('.') != std::string::npos) return false;
  for (char c : stem + extension) {
    bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '_' && c != '-' && c != '$' && c != '~') return false;
  }
  return true;
}

bool ParseSize(const std::string& text, uint32_t& value) {
  // Ten digits are enough for the largest 32-bit value, 4294967295. A ten-digit number above it,
  // such as 4294967296, is refused by from_chars as out of range.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "BEFORE AFTER PATH" of one file; the path may be anything printable.
bool ParseRecord(const std::string& line, JournalFile& file) {
  // Only the first two spaces separate fields, so a path may contain spaces. "120 185
  // C:\BBS\A.MSG" gives before 120, after 185 and the rest as the path.
  size_t first = line.find(' ');
  if (first == std::string::npos) return false;
  size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return false;
  if (!ParseSize(line.substr(0, first), file.before)) return false;
  if (!ParseSize(line.substr(first + 1, second - first - 1), file.after)) return false;
  file.path = line.substr(second + 1);
  // A save only appends, so a file cannot end up smaller than it began. Equal sizes are allowed,
  // as an entry without lines adds nothing.
  if (file.path.empty() || file.before > file.after) return false;
  for (char c : file.path) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
  }
  return true;
}

// Whether the open file is a plain file of the door's own user (no other name, no other owner).
bool OwnPlainFile(uint16_t handle) {
  pc::dos::FileTrust trust;
  return pc::dos::GetFileTrust(handle, trust) == pc::dos::kOk && trust.plainFile &&
         trust.ownUser;
}

// Whether the open journal can only have been written by the door's own user: a plain file of
// that user which nobody else may write, in a folder nobody else may add names to.
bool PrivateJournal(uint16_t handle) {
  pc::dos::FileTrust trust;
  return pc::dos::GetFileTrust(handle, trust) == pc::dos::kOk && trust.plainFile &&
         trust.ownUser && !trust.othersMayWrite && !trust.inSharedFolder;
}

// The journal's bytes, when it is a private plain file of a journal's size. found: there is
// one at all; plain: it could be read; trusted: it is the door's own.
int ReadJournal(const std::string& path, std::string& text, bool& found, bool& plain,
                bool& trusted) {
  found = plain = trusted = false;
  pc::dos::FindResult entry;
  if (pc::dos::FindFirst(path, kFindAnything, entry) != pc::dos::kOk) return pc::dos::kOk;
  found = true;
  bool isFile = (entry.attributes & pc::dos::kAttrArchive) != 0 &&
                (entry.attributes & (pc::dos::kAttrDirectory | pc::dos::kAttrVolume)) == 0;
  if (!isFile) return pc::dos::kOk;
  // Opened for writing too: the open of something that is not a file never waits for a writer.
  uint16_t handle = 0;
  int error = pc::dos::Open(path, pc::dos::OpenMode::ReadWrite, handle);
  if (error == pc::dos::kFileNotFound) {
    found = false;  // removed since it was seen
    return pc::dos::kOk;
  }
  if (error == pc::dos::kAccessDenied) return pc::dos::kOk;  // a link or no plain file
  if (error) return error;
  trusted = PrivateJournal(handle);
  uint32_t size = 0;
  // The size of what was opened, not of what was found; no size (a pipe) is no file.
  if (trusted && pc::dos::Seek(handle, 0, pc::dos::SeekFrom::End, size) == pc::dos::kOk &&
      size <= kJournalMax) {
    uint32_t position = 0;
    char buffer[kJournalMax];
    uint16_t got = 0;
    error = pc::dos::Seek(handle, 0, pc::dos::SeekFrom::Start, position);
    if (!error) error = pc::dos::Read(handle, buffer, static_cast<uint16_t>(size), got);
    if (!error) {
      text.assign(buffer, got);
      plain = true;
    }
  }
  int closeError = pc::dos::Close(handle);
  return error ? error : closeError;
}

std::string SizeWords(uint32_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Takes back one file of the journal; file is open under its lock. Adds what was done to said.
int TakeBackFile(con::TextFile& file, const JournalFile& record, std::string& said) {
  uint32_t now = file.appendStart;  // the file's size: appending begins at its end
  switch (TakeBackStepFor(record, now)) {
    case TakeBackStep::CutBack:
      if (!OwnPlainFile(file.handle)) {
        said += record.path + " left alone: refused, not a plain file of the door's user (" +
                SizeWords(now) + ")";
        return pc::dos::kOk;
      }
      said += record.path + " cut back from " + SizeWords(now) + " to " + SizeWords(record.before);
      return con::TextCutTo(file, record.before);
    case TakeBackStep::Nothing:
      said += record.path + " had nothing of it";
      return pc::dos::kOk;
    case TakeBackStep::ChangedSince:
      said += record.path + " left alone: changed since (" + SizeWords(now) +
              ", the save had left " + SizeWords(record.after) + ")";
      return pc::dos::kOk;
  }
  return pc::dos::kOk;
}

}  // namespace

std::string JournalPathFor(const con::TextFile& first, std::string& why) {
  std::string path;
  if (pc::dos::PrivateFileFor(first.handle, "jnl", path) != pc::dos::kOk) {
    why = "no private folder: " + pc::dos::HostErrorDetail();
    return "";
  }
  return path;
}

std::string JournalText(const std::vector<JournalFile>& files) {
  std::string text = std::string(kHeading) + "\r\n";
  for (const JournalFile& file : files) {
    text +=
        std::to_string(file.before) + " " + std::to_string(file.after) + " " + file.path + "\r\n";
  }
  return text + kEndMark + "\r\n";
}

JournalState ParseJournal(const std::string& text, std::vector<JournalFile>& files) {
  files.clear();
  // The leading CR LF makes the mark count only as a line of its own.
  const std::string end = std::string("\r\n") + kEndMark + "\r\n";
  bool ended =
      text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  if (!ended) return JournalState::Torn;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // The text is known to end in CR LF by now, so this search always succeeds. Without that check
    // lineEnd could be npos and the step past it would wrap around.
    size_t lineEnd = text.find("\r\n", at);
    lines.push_back(text.substr(at, lineEnd - at));
    at = lineEnd + 2;
  }
  // Three lines are the least a journal can have: heading, one record, end mark.
  if (lines.size() < 3 || lines.front() != kHeading) return JournalState::Bad;
  std::vector<JournalFile> read;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    JournalFile file;
    if (!ParseRecord(lines[i], file)) return JournalState::Bad;
    read.push_back(file);
  }
  // The caller's list is filled only once every record has parsed; on any other result it stays
  // empty.
  files = std::move(read);
  return JournalState::Whole;
}

// With before 120 and after 185, a size of 120 needs nothing, 185 is cut back to 120, and 240 is
// left alone because a cut could remove text added later. Testing before first means that equal
// sizes lead to no cut.
TakeBackStep TakeBackStepFor(const JournalFile& file, uint32_t sizeNow) {
  if (sizeNow == file.before) return TakeBackStep::Nothing;
  if (sizeNow == file.after) return TakeBackStep::CutBack;
  return TakeBackStep::ChangedSince;
}

// The first path must be the one this save has locked. Later files may differ in name from this
// save's, but each must lie in the same folder as the path at its position and have a plain name,
// so a stray journal cannot lead to cuts elsewhere. The journal may list fewer files than the
// save, not more, which also keeps paths[i] in range.
bool JournalFitsSave(const std::vector<JournalFile>& files, const std::vector<std::string>& paths) {
  if (files.empty() || files.size() > paths.size()) return false;
  if (!SameIgnoringCase(files[0].path, paths[0])) return false;
  for (size_t i = 1; i < files.size(); ++i) {
    const std::string& recorded = files[i].path;
    size_t nameStart = NameStart(recorded);
    std::string folder = recorded.substr(0, nameStart);
    if (!SameIgnoringCase(folder, paths[i].substr(0, NameStart(paths[i])))) return false;
    if (!IsPlainName(recorded.substr(nameStart))) return false;
  }
  return true;
}

LeftoverSave TakeBackLeftoverSave(const std::string& journalPath, con::TextFile& first,
                                  const std::vector<std::string>& paths, unsigned waitMs) {
  LeftoverSave leftover;
  std::string text;
  bool found = false, plain = false, trusted = false;
  if (int error = ReadJournal(journalPath, text, found, plain, trusted)) {
    leftover.error = error;
    leftover.path = journalPath;
    leftover.event = "a save journal could not be read: " + journalPath;
    return leftover;
  }
  if (!found) return leftover;
  if (!trusted) {
    leftover.journalUsable = false;
    leftover.event = "a save journal that is not a private file of the door's user was refused "
                     "and left alone: " + journalPath;
    return leftover;
  }
  std::vector<JournalFile> files;
  JournalState state = plain ? ParseJournal(text, files) : JournalState::Bad;
  if (state == JournalState::Whole && !JournalFitsSave(files, paths)) state = JournalState::Bad;
  std::string said;
  if (state == JournalState::Torn) {
    said = "an unfinished save journal was removed, no entry had been written: " + journalPath;
  } else if (state == JournalState::Bad) {
    said = "a file that is no save journal of these files was removed, nothing taken back: " +
           journalPath;
  } else {
    said = "an interrupted save was taken back: ";
    for (size_t i = 0; i < files.size(); ++i) {
      if (i > 0) said += "; ";
      int error = 0;
      if (i == 0) {
        error = TakeBackFile(first, files[0], said);
      } else {
        con::TextFile file;
        error = con::TextOpenLocked(file, files[i].path, waitMs);
        if (error == pc::dos::kFileNotFound) {
          said += files[i].path + " is gone, nothing to take back";
          continue;
        }
        if (!error) error = TakeBackFile(file, files[i], said);
        if (file.open) {
          int closeError = con::TextClose(file);
          if (!error) error = closeError;
        }
      }
      if (error) {
        leftover.error = error;
        leftover.path = files[i].path;
        leftover.event = "an interrupted save could not be taken back (" + files[i].path +
                         ": error " + std::to_string(error) +
                         "), its journal stays: " + journalPath;
        return leftover;
      }
    }
    said += "; journal " + journalPath;
  }
  if (int error = pc::dos::Delete(journalPath)) {
    leftover.error = error;
    leftover.path = journalPath;
    leftover.event = said + "; the journal could not be removed";
    return leftover;
  }
  leftover.event = said;
  return leftover;
}

int WriteJournal(const std::string& journalPath, const std::vector<JournalFile>& files,
                 bool& made) {
  made = false;
  con::TextFile journal;
  if (int error = con::TextCreateNew(journal, journalPath)) return error;
  // Set as soon as the file exists, so that SaveEntries knows there is a journal to delete even
  // when the write or close below fails.
  made = true;
  int error = con::TextWrite(journal, JournalText(files));
  int closeError = con::TextClose(journal);
  // A failed close is reported too, because no entry may be written until the journal is complete.
  return error ? error : closeError;
}

}  // namespace tollbell
