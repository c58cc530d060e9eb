// tollbell-attach's side of a door's console socket: connecting, the greeting, and reading
// frames with a time limit.
#pragma once
#include <string>
#include <vector>

#include "platform/host/console/console_wire.h"

namespace attach {

struct Connection {
  int fd = -1;
  std::string in;  // bytes of frames still arriving
};

// Connects to the socket and sends the greeting. Nothing is sent (and nothing is read) unless
// the socket's directory belongs to this user or root and no one else can write to it, the
// socket is one, and the door serving it runs as this user or root. False with the reason:
// which of these failed, or that nothing answers.
bool Connect(const std::string& path, const pc::wire::Hello& hello, Connection& connection,
             std::string& why);
// The same for the socket name in a directory opened and checked already (OpenPrivateDirectory).
bool ConnectAt(int directoryFd, const std::string& name, const pc::wire::Hello& hello,
               Connection& connection, std::string& why);
void Close(Connection& connection);

enum class ReadResult { Frames, Nothing, Closed, Garbage };
// Reads what has arrived (waiting up to timeoutMillis for the first bytes; -1 forever) and
// splits it into frames.
ReadResult ReadFrames(Connection& connection, int timeoutMillis,
                      std::vector<pc::wire::Frame>& frames);

bool SendAll(Connection& connection, const std::string& bytes);

}  // namespace attach
