// The console served on a Unix-domain socket (TOLLBELL_CONSOLE=socket:PATH): the 80x25 screen
// with its colours and cursor, the keyboard and the speaker's bells, for any number of
// tollbell-attach viewers, in the wire protocol of console_wire.h. Only a peer running as the
// door's own user or as root is let in, and only in a directory of that user's that no one else
// can write (private_directory.h). While the sysop's shell runs, its pseudo-terminal is what the
// viewers see and type into.
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/host/console/console_wire.h"

namespace pc {

class ConsoleSocket {
 public:
  // Creates the socket at path, owner-only, making its directory (0700) when it is missing and
  // replacing a socket that no door answers on any more. Null with the reason on failure: the
  // directory is another user's or others can write to it, or a door serves its console there.
  static std::unique_ptr<ConsoleSocket> Open(const std::string& path, std::string& why);
  // The node's socket in a directory opened and checked already (OpenPrivateDirectory; the
  // descriptor stays the caller's): "node<number>" when number > 0 and no live door serves
  // that name, else the first of node1, node2, ... that none serves. Binding the name is the
  // claim, so two doors starting at once never take the same one.
  static std::unique_ptr<ConsoleSocket> OpenNode(int directoryFd, const std::string& directory,
                                                 int number, std::string& why);
  ~ConsoleSocket();  // tells the viewers the door has ended, removes the socket

  // For a handler of a signal that ends the door (async-signal-safe): the viewers get an
  // "ended" frame naming the signal, and the socket is removed if it is still this door's.
  static void EndedBySignal(int sig);
  ConsoleSocket(const ConsoleSocket&) = delete;
  ConsoleSocket& operator=(const ConsoleSocket&) = delete;

  const std::string& Path() const { return path_; }
  size_t Viewers() const;   // attached, past the greeting
  size_t Watchers() const;  // told of every change of the status, nothing else
  // Keys of the socket's own are waiting for the next Service (the chat's end when its last
  // viewer went).
  bool KeysWaiting() const { return endChat_; }
  // The terminal type of the first viewer that told one (for the sysop's shell); empty if none.
  std::string ViewerTerminal() const;

  // What the idle wait watches: the listening socket, every peer, and the shell's terminal.
  void AddPolls(std::vector<pollfd>& polls) const;
  // Takes new peers, reads what peers sent, writes what they could not take yet; the viewers'
  // keys join the queue.
  void Service(std::deque<KeyPair>& keys);

  void Present(const ScreenView& view);
  void Bell();
  void SetStatus(NodeActivity activity, const std::string& caller);
  // The node's number from the drop file (0: none) and the caller's address (empty: none).
  void SetNode(int number, const std::string& from);
  // The door is ending: the viewers are told why, then the socket is closed and removed.
  void End(const std::string& reason);

  // The sysop's shell: a pseudo-terminal sized as the first viewer's terminal; its slave for
  // the child, -1 when none could be had.
  int StartChild();
  // Relays the shell's terminal and the viewers until processFd is readable or something was
  // done; the caller checks the child again.
  void ServeChild(int processFd);
  void EndChild();

 private:
  struct Peer {
    int fd = -1;
    bool greeted = false;   // Hello seen
    uint8_t version = wire::kVersion;  // of the protocol, as its Hello said
    bool attached = false;  // a viewer (not a status query)
    bool watching = false;  // a watcher: status changes only
    bool takesViewers = false;  // sent Terminal, so it understands Viewers frames
    std::string terminal;   // its TERM, when it told one
    bool closing = false;   // drop once the output is written
    int slot = -1;          // its place in the table a signal handler reads, while attached
    int64_t greetBy = 0;    // monotonic milliseconds by which the Hello must have come
    uint16_t rows = 25, columns = 80;
    std::string in, out;
  };

  ConsoleSocket() = default;
  // The socket as name in the directory (a duplicate of directoryFd is kept); taken says a
  // live door serves that name.
  static std::unique_ptr<ConsoleSocket> OpenAt(int directoryFd, const std::string& shownPath,
                                               const std::string& name, bool& taken,
                                               std::string& why);
  void Accept(std::deque<KeyPair>& keys);
  void Refuse(Peer& peer, const std::string& reason);
  void MarkForSignals(Peer& peer);  // the signal table: its fd when at a frame boundary
  void ArmTimer();                  // for the next greeting deadline or the end of a pause
  int64_t NextDueMillis() const;
  void Read(Peer& peer, std::deque<KeyPair>& keys);
  void Handle(Peer& peer, const wire::Frame& frame, std::deque<KeyPair>& keys);
  void Greet(Peer& peer, const wire::Hello& hello);
  void Send(Peer& peer, const std::string& bytes);
  void Flush(Peer& peer);
  void Broadcast(const std::string& bytes);
  void Drop(Peer& peer);
  void Sweep();  // removes dropped peers, tells the viewers how many are left
  void SendStatus();
  void RelayChildOutput();

  std::string path_;    // as shown: the directory and the name
  int directory_ = -1;  // the socket's directory, checked and held open
  std::string name_;
  dev_t device_ = 0;  // the socket file we made, so that End removes only that one
  ino_t inode_ = 0;
  int listener_ = -1;
  int timer_ = -1;                  // a timerfd for the deadlines below
  int64_t acceptPausedUntil_ = -1;  // out of descriptors: no accepting until then
  std::vector<std::unique_ptr<Peer>> peers_;
  std::array<uint8_t, wire::kCellCount * 2> screen_{};
  ScreenView view_{};
  bool haveScreen_ = false;
  wire::NodeStatus status_;
  int childMaster_ = -1, childSlave_ = -1;
  bool ended_ = false;
  size_t viewersTold_ = 0;
  bool endChat_ = false;  // the last viewer went during a chat: the chat ends as with ESC
};

}  // namespace pc
