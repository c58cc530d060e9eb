// Files as the language run-time gives them to the door: text files read character by
// character or written line by line, and files of fixed-size records. Every operation returns
// 0 or an I/O error number (a DOS error, or 100 disk read / 101 disk write / 103 not open).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace con {

constexpr int kRecordSizeDefault = 128;
// A text file is read in blocks of this size: the short files the door reads (its settings, the
// drop file, the bulletin, the priority list) take one DOS read each.
constexpr uint16_t kTextReadBlock = 4096;

struct TextFile {
  uint16_t handle = 0;
  bool open = false;
  bool writing = false;
  // Only [bufferPos, bufferEnd) is ever read: left unset until a read fills it.
  uint8_t buffer[kTextReadBlock];
  uint16_t bufferPos = 0, bufferEnd = 0;
  bool atEnd = false;        // physical end of file reached
  bool locked = false;       // the whole file is locked against other programs until the close
  uint32_t appendStart = 0;  // opened for appending: where the appended text began
};

int TextOpenRead(TextFile& file, const std::string& path);
// Creates the file empty (truncating one that exists) and opens it for writing.
int TextCreate(TextFile& file, const std::string& path);
// Creates the file empty and opens it for writing only where no file of that name exists;
// otherwise 80 (file exists), and the file that is there stays as it is.
int TextCreateNew(TextFile& file, const std::string& path);
// Opens an existing file for appending: when the last 128 bytes hold a Ctrl-Z (26), the file is
// cut at the first of them and writing goes on from there.
int TextAppend(TextFile& file, const std::string& path);
// TextAppend for a file that other programs append to as well (every node of a BBS writes the
// same log): the whole file is locked from before the Ctrl-Z cut until TextClose, so appends
// never mix. A lock another program holds is tried again every few ticks for up to waitMs;
// after that the open fails with 33 (lock violation).
int TextAppendLocked(TextFile& file, const std::string& path, unsigned waitMs);
// TextAppendLocked with the file left as it is (no Ctrl-Z cut): for a program that must look at
// the file before it changes a byte of it.
int TextOpenLocked(TextFile& file, const std::string& path, unsigned waitMs);
// Reads the next byte; sets endOfFile (and byte 26) at the physical end. Ctrl-Z itself is
// returned as a byte: the reading rules decide what it means.
// A file opened for appending is cut back to where the appending began (after the Ctrl-Z cut),
// taking back everything written since the open; with the lock still held, another program's
// text is never touched.
int TextTakeBack(TextFile& file);
// A file opened for appending is cut to size bytes (no more than it holds) and appending goes
// on from there, as if the file had been that long when it was opened.
int TextCutTo(TextFile& file, uint32_t size);
int TextReadByte(TextFile& file, uint8_t& byte, bool& endOfFile);
// The bytes of a file open for reading that are in its buffer and not yet read (none before the
// first read or once all are read): TextTakeBuffered then reads count of them at once, as that
// many TextReadByte calls would.
std::string_view TextBuffered(const TextFile& file);
void TextTakeBuffered(TextFile& file, std::size_t count);
int TextWrite(TextFile& file, const std::string& s);
int TextWriteLn(TextFile& file, const std::string& s);  // s, then CR LF
int TextClose(TextFile& file);

struct RecordFile {
  uint16_t handle = 0;
  bool open = false;
  uint16_t recordSize = kRecordSizeDefault;
};

// The run-time's default file mode is reading and writing; readers of files that the door never
// writes ask for reading only.
enum class RecordMode : uint8_t { ReadWrite, ReadOnly };
int RecordOpen(RecordFile& file, const std::string& path, uint16_t recordSize,
               RecordMode mode = RecordMode::ReadWrite);
int RecordSeek(RecordFile& file, uint32_t recordNumber);  // from 0; past the end reads fail
// Reads one whole record; a short record is a read error (100).
int RecordRead(RecordFile& file, void* buffer);
int RecordClose(RecordFile& file);

}  // namespace con
