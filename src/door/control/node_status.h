// What this node is doing, as the sysop's node list shows it: the menu, a page, a chat, a
// message, the shell or the bulletin, for the caller in the door record. Told to the node driver
// only when it changes.
#pragma once
#include "platform/core/node_driver.h"

namespace door {

using NodeActivity = pc::node::Activity;

struct NodeStatusState {
  bool Told = false;  // the driver has heard of this node at all
  NodeActivity Activity = NodeActivity::Menu;
};
extern NodeStatusState gNodeStatus;

// Sets the activity and gives the one it replaces, for putting back (the chat and the shell
// run inside other activities).
NodeActivity SetNodeActivity(NodeActivity activity);

}  // namespace door
