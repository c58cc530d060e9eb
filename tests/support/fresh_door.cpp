#include "support/fresh_door.h"

#include "platform/core/program_data.h"

namespace tbtest {

// Each module's state registers its own start value beside its definition.
void FreshDoor() { pc::ResetProgramData(); }

}  // namespace tbtest
