// The one door record of the run.
#include "door/core/door_info.h"
#include "platform/core/program_data.h"

namespace door {

DoorInfo gDoor;
const pc::InitialData kDoorData(gDoor);

}  // namespace door
