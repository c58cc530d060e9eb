// tollbell-attach's side of a door's console socket: connecting, the greeting, and reading
// frames with a time limit.
#pragma once
#include <string>
#include <vector>

#include "platform/host/console_wire.h"

namespace attach {

struct Connection {
  int fd = -1;
  std::string in;  // bytes of frames still arriving
};

// Connects to the socket and sends the greeting. False with the reason when nothing answers.
bool Connect(const std::string& path, const pc::wire::Hello& hello, Connection& connection,
             std::string& why);
void Close(Connection& connection);

enum class ReadResult { Frames, Nothing, Closed, Garbage };
// Reads what has arrived (waiting up to timeoutMillis for the first bytes; -1 forever) and
// splits it into frames.
ReadResult ReadFrames(Connection& connection, int timeoutMillis,
                      std::vector<pc::wire::Frame>& frames);

bool SendAll(Connection& connection, const std::string& bytes);

}  // namespace attach
