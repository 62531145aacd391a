#include <pthread.h>

#include <string>

#include "runtime/thread_name.hpp"

namespace velkaro::runtime {

void name_this_thread(std::string_view name) {
  // Linux takes at most 15 characters and refuses longer names whole.
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace velkaro::runtime
