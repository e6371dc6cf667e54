// The services swfpull needs from the operating system, split by who needs them: the
// files (the core and both doors), the process and its console (the command line, and
// the folder run's clock and wait), and the folder run's own calls. One implementation
// per system (posix.cpp, win32.cpp) is chosen at build time; tests install their own (a
// fake clock, a fault-injecting wrapper) at run time.
#pragma once

#include "files.h"
#include "folder_run_calls.h"
#include "process.h"

// Every service of one system.
class Platform : public FileServices, public ProcessServices, public FolderRunServices {};

// The platform in use. The system's own unless a test installed another.
Platform& Sys();
// Installs `platform` (not owned) and returns the one it replaces.
Platform* SetPlatform(Platform* platform);
// The system's own platform; argc/argv are those of main (unused where the system
// gives the command line itself).
Platform& NativePlatform(int argc, char** argv);
