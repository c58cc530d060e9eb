/*
 * Keeps the node's current activity and passes each change on to the node driver.
 */
#include "door/control/node_status.h"

#include "door/core/door_info.h"
#include "platform/core/program_data.h"

namespace door {

NodeStatusState gNodeStatus;
const pc::InitialData kNodeStatusData(gNodeStatus);

NodeActivity SetNodeActivity(NodeActivity activity) {
  NodeActivity before = gNodeStatus.Activity;
  // Without Told, a first call with Menu, the initial value, would go unreported.
  if (!gNodeStatus.Told || activity != before) {
    pc::node::SetActivity(activity, gDoor.UserName);
    gNodeStatus.Told = true;
    gNodeStatus.Activity = activity;
  }
  return before;
}

}  // namespace door
