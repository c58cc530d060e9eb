// Files the sysop names by their host path: the configuration file on the door's command line
// may be an absolute host path (/srv/tollbell/door.cfg), which the program, a DOS program,
// reaches only as a DOS name on one of the PC's drives. And, for a name that finds no file, the
// line that tells the sysop how the PC's drives name host files.
#pragma once
#include <string>
#include <vector>

#include "platform/core/machine_setup.h"

namespace pc {

// The DOS name for argument, when it is an absolute host path of an existing file: on the drive
// whose host root holds the file (the deepest such root), with the host's names; otherwise on
// a drive mapped for the file's folder, the first free letter from D:, which is added to
// drives. Empty when argument is no such path (a DOS name, a relative name, a path to nothing
// or to a folder): the program then gets it as it was given. A path whose names could not be
// read as DOS names (a blank, which splits the command tail, a backslash or a wildcard) is not
// given a DOS name on a drive below it; a file name with one gets no DOS name at all.
std::string DosNameForHostFile(const std::string& argument, std::vector<DriveMapping>& drives);

// For the sysop when name (as the program was given it) could not be opened: which host folder
// drive C: is, and the two ways to name a file.
std::string FileNamingHint(const std::vector<DriveMapping>& drives, const std::string& name);

}  // namespace pc
