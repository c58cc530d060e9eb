/*
 * Asks each node socket in a directory once for its status and prints the answers as a table.
 * PrintNodes calls ListNodes, which collects the sockets, passes them one after the other to Ask
 * and sorts them; FormatNodes then makes the text. A NodeEntry carries the result between them:
 * either answered is set and status filled, or trouble says why not.
 */
#include "attach/node_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "attach/console_client.h"
#include "platform/host/codepage/cp437.h"
#include "platform/host/console/private_directory.h"
#include "platform/host/console/visible_text.h"

namespace attach {

namespace {

namespace wire = pc::wire;

// Ask splits this into ten reads of 100 ms. Nodes are asked in turn, so three silent doors take
// about three seconds.
constexpr int kAnswerMillis = 1000;

std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += pc::EncodeUtf8(pc::Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

void Ask(int directory, NodeEntry& node) {
  wire::Hello hello;
  hello.want = wire::Want::Status;
  Connection connection;
  if (!ConnectAt(directory, node.name, hello, connection, node.trouble)) return;
  // Frames of other types are passed over and the wait goes on.
  for (int tries = 0; tries < 10 && !node.answered && node.trouble.empty(); ++tries) {
    std::vector<wire::Frame> frames;
    ReadResult result = ReadFrames(connection, kAnswerMillis / 10, frames);
    for (const wire::Frame& frame : frames) {
      if (frame.type == wire::Type::Status && wire::DecodeStatus(frame.payload, node.status)) {
        node.answered = true;
      } else if (frame.type == wire::Type::Refused) {
        node.trouble = "refused: " + pc::VisibleText(frame.payload);
      }
    }
    // Checked after the frames, so an answer followed at once by a close still counts.
    if (result == ReadResult::Closed || result == ReadResult::Garbage) break;
  }
  if (!node.answered && node.trouble.empty()) node.trouble = "no answer";
  Close(connection);
}

}  // namespace

// With status.node 5, shownNumber 2 and from "x" this gives "node 5, from x"; with shownNumber 5
// just "from x".
std::string CallerWhere(const wire::NodeStatus& status, int shownNumber) {
  std::string where;
  if (status.node > 0 && status.node != shownNumber) where = "node " + std::to_string(status.node);
  if (!status.from.empty()) where += (where.empty() ? "from " : ", from ") + status.from;
  return where.empty() ? "-" : pc::VisibleText(where);
}

std::vector<NodeEntry> ListNodes(const std::string& directory, std::string& why) {
  std::vector<NodeEntry> nodes;
  int fd = pc::OpenWatchedDirectory(directory, why);
  if (fd < 0) return nodes;
  // closedir closes the descriptor that fdopendir was given, while fd is still needed for fstatat
  // and Ask.
  int listing = dup(fd);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) {
    why = directory + ": " + std::strerror(errno);
    // A failed fdopendir leaves the descriptor with the caller.
    if (listing >= 0) close(listing);
    close(fd);
    return nodes;
  }
  while (dirent* entry = readdir(dir)) {
    struct stat info {};
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)) {
      continue;
    }
    NodeEntry node;
    node.name = entry->d_name;
    node.path = directory + "/" + entry->d_name;
    nodes.push_back(std::move(node));
  }
  closedir(dir);
  for (NodeEntry& node : nodes) Ask(fd, node);
  close(fd);
  // Names compare byte by byte, so node10 comes before node2.
  std::stable_sort(nodes.begin(), nodes.end(), [](const NodeEntry& a, const NodeEntry& b) {
    bool pagingA = a.answered && a.status.activity == wire::Activity::Paging;
    bool pagingB = b.answered && b.status.activity == wire::Activity::Paging;
    if (pagingA != pagingB) return pagingA;
    return a.name < b.name;
  });
  return nodes;
}

std::string FormatNodes(const std::string& directory, const std::vector<NodeEntry>& nodes) {
  std::string out = "Nodes in " + pc::VisibleText(directory) + ":\n";
  if (nodes.empty()) return out + "  (no node sockets)\n";
  // Counts the answering nodes down the list; it is not the number in a socket's name, and the
  // others show a dash.
  int number = 0;
  for (const NodeEntry& node : nodes) {
    char line[256];
    if (node.answered) {
      bool paging = node.status.activity == wire::Activity::Paging;
      std::string caller = node.status.caller.empty() ? "-" : Utf8(node.status.caller);
      // Passing 0 to CallerWhere makes it show any positive node number.
      std::snprintf(line, sizeof line, "  %c %2d  %-20s  %-24s  %-16s  %s\n", paging ? '*' : ' ',
                    ++number, pc::VisibleText(node.name).c_str(), pc::VisibleText(caller).c_str(),
                    paging ? "PAGING THE SYSOP" : wire::ActivityName(node.status.activity),
                    CallerWhere(node.status, 0).c_str());
    } else {
      std::snprintf(line, sizeof line, "     -  %-20s  (%s)\n", pc::VisibleText(node.name).c_str(),
                    node.trouble.c_str());
    }
    out += line;
  }
  return out;
}

int PrintNodes(const std::string& directory) {
  std::string why;
  std::vector<NodeEntry> nodes = ListNodes(directory, why);
  if (!why.empty()) {
    std::cerr << "tollbell-attach: not safe to use: " << pc::VisibleText(why) << "\n";
    return 1;
  }
  std::cout << FormatNodes(directory, nodes);
  return nodes.empty() ? 1 : 0;
}

}  // namespace attach
