// Stands in for a daemon of an earlier start: it only waits to be ended.

#include <windows.h>

int main() {
  ::Sleep(30'000);
  return 0;
}
