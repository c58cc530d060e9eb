// The one door record of the run.
#include "door/core/door_info.h"

namespace door {

DoorInfo gDoor;

}  // namespace door
