#pragma once

// peer-harness data: a data connection to a server for trying its serving
// and relaying of copied files.
int run_data(int argc, char** argv);
