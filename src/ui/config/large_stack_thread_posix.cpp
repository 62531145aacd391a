#include <pthread.h>

#include <cstring>

#include "ui/config/large_stack_thread.hpp"
#include "ui/config/large_stack_thread_common.hpp"

namespace velkaro::ui::config {

namespace {

void* run_job(void* arg) {
  static_cast<detail::StackThreadJob*>(arg)->run();
  return nullptr;
}

}  // namespace

Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  detail::StackThreadJob job{std::move(work), std::nullopt};
  pthread_attr_t attributes;
  if (int e = pthread_attr_init(&attributes); e != 0) {
    return fail(std::string("could not prepare a thread: ") + std::strerror(e));
  }
  int e = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (e == 0) e = pthread_create(&thread, &attributes, run_job, &job);
  pthread_attr_destroy(&attributes);
  if (e != 0) {
    return fail("could not start a thread with a stack of " + std::to_string(stack_bytes) +
                " bytes: " + std::strerror(e));
  }
  pthread_join(thread, nullptr);
  if (job.failure) return fail(std::move(*job.failure));
  return {};
}

}  // namespace velkaro::ui::config
