#pragma once

// peer-harness probe: a scriptable client machine for trying a server.
int run_probe(int argc, char** argv);
