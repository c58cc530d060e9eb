// One drop-file kind as the fuzzer writes it, read by the door's start-up from a configuration
// that names that kind. The kind is the build's: DROP_KEYWORD is line 1 of the configuration,
// DROP_FILES the file names, separated by commas, that the reader expects in the drop
// directory. A kind of more than one file takes the input cut at each kDropFileSeparator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/fuzz_check.h"
#include "support/startup_run.h"

namespace {

constexpr const char* kDropFileSeparator = "\n=== next file ===\n";

std::vector<std::string> DropFileNames() {
  return tbfuzz::SplitInput(DROP_FILES, ",", 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> kNames = DropFileNames();
  std::vector<std::string> contents =
      tbfuzz::SplitInput(tbfuzz::Bytes(data, size), kDropFileSeparator, kNames.size());
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 0; i < contents.size(); ++i) files.emplace_back(kNames[i], contents[i]);
  tbfuzz::RunStartupAndCheck(tbfuzz::ConfigReadingDropFilesOf(DROP_KEYWORD), files);
  return 0;
}
