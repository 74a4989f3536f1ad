#pragma once

// What the launcher can tell of the processes of a program it started, read from /proc. The
// started process leads a session of its own, whose id is its process id: whatever it starts
// stays in it (a program's children, Wine's programs that init adopted) unless it makes a
// session of its own.

// True when process `pid` no longer runs: gone, or ended and waiting to be reaped.
bool processended(int pid);

// True when `pid` runs in the session `session`.
bool insession(int pid, int session);

// True while some process of the session `session` runs (ended ones waiting to be reaped do not
// count).
bool sessionrunning(int session);
