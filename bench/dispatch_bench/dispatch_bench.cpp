// Finding a command by its call name: the 62 names and 62 near misses (one
// byte changed, a blank added, lower camel case, a length no name has),
// against an unordered_map of the same names built once. The table must
// allocate nothing; the counter "allocations" shows it.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "ui/commands/command_table.hpp"

namespace {

using velkaro::ui::commands::command_table;
using velkaro::ui::commands::find_command;

// The names and a near miss of each, kept as separate strings so that no
// comparison can stop at a shared address.
std::vector<std::string> call_names() {
  std::vector<std::string> names;
  int i = 0;
  for (const auto& entry : command_table()) names.emplace_back(entry.name);
  for (const auto& entry : command_table()) {
    std::string miss(entry.name);
    switch (i++ % 4) {
      case 0:
        miss.back() = static_cast<char>(miss.back() ^ 0x20);  // letter case
        break;
      case 1:
        miss += ' ';  // a trailing blank
        break;
      case 2:
        miss[0] = static_cast<char>(miss[0] ^ 0x20);  // first letter
        break;
      default:
        miss.insert(miss.begin() + 3, 'x');  // one byte longer
    }
    names.push_back(std::move(miss));
  }
  return names;
}

void BM_CommandTable(benchmark::State& state) {
  const auto names = call_names();
  const auto before = velkaro::bench::allocation_count();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& name : names) found += find_command(name) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.counters["allocations"] =
      static_cast<double>(velkaro::bench::allocation_count() - before);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_CommandTable);

void BM_UnorderedMap(benchmark::State& state) {
  const auto names = call_names();
  std::unordered_map<std::string_view, int> map;
  int id = 0;
  for (const auto& entry : command_table()) map.emplace(entry.name, id++);
  const auto before = velkaro::bench::allocation_count();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& name : names) found += map.find(name) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.counters["allocations"] =
      static_cast<double>(velkaro::bench::allocation_count() - before);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_UnorderedMap);

}  // namespace
