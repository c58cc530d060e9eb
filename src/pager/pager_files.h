// Reading and appending Tollbell's own text files. Every file error ends the door with the
// error's number as exit code, through the normal exit path.
#pragma once
#include <string>
#include <vector>

namespace tollbell {

// The first count lines of a text file by the door's reading rules; missing lines are empty.
std::vector<std::string> ReadTextLines(const std::string& path, int count);

// Creates the file when it is missing, then appends the lines, each ending in CR LF (a Ctrl-Z
// near the end of the file is cut off first). Other nodes append to the same files: the lines
// go in whole, under a lock on the file, or not at all; a node that cannot get the lock within
// a few seconds ends with 33 (lock violation), as on any other file error.
void AppendTextLines(const std::string& path, const std::vector<std::string>& lines);

// The name of the configuration file: the first command-line argument.
std::string ConfigFileName();

}  // namespace tollbell
