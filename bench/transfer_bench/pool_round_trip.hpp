#pragma once

#include "runtime/runtime.hpp"

// How long one file job of a copy takes to come back when it does nothing:
// from a connection's strand to the blocking pool and back, the hand-over a
// 256 KiB block of a receive or a serve pays besides its file work when it
// finds its connection's file lane idle (one queued behind a running job
// follows it without one).
// Prints "pool round trip {kind} p50 {us} us p99 {us} us" for `rounds`
// empty jobs run on `rt`: "back to back", and "after 500 us idle", as a copy
// whose blocks take that long meets a pool whose threads went to sleep.
void print_pool_round_trip(velkaro::runtime::Runtime& rt, int rounds = 2000);
