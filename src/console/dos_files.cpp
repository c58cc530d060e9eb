// Text and record files of the run-time, over the emulated DOS's handle calls. Text output is
// written through at once, so an error is reported by the very write that failed and a
// successful write is on the disk.
#include "console/dos_files.h"

#include <algorithm>

#include "console/console.h"
#include "platform/dos/dos.h"

namespace con {

namespace {

// The run-time's own numbers for a file open in the other direction.
constexpr int kFileNotOpenForInput = 104;
constexpr int kFileNotOpenForOutput = 105;
constexpr uint8_t kCtrlZ = 26;
constexpr uint16_t kAppendTail = 128;  // how far back from the end Append looks for Ctrl-Z
// A lock on a whole file: every byte a DOS file can have.
constexpr uint32_t kWholeFile = 0xFFFFFFFF;
constexpr unsigned kLockRetryMs = 55;  // a timer tick

// Writes all of the bytes; a short count (disk full) is a write error.
int WriteAll(uint16_t handle, const char* data, size_t length) {
  while (length > 0) {
    uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(length, 0xFFF0));
    uint16_t written = 0;
    if (int error = pc::dos::Write(handle, data, chunk, written)) return error;
    if (written < chunk) return pc::dos::kDiskWriteError;
    data += chunk;
    length -= chunk;
  }
  return pc::dos::kOk;
}

void StartText(TextFile& file, uint16_t handle, bool writing) {
  file.handle = handle;
  file.open = true;
  file.writing = writing;
  file.bufferPos = file.bufferEnd = 0;
  file.atEnd = false;
  file.locked = false;
  file.appendStart = 0;
}

// Opening a file variable that is still open closes it first, as the run-time does.
void CloseIfOpen(TextFile& file) {
  if (file.open) TextClose(file);
}
void CloseIfOpen(RecordFile& file) {
  if (file.open) RecordClose(file);
}

// Cuts the file at the first Ctrl-Z of its last 128 bytes and leaves the position at the end.
int CutAtCtrlZ(uint16_t handle) {
  uint32_t size = 0;
  if (int error = pc::dos::Seek(handle, 0, pc::dos::SeekFrom::End, size)) return error;
  uint32_t start = size > kAppendTail ? size - kAppendTail : 0;
  uint32_t position = 0;
  if (int error =
          pc::dos::Seek(handle, static_cast<int32_t>(start), pc::dos::SeekFrom::Start, position)) {
    return error;
  }
  uint8_t tail[kAppendTail];
  uint16_t got = 0;
  if (int error = pc::dos::Read(handle, tail, static_cast<uint16_t>(size - start), got)) {
    return error;
  }
  const uint8_t* ctrlZ = std::find(tail, tail + got, kCtrlZ);
  if (ctrlZ == tail + got) return pc::dos::Seek(handle, 0, pc::dos::SeekFrom::End, position);
  uint32_t cut = start + static_cast<uint32_t>(ctrlZ - tail);
  if (int error =
          pc::dos::Seek(handle, static_cast<int32_t>(cut), pc::dos::SeekFrom::Start, position)) {
    return error;
  }
  return pc::dos::Truncate(handle);
}

}  // namespace

int TextOpenRead(TextFile& file, const std::string& path) {
  CloseIfOpen(file);
  uint16_t handle = 0;
  if (int error = pc::dos::Open(path, pc::dos::OpenMode::Read, handle)) return error;
  StartText(file, handle, false);
  return pc::dos::kOk;
}

int TextCreate(TextFile& file, const std::string& path) {
  CloseIfOpen(file);
  uint16_t handle = 0;
  if (int error = pc::dos::Create(path, handle)) return error;
  StartText(file, handle, true);
  return pc::dos::kOk;
}

int TextCreateNew(TextFile& file, const std::string& path) {
  CloseIfOpen(file);
  uint16_t handle = 0;
  if (int error = pc::dos::CreateNew(path, handle)) return error;
  StartText(file, handle, true);
  return pc::dos::kOk;
}

namespace {

int OpenForAppend(TextFile& file, const std::string& path, bool lock, unsigned waitMs,
                  bool cutAtCtrlZ = true) {
  CloseIfOpen(file);
  uint16_t handle = 0;
  if (int error = pc::dos::Open(path, pc::dos::OpenMode::ReadWrite, handle)) return error;
  if (lock) {
    unsigned waited = 0;
    int error = pc::dos::LockRegion(handle, 0, kWholeFile);
    while (error == pc::dos::kLockViolation && waited < waitMs) {
      ConDelay(kLockRetryMs);
      waited += kLockRetryMs;
      error = pc::dos::LockRegion(handle, 0, kWholeFile);
    }
    if (error) {
      pc::dos::Close(handle);
      return error;
    }
  }
  uint32_t end = 0;
  if (int error = cutAtCtrlZ ? CutAtCtrlZ(handle)
                             : pc::dos::Seek(handle, 0, pc::dos::SeekFrom::End, end)) {
    if (lock) pc::dos::UnlockRegion(handle, 0, kWholeFile);
    pc::dos::Close(handle);
    return error;
  }
  uint32_t start = 0;
  if (int error = pc::dos::Seek(handle, 0, pc::dos::SeekFrom::Current, start)) {
    if (lock) pc::dos::UnlockRegion(handle, 0, kWholeFile);
    pc::dos::Close(handle);
    return error;
  }
  StartText(file, handle, true);
  file.locked = lock;
  file.appendStart = start;
  return pc::dos::kOk;
}

}  // namespace

int TextAppend(TextFile& file, const std::string& path) {
  return OpenForAppend(file, path, false, 0);
}

int TextAppendLocked(TextFile& file, const std::string& path, unsigned waitMs) {
  return OpenForAppend(file, path, true, waitMs);
}

int TextOpenLocked(TextFile& file, const std::string& path, unsigned waitMs) {
  return OpenForAppend(file, path, true, waitMs, false);
}

int TextTakeBack(TextFile& file) {
  return TextCutTo(file, file.appendStart);
}

int TextCutTo(TextFile& file, uint32_t size) {
  if (!file.open) return pc::dos::kFileNotOpen;
  if (!file.writing) return kFileNotOpenForOutput;
  uint32_t end = 0;
  if (int error = pc::dos::Seek(file.handle, 0, pc::dos::SeekFrom::End, end)) return error;
  if (size > end) return pc::dos::kDiskWriteError;  // a cut never makes a file longer
  uint32_t position = 0;
  if (int error = pc::dos::Seek(file.handle, static_cast<int32_t>(size), pc::dos::SeekFrom::Start,
                                position)) {
    return error;
  }
  if (int error = pc::dos::Truncate(file.handle)) return error;
  file.appendStart = size;
  return pc::dos::kOk;
}

int TextReadByte(TextFile& file, uint8_t& byte, bool& endOfFile) {
  if (!file.open) return pc::dos::kFileNotOpen;
  if (file.writing) return kFileNotOpenForInput;
  if (file.bufferPos == file.bufferEnd) {
    file.bufferPos = file.bufferEnd = 0;
    if (!file.atEnd) {
      uint16_t got = 0;
      if (int error = pc::dos::Read(file.handle, file.buffer, sizeof file.buffer, got)) {
        return error;
      }
      file.bufferEnd = got;
      // Reads come up short only at the end of the file.
      file.atEnd = got < sizeof file.buffer;
    }
    if (file.bufferEnd == 0) {
      byte = kCtrlZ;
      endOfFile = true;
      return pc::dos::kOk;
    }
  }
  byte = file.buffer[file.bufferPos++];
  endOfFile = false;
  return pc::dos::kOk;
}

std::string_view TextBuffered(const TextFile& file) {
  if (!file.open || file.writing) return {};
  return std::string_view(reinterpret_cast<const char*>(file.buffer) + file.bufferPos,
                          file.bufferEnd - file.bufferPos);
}

void TextTakeBuffered(TextFile& file, std::size_t count) {
  const std::size_t left = TextBuffered(file).size();
  file.bufferPos = static_cast<uint16_t>(file.bufferPos + (count < left ? count : left));
}

int TextWrite(TextFile& file, const std::string& s) {
  if (!file.open) return pc::dos::kFileNotOpen;
  if (!file.writing) return kFileNotOpenForOutput;
  return WriteAll(file.handle, s.data(), s.size());
}

int TextWriteLn(TextFile& file, const std::string& s) {
  return TextWrite(file, s + "\r\n");
}

int TextClose(TextFile& file) {
  if (!file.open) return pc::dos::kFileNotOpen;
  file.open = false;
  file.bufferPos = file.bufferEnd = 0;
  // Output is written through, so everything is on the disk before the lock goes.
  int unlockError = file.locked ? pc::dos::UnlockRegion(file.handle, 0, kWholeFile) : 0;
  file.locked = false;
  int closeError = pc::dos::Close(file.handle);
  return closeError ? closeError : unlockError;
}

int RecordOpen(RecordFile& file, const std::string& path, uint16_t recordSize, RecordMode mode) {
  CloseIfOpen(file);
  uint16_t handle = 0;
  pc::dos::OpenMode dosMode =
      mode == RecordMode::ReadOnly ? pc::dos::OpenMode::Read : pc::dos::OpenMode::ReadWrite;
  if (int error = pc::dos::Open(path, dosMode, handle)) return error;
  file.handle = handle;
  file.open = true;
  file.recordSize = recordSize;
  return pc::dos::kOk;
}

int RecordSeek(RecordFile& file, uint32_t recordNumber) {
  if (!file.open) return pc::dos::kFileNotOpen;
  uint64_t offset = uint64_t{recordNumber} * file.recordSize;
  if (offset > UINT32_MAX) return pc::dos::kDiskReadError;  // beyond any DOS file
  uint32_t position = 0;
  // From the start, the offset travels as an unsigned 32-bit position.
  return pc::dos::Seek(file.handle, static_cast<int32_t>(static_cast<uint32_t>(offset)),
                       pc::dos::SeekFrom::Start, position);
}

int RecordRead(RecordFile& file, void* buffer) {
  if (!file.open) return pc::dos::kFileNotOpen;
  uint16_t got = 0;
  if (int error = pc::dos::Read(file.handle, buffer, file.recordSize, got)) return error;
  return got < file.recordSize ? pc::dos::kDiskReadError : pc::dos::kOk;
}

int RecordClose(RecordFile& file) {
  if (!file.open) return pc::dos::kFileNotOpen;
  file.open = false;
  return pc::dos::Close(file.handle);
}

}  // namespace con
