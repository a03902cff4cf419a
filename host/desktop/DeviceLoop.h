// The device around the program: the desktop window (where a display is present) and the input
// script (PENWICK_INPUT), started by the first message loop of the process.
#pragma once

namespace host {

// Called by GetMessageW on a thread without an idle hook; the first call of the process opens
// the desktop window and loads the input script, and when either is there, makes this thread's
// loop run them whenever it is idle.  A script that cannot be read or parsed ends the program
// with exit status 2, saying why on stderr.
void StartDevice();

// Called by PeekMessageW: a program busy inside a handler that looks at its queue keeps the
// desktop window current (what it drew shown, the desktop's input and its close taken into the
// queue), at most every few tens of milliseconds.  The input script waits for the program to be
// idle and is not played here.
void KeepDeviceCurrent();

}  // namespace host
