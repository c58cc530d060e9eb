// The process's standard descriptors: opened before anything else, standard error written
// without ever holding the door up, and whether standard error is the caller's line.
#pragma once
#include <cstddef>
#include <string>

namespace pc {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a file, socket or
// terminal opened later never takes the place of standard input, output or error (where a
// run-time error line would otherwise reach a caller). Call it first thing in main.
void OpenStandardDescriptors();

// Text for the sysop on standard error. It never blocks the door and never ends it by SIGPIPE:
// what standard error will not take at once (a pipe nobody drains, a terminal on hold, a reader
// that has gone) is dropped and counted. Answers whether all of it was written.
bool WriteStandardError(const char* text, size_t length);
// How many writes WriteStandardError has dropped (wholly or in part) since the start.
size_t DroppedStandardErrorWrites();

// A descriptor of the caller's line, as the line was handed over (stdio: 0 and 1).
void NoteCallerLineDescriptor(int fd);
// Standard error is one of the caller's line's descriptors: the same socket, terminal or file
// (and so the same open file description, if it is one). Text for the sysop must not go there.
bool StandardErrorIsCallerLine();

// A line for the sysop from the host, as "tollbell: TEXT" on standard error; nothing when
// standard error is the caller's line (what matters is in the sysop's log).
void SaySysopLine(const std::string& text);
// The sysop's log writes its lines on standard error (TOLLBELL_LOG=stderr) ...
void NoteLogOnStandardError();
bool LogOnStandardError();
// ... so a line that repeats an event of the log is said (SaySysopLine) only when it does not.
void SayLoggedLine(const std::string& text);

// The descriptors of the lines that TOLLBELL_COM1..4 name in the environment, noted as the
// caller's before any line is opened, so that what goes wrong first is kept off the caller's
// line too.
void NoteCallerDescriptorsFromEnvironment();

}  // namespace pc
