// The shell's start-up call, which each program makes as it starts (on the device aygshell's
// export by ordinal 9; the name is the host's).
#pragma once

#include "host/modules/Modules.h"

// Nothing a program can see follows from it here: it succeeds (TRUE) for any arguments.  Where
// PENWICK_SHELL_LOG names a file, each call appends one line to it, written at once:
// "PROGRAM PID SHOW COMMAND-LINE" (the program file's name without its folder, the show command
// in decimal, the command line as UTF-8 with line breaks as blanks), so that tests see which starts made it.
BOOL SHStartUp(HINSTANCE instance, int show, LPCWSTR command_line);
