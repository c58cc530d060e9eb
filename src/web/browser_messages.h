// The words between the console's page and the server on the WebSocket. The page sends short
// text messages; the server turns them into BIOS key pairs (the keys of the door's own
// keyboard) here. The server sends the node list and its notices as JSON text, and a node's
// screen as the door's own console frames (binary messages), which the page draws.
//
// From the page:
//   open NAME     show the node NAME (its whole screen, then its changes)
//   leave         stop showing it
//   text TEXT     typed characters (UTF-8; each becomes its code page 437 key)
//   key NAME MOD  a named key: F1-F12, Home, End, PgUp, PgDn, Up, Down, Left, Right, Ins, Del,
//                 Enter, Esc, Backspace, Tab; MOD letters s (Shift), c (Ctrl), a (Alt) or none
//   alt C         Alt with a letter or digit (Alt-D runs the sysop's shell)
//   shell TEXT    bytes for the sysop's shell while it runs
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/host.h"

namespace web {

struct BrowserMessage {
  enum class Kind { Open, Leave, Keys, ShellInput, Bad };
  Kind kind = Kind::Bad;
  std::string node;               // Open
  std::vector<pc::KeyPair> keys;  // Keys
  std::string bytes;              // ShellInput
};

BrowserMessage DecodeBrowserMessage(std::string_view text);

// A JSON string literal of UTF-8 text; <, >, & and quotes are escaped as \u00XX too, so that
// the text can never close or open markup even where it is misused.
std::string JsonString(std::string_view utf8);

struct NodeSummary {
  std::string name;    // the socket's file name, as it is
  std::string caller;  // code page 437, as the door sends it
  pc::NodeActivity activity = pc::NodeActivity::Starting;
  int node = 0;      // the BBS's number for the node; 0: none given
  std::string from;  // the caller's address; empty: not a network line
};

// {"nodes":[{"name":...,"caller":...,"activity":...,"paging":...,"node":...,"from":...},...]}:
// the nodes in the order given; names with their control characters visible (pc::VisibleText,
// the name the page opens a node by), callers in Unicode; "node" is null and "from" "" where
// the door gave none.
std::string NodeListJson(const std::vector<NodeSummary>& nodes);

// Paging nodes first, then by name.
void SortNodes(std::vector<NodeSummary>& nodes);

}  // namespace web
