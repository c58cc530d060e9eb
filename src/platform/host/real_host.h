// The real outside world: the host's clock, the sysop's terminal (or none), the terminal bell
// as the speaker, and waiting on the host's descriptors.
#pragma once
#include <memory>
#include <string>

#include "platform/core/host.h"

namespace pc {

struct RealHostOptions {
  enum class Console { Tty, None } console = Console::Tty;
  enum class Sound { Bell, None } sound = Sound::Bell;
};

// From TOLLBELL_CONSOLE and TOLLBELL_SOUND; error names a bad value.
struct RealHostSettings {
  RealHostOptions options;
  std::string error;
};
RealHostSettings RealHostSettingsFromEnvironment();

// Takes over the terminal (raw keys, the screen drawn from video memory) when the console is a
// tty; Host::Shutdown gives it back with the door's last screen kept.
std::unique_ptr<Host> MakeRealHost(const RealHostOptions& options);

}  // namespace pc
