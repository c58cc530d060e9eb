#include "pager/pager_files.h"

#include "console/dos_files.h"
#include "console/utility.h"
#include "door/setup/text_reader.h"
#include "platform/dos/dos.h"
#include "platform/core/program.h"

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
  auto fail = [&result, &entries](int error, size_t index) {
    if (result.error != 0) return;  // the first failure is the one reported
    result.error = error;
    result.path = entries[index].path;
    result.hostDetail = pc::dos::HostErrorDetail();
  };
  std::vector<con::TextFile> files(entries.size());
  size_t opened = 0;
  while (opened < entries.size()) {
    if (int error = OpenShared(files[opened], entries[opened].path)) {
      fail(error, opened);
      break;
    }
    ++opened;
  }
  // The writes follow each other with nothing in between, so that a process killed outright
  // is the least likely to stop between them.
  size_t touched = 0;  // files written to, the failing one included
  for (size_t i = 0; result.error == 0 && i < entries.size(); ++i) {
    std::string text = DosText(entries[i].lines);
    touched = i + 1;
    if (int error = con::TextWrite(files[i], text)) {
      fail(error, i);
    } else {
      result.bytes += text.size();
    }
  }
  if (result.error != 0) {
    for (size_t i = 0; i < touched; ++i) {
      if (con::TextTakeBack(files[i]) != 0) result.takenBack = false;
    }
  }
  // The last lock to go is the first file's: until then no other node writes any of them.
  for (size_t i = opened; i-- > 0;) {
    if (int error = con::TextClose(files[i])) fail(error, i);
  }
  pc::dos::EndCriticalSection();
  return result;
}

std::string ConfigFileName() {
  return pc::dos::ParamStr(1);
}

}  // namespace tollbell
