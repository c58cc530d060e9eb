// The text-file reading rules shared by every text file the door reads (the configuration file,
// the text drop files and the door's own files): a CR ends a line (a LF right after it belongs
// to it), and so does a LF alone, as Linux editors and BBSes write it, in any mix; Ctrl-Z or
// the end ends the file, string fields keep 255 characters, number fields skip codes up to 32
// across lines.
#pragma once
#include <cstdint>
#include <string>

#include "console/dos_files.h"

namespace door {

struct TextReader {
  con::TextFile file;
  int error = 0;       // the first I/O or number error; sticks until checked
  bool ended = false;  // Ctrl-Z or the physical end seen
  bool havePeek = false;
  uint8_t peek = 0;
  int lineEnds = 0;  // line ends passed so far
};

int TextReaderOpen(TextReader& reader, const std::string& path);  // returns the open error
std::string ReadStringField(TextReader& reader);  // then skips the rest of the line
int32_t ReadNumberField(TextReader& reader);      // then skips the rest of the line
// A number field that may carry a decimal fraction ("1794.00"): it reads as its whole part.
int32_t ReadWholeNumberField(TextReader& reader);
void SkipLines(TextReader& reader, int count);
// Closes the file; returns the first error of the reads or of the closing (0: all read well).
int TextReaderClose(TextReader& reader);

// Text-to-number: leading blanks skipped, then the number syntax; 0 on any failure.
int32_t TextToNumber(const std::string& text);
// The number syntax alone: optional sign, decimal digits or "$" and hex digits, signed 32 bits.
bool ParseNumber(const std::string& token, int32_t& value);

std::string UpperCase(const std::string& s);

}  // namespace door
