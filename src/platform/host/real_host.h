// The real outside world: the host's clock, the sysop's terminal (or none), the terminal bell
// as the speaker, and waiting on the host's descriptors.
#pragma once
#include <memory>
#include <string>

#include "platform/core/host.h"
#include "platform/host/process/sysop_log.h"

namespace pc {

struct RealHostOptions {
  enum class Console { Tty, None, Socket, SocketDir } console = Console::Tty;
  std::string socketPath;  // Socket: where the console is served; SocketDir: the directory
  enum class Sound { Bell, None } sound = Sound::Bell;
  std::string onPage;      // the sysop's command for a page; empty: none
  std::shared_ptr<SysopLog> log;  // the sysop's log; null: none
};

// From TOLLBELL_CONSOLE (tty, none, socket:PATH, socket-dir:DIR), TOLLBELL_SOUND and
// TOLLBELL_ON_PAGE; error names a bad value.
struct RealHostSettings {
  RealHostOptions options;
  std::string error;
};
RealHostSettings RealHostSettingsFromEnvironment();

// Takes over the terminal (raw keys, the screen drawn from video memory) when the console is a
// tty; Host::Shutdown gives it back with the door's last screen kept. With a socket console it
// serves the console on the socket; null with the reason when the socket cannot be made. With a
// directory of sockets, the directory is checked (and made) at once and the node's socket is
// made in it once the node's number is known (NameNode), or as the next free nodeN when the
// node reports what it does or waits before it has a number.
std::unique_ptr<Host> MakeRealHost(const RealHostOptions& options);
std::unique_ptr<Host> MakeRealHost(const RealHostOptions& options, std::string& error);

}  // namespace pc
