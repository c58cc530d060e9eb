// The node driver of the emulated PC: a resident service on the multiplex interrupt (2Fh,
// AH = D7h) through which a program tells the host what its node is doing and announces a page
// to whoever watches the node. Calls that pass text are in function form, as in dos.h.
#pragma once
#include <cstdint>
#include <string>

#include "platform/core/host.h"

namespace pc::node {

constexpr uint8_t kMultiplexId = 0xD7;
constexpr uint16_t kInstallCheck = 0xD700;  // register form: AL = FFh when installed
constexpr uint16_t kSetActivity = 0xD701;
constexpr uint16_t kAnnouncePage = 0xD702;
constexpr uint16_t kLogEvent = 0xD703;
constexpr uint16_t kSetNodeNumber = 0xD704;
constexpr uint16_t kCallerGone = 0xD705;
constexpr uint16_t kLineName = 0xD706;
constexpr uint16_t kLogFileFailure = 0xD707;
constexpr uint16_t kExplainFileNaming = 0xD708;

enum class Activity : uint8_t { Menu = 1, Paging, Chat, Message, Shell, Bulletin };

// D701h: the node is now doing this for this caller (code page 437).
void SetActivity(Activity activity, const std::string& caller);

// D702h: a page has started; the driver passes the caller's details on to the host, which
// may run the sysop's notification.
void AnnouncePage(const std::string& caller, const std::string& bbs, bool priority);

// D703h: one event for the sysop's log (code page 437, one line), for the caller last named by
// SetActivity; the second form names the caller itself and says what kind of event it is.
using LogKind = SysopEvent::Kind;
void LogEvent(const std::string& event);
void LogEvent(const std::string& event, const std::string& caller, LogKind kind);

// D704h: the node's number as the BBS gave it in the drop file; not called when the drop file
// gives none.
void SetNodeNumber(int number);

// D705h: the caller has hung up (the carrier is gone) and the program is ending; whoever
// watches the node is told so when it ends.
void CallerGone();

// D706h: what is attached to serial port 1-4, as the sysop set it ("telnet-fd:0"); empty when
// nothing is.
std::string LineName(int port);

// D707h: the file call that has just failed, for the sysop's log with its host path and reason
// (a program calls it when it reports that failure; nothing when it is logged already).
void LogFileFailure(const std::string& caller);

// D708h: a file the sysop named on the command line (name, as the program got it) could not be
// opened; the sysop is told on their side (standard error, unless that is the caller's line,
// and the log) which host folder drive C: is and how to name a host file.
void ExplainFileNaming(const std::string& name);

}  // namespace pc::node
