// The run of a driver: its top-level handling of errors, stop requests and the time lines.
#pragma once

#include "timer.h"

// Runs a driver's main. Exhausted host memory, a system call failing under it and the image
// library's errors end the run with an "ERROR: " line and status 1 instead of an abort; a write
// beyond a file size limit fails and is reported instead of killing the process, and one to a
// standard output closed early (`| head -1`) fails quietly, so that the files are still written.
// The libraries' own log lines are kept off standard error: the drivers say what happened.
int runDriver(int (*driver)(int, char**), int argc, char** argv);

// From here on Ctrl-C and SIGTERM ask the run to stop: it finishes the current pass, reports
// and writes its files. A second request, of either kind, ends the process at once; a copy of
// the first (the same signal from the same process within a second, as `timeout` sends SIGTERM
// to the program and then to its process group) is no second request. Installed once there is
// a result to finish: before, while a source opens or a first frame is awaited, the first
// signal ends the process.
void installStopRequest();
bool stopRequested();

// The fewest repeats a run takes: a result needs one pass.
constexpr int leastRepeats = 1;

// Whether repeat `r` of `repeats` runs: after a stop request no further one but the first, so
// that a result always belongs to its input.
bool runsRepeat(int r, int repeats);

// Prints the "time: " line (processor time of all threads) and the "wall time: " line
// (elapsed time) of the timer's interval, in milliseconds.
void printTimes(Timer& timer);
