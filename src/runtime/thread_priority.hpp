#pragma once
// Scheduling of the threads that carry input.

namespace velkaro::runtime {

// Asks the system to run the calling thread as soon as it wakes, ahead of
// threads that are in the middle of long work: a copy's encryption and
// file writes, or a build on the same machine. For threads that sleep most
// of the time and wake for a short burst (a key, a move, a ping's answer);
// a thread that computes for long would only take time from the others.
// The thread keeps its nice value. Where the system offers no such
// setting, or refuses it, the thread runs as before; returns whether the
// request was taken.
bool run_this_thread_promptly();

}  // namespace velkaro::runtime
