#pragma once

// Runs transfer_bench's pull rounds and prints their ratios; the exit status.
int run_pull_rounds();
