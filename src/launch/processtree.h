#pragma once

// What the launcher can tell of a program it started and no longer owns (the detached start
// leaves it to init), read from /proc.

// True when process `pid` no longer runs: gone, or ended and waiting to be reaped.
bool processended(int pid);

// True when `pid` is `ancestor` or one of its descendants, by the parent links as they are now.
bool descendsfrom(int pid, int ancestor);
