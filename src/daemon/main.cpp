// velkaro-daemon: shares keyboard, pointer, clipboard and files between machines.
#include "daemon/run_daemon.hpp"

int main(int argc, char** argv) { return velkaro::daemon::daemon_entry(argc, argv); }
