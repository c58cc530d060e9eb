/*
 * Supplies the drop-file text and the trimmed screen rows that set-up tests compare; DoorSysLines
 * gives separate lines so that a test can change one before DosLines joins them.
 */
#include "support/setup_fixtures.h"

namespace tbtest {

std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> DoorSysLines() {
  // A line's place gives it its meaning: line n is at index n - 1, so an insertion here would
  // shift the lines that callers replace by index.
  std::vector<std::string> lines = {"COM2:",
                                    "2400",
                                    "8",
                                    "3",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "John Q Public",
                                    "Springfield, IL",
                                    "555-1234",
                                    "555-5678",
                                    "SECRET",
                                    "110",
                                    "5",
                                    "12/31/99",
                                    "2700",
                                    "45",
                                    "GR"};
  for (int line = 21; line <= 35; ++line) lines.push_back("filler " + std::to_string(line));
  lines.push_back("Johnny");
  lines.push_back("filler 37");
  lines.push_back("Y");
  return lines;
}

std::string ScreenRow(const SimPc& pc, int row) {
  // Blanks inside the row stay; a row of blanks alone comes back empty.
  std::string text = pc.RowText(row);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace tbtest
