// The process's standard descriptors before anything else is opened.
#pragma once

namespace pc {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a file, socket or
// terminal opened later never takes the place of standard input, output or error (where a
// run-time error line would otherwise reach a caller). Call it first thing in main.
void OpenStandardDescriptors();

}  // namespace pc
