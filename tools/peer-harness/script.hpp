#pragma once
// The harness's scripted server (see script.cpp); argv[1] is "script".
int run_script(int argc, char** argv);
