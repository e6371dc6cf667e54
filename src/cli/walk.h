// The walk over the paths the command line names: each path in turn; a file whatever its
// extension; a folder's projectors in the order of their names (its *.exe and *.scr
// files, and every other file whose first bytes mark an ELF or Mach-O executable), then
// (with -r) its subfolders. A path that gives no file is a job of its own, told in its
// turn.
#pragma once

#include "options.h"
#include "plan.h"

JobList WalkPaths(const Settings& settings);
