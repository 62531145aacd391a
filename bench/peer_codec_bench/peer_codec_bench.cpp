// Encoding and decoding of the two most frequent messages, against libcbor's
// generic cbor_load of the same bytes. Counts heap allocations per iteration.

#include <benchmark/benchmark.h>
#include <cbor.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/protocol/message.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace velkaro::core;
using namespace velkaro::core::protocol;

const Message kMouseMove = MouseMoveEvent{-5, 3, 1'000'000};
const Message kInput = InputEvent{KeyDown{0xE01D, 224}};

void report_allocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}

void encode_bench(benchmark::State& state, const Message& m) {
  const auto before = g_allocations.load();
  for (auto _ : state) {
    auto bytes = encode_message(m);
    benchmark::DoNotOptimize(bytes.data());
  }
  report_allocations(state, before);
}

void encode_into_bench(benchmark::State& state, const Message& m) {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  const auto before = g_allocations.load();
  for (auto _ : state) {
    out.clear();
    encode_message_into(m, out);
    benchmark::DoNotOptimize(out.data());
  }
  report_allocations(state, before);
}

void decode_bench(benchmark::State& state, const Message& m) {
  const auto bytes = encode_message(m);
  const auto before = g_allocations.load();
  for (auto _ : state) {
    auto decoded = decode_message(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  report_allocations(state, before);
}

void cbor_load_bench(benchmark::State& state, const Message& m) {
  const auto bytes = encode_message(m);
  for (auto _ : state) {
    cbor_load_result result;
    cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
    benchmark::DoNotOptimize(item);
    if (item != nullptr) cbor_decref(&item);
  }
}

BENCHMARK_CAPTURE(encode_bench, MouseMove, kMouseMove);
BENCHMARK_CAPTURE(encode_bench, Input, kInput);
BENCHMARK_CAPTURE(encode_into_bench, MouseMove, kMouseMove);
BENCHMARK_CAPTURE(encode_into_bench, Input, kInput);
BENCHMARK_CAPTURE(decode_bench, MouseMove, kMouseMove);
BENCHMARK_CAPTURE(decode_bench, Input, kInput);
BENCHMARK_CAPTURE(cbor_load_bench, MouseMove, kMouseMove);
BENCHMARK_CAPTURE(cbor_load_bench, Input, kInput);

}  // namespace
