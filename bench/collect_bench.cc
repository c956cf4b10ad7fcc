// collectName for n distinct names (each checked against those already
// there, regardless of ASCII case), and the whole expansion of one pattern
// that matches every entry of a directory of n entries (listing, matching,
// collecting, sorting). The directory is held in memory so the figures are
// the expansion's own work, not the disk's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cmdline/wildcard.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace {

class NoEnvironment : public romid::Environment {
 public:
  std::optional<std::string> lookup(const std::string&) const override { return std::nullopt; }
};

// One directory "roms" of the given entries, in the order given.
class OneDirectory : public romid::FileSystem {
 public:
  explicit OneDirectory(std::vector<romid::DirectoryEntry> entries) : entries_(std::move(entries)) {}
  bool pathExists(const std::string& path) override { return path == "roms" || path == "roms/"; }
  void listDirectory(const std::string& dirPath, romid::ListSelection,
                     std::vector<romid::DirectoryEntry>& entries) override {
    if (dirPath == "roms/" || dirPath == "roms") entries.insert(entries.end(), entries_.begin(), entries_.end());
  }
  std::optional<bool> volumeSupportsLongNames(const std::string&) override { return true; }
  // Names that differ only in case are one name: the collection compares
  // them folded, its costlier path.
  bool namesIgnoreCase() const override { return true; }
  bool hasShortNames() const override { return false; }
  bool readFile(const std::string&, std::string&, romid::FileIdentity&) override { return false; }

 private:
  std::vector<romid::DirectoryEntry> entries_;
};

std::vector<romid::DirectoryEntry> shuffledEntries(long count) {
  std::vector<romid::DirectoryEntry> entries(static_cast<std::size_t>(count));
  char name[64];
  for (long i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "Game %07ld (World).ngp", i);
    entries[static_cast<std::size_t>(i)].name = name;
  }
  std::shuffle(entries.begin(), entries.end(), std::mt19937(12345));
  return entries;
}

void collectDirect(benchmark::State& state) {
  std::vector<romid::DirectoryEntry> entries = shuffledEntries(state.range(0));
  std::vector<std::string> paths;
  for (const romid::DirectoryEntry& entry : entries) paths.push_back("roms/" + entry.name);
  OneDirectory fileSystem({});
  for (auto _ : state) {
    romid::ExpansionState expansion(fileSystem);
    for (const std::string& path : paths) romid::collectName(expansion, path.data(), path.size());
    if (expansion.collected.size() != paths.size()) {
      state.SkipWithError("names were lost");
      return;
    }
    benchmark::DoNotOptimize(expansion.collected.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor under collectName: only copying the same names into a vector,
// no check at all. What collectName costs beyond it is the check itself;
// what both lose per name as n grows is the memory hierarchy's.
void copyNamesOnly(benchmark::State& state) {
  std::vector<romid::DirectoryEntry> entries = shuffledEntries(state.range(0));
  std::vector<std::string> paths;
  for (const romid::DirectoryEntry& entry : entries) paths.push_back("roms/" + entry.name);
  for (auto _ : state) {
    std::vector<std::string> copies;
    for (const std::string& path : paths) copies.emplace_back(path.data(), path.size());
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void expandOneDirectory(benchmark::State& state) {
  OneDirectory fileSystem(shuffledEntries(state.range(0)));
  NoEnvironment environment;
  for (auto _ : state) {
    romid::ExpansionContext context{fileSystem, environment, std::nullopt};
    auto names = romid::expandWildcards("roms/*.ngp", context);
    if (!names || names->size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the expansion did not return every entry");
      return;
    }
    benchmark::DoNotOptimize(names);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(collectDirect)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(copyNamesOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(expandOneDirectory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
