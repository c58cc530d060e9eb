// The door's start-up over set-up files a fuzzer wrote: the configuration file in C:\ and drop
// files in C:\DROP, the start-up as the program runs it, then the pager's own reads of the
// configuration. What must hold whatever the files say is checked here.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace tbfuzz {

constexpr const char* kFuzzConfigName = "TOLLBELL.CFG";
constexpr const char* kFuzzDropDir = "DROP";

// Ten configuration lines that have drop files of this kind read from C:\DROP.
std::string ConfigReadingDropFilesOf(const std::string& keyword);

// A configuration file and drop files (names below C:\DROP) on a fresh simulated PC; runs the
// start-up and the pager's configuration reads. Either start-up reports a set-up failure and
// ends with 0, or it completes; no run-time error, no wait, and every text field of the door
// record within the 255 characters of the door's strings.
void RunStartupAndCheck(const std::string& config,
                        const std::vector<std::pair<std::string, std::string>>& dropFiles);

}  // namespace tbfuzz
