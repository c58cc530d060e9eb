// The nodes of a directory of console sockets, live: every door serving its console there is
// attached to once (as a viewer, on the console wire), so that its status frames (who is on,
// what the door does) and its screen arrive as they change; inotify on the directory tells of
// doors that start. Nothing here wakes up unless a door or the directory has news.
#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "web/browser_messages.h"

namespace web {

class NodeWatch {
 public:
  struct Events {
    std::function<void()> nodesChanged;
    // Console frames (the door's own bytes: cells, cursor, the shell) for the views of
    // the node, named as the page knows it.
    std::function<void(const std::string& node, const std::string& frames)> screenFrames;
    std::function<void(const std::string& node, const std::string& reason)> nodeEnded;
    std::function<void(const std::string& line)> log;
    // The door rang its bell (for the views of the node, within the server's pace for bells).
    std::function<void(const std::string& node)> bell;
    // The door's count of its viewers changed (ViewersOf).
    std::function<void(const std::string& node)> viewersChanged;
  };

  NodeWatch(boost::asio::io_context& io, Events events);
  ~NodeWatch();
  NodeWatch(const NodeWatch&) = delete;
  NodeWatch& operator=(const NodeWatch&) = delete;

  // Opens and checks the directory (the console sockets' rules: this user's or root's, no one
  // else may write), watches it, and attaches to the doors in it. False with why.
  bool Start(const std::string& directory, std::string& why);

  std::vector<NodeSummary> Nodes() const;  // the attached nodes, paging ones first
  // The node's whole screen and cursor as console frames, for a view that opens; false when no
  // node of that name is attached.
  bool ScreenFrames(const std::string& node, std::string& frames) const;
  bool Activity(const std::string& node, pc::NodeActivity& activity) const;
  // How many viewers the door says it has, this watch included (a door only one of them: the
  // web console is one viewer of each door however many pages show it); -1 when it has not
  // said.
  int ViewersOf(const std::string& node) const;
  void SendKeys(const std::string& node, const std::vector<pc::KeyPair>& keys);
  void SendShellInput(const std::string& node, const std::string& bytes);

 private:
  struct Door;
  void Scan();
  void WatchDirectory();
  void Connect(const std::string& name, int attempt);
  void Read(const std::shared_ptr<Door>& door);
  void Take(const std::shared_ptr<Door>& door);
  void Send(const std::shared_ptr<Door>& door, std::string bytes);
  void Drop(const std::shared_ptr<Door>& door, const std::string& reason,
            std::chrono::milliseconds retry = std::chrono::seconds(2));
  Door* Find(const std::string& node) const;

  boost::asio::io_context& io_;
  Events events_;
  std::string directoryPath_;
  int directory_ = -1;
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
  std::map<std::string, std::shared_ptr<Door>> doors_;  // by socket file name
};

}  // namespace web
