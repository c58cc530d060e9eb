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
  for (int i = 0; i < count; ++i) lines.push_back(door::ReadStringField(reader));
  EndOnError(door::TextReaderClose(reader));
  return lines;
}

void AppendTextLines(const std::string& path, const std::vector<std::string>& lines) {
  if (!con::FileExists(path)) {
    con::TextFile created;
    // Another node may create it at the same moment: then its file is the one appended to.
    int error = con::TextCreateNew(created, path);
    if (error != pc::dos::kFileExists) {
      EndOnError(error);
      EndOnError(con::TextClose(created));
    }
  }
  con::TextFile file;
  EndOnError(con::TextAppendLocked(file, path, kSharedFileWaitMs));
  for (const std::string& line : lines) {
    if (int error = con::TextWriteLn(file, line); error != 0) {
      con::TextClose(file);  // give the handle back; the first error is the one reported
      pc::RunError(error);
    }
  }
  EndOnError(con::TextClose(file));
}

std::string ConfigFileName() {
  return pc::dos::ParamStr(1);
}

}  // namespace tollbell
