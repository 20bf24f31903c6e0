#pragma once

#include <sys/types.h>

// CPU time of all threads of a process, from the scheduler's nanosecond counts
// (the clock-tick counts of /proc/PID/stat are too coarse for an idle process).
// A thread that has ended is no longer counted.
double cpuSeconds(pid_t pid);
