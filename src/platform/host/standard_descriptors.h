// The process's standard descriptors before anything else is opened.
#pragma once

namespace pc {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a file, socket or
// terminal opened later never takes the place of standard input, output or error (where a
// run-time error line would otherwise reach a caller). Call it first thing in main.
void OpenStandardDescriptors();

}  // namespace pc

namespace pc {

// A descriptor that carries the caller's line (standard input and output for a stdio line, N
// for telnet-fd:N or fd:N, the handle a drop file names).
void NoteCallerDescriptor(int fd);
// The descriptors of the lines that TOLLBELL_COM1..4 name in the environment.
void NoteCallerDescriptorsFromEnvironment();
// Standard error is the caller's connection: the same socket, terminal or file as one of the
// caller's descriptors. Text for the sysop must not go there then.
bool StandardErrorIsCallerLine();

}  // namespace pc
