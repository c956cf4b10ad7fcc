// The matcher against glibc fnmatch on the same inputs, with the flags under
// which the two agree (no escapes, separators never spanned, ASCII case
// folding; names without backslashes, sets without "^").
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>
#include <vector>

#include "cmdline/pattern.h"

namespace {

const std::vector<std::string>& typicalNames() {
  static const std::vector<std::string> names = {
      "game.ngp", "Puzzle Link 2 (Europe).ngp", "SONIC.NGP", "readme.txt", "b7 boss.ngc",
      "Metal Slug - 2nd Mission (World) (En,Ja).ngc", "b2save.sav", "a.ngp", "Alpha.NGP",
      "bx9-track.ngp", "king of fighters r-2.ngc", "BIOS.ROM", "b", "b?1", "notes (copy).ngp",
      "alpha/b3x.ngp", "alpha/bb", "archive/b1", "a/b", "ab/b9.ngp", "x/b1.ngp", "abc/b12/c"};
  return names;
}

struct Case {
  const char* pattern;
  int romidFlags;
  int fnmatchFlags;
};

const int pathFlags = romid::matchNoEscape | romid::matchPathName;
const int fnPathFlags = FNM_NOESCAPE | FNM_PATHNAME;

const Case typicalCases[] = {
    {"*.ngp", pathFlags, fnPathFlags},
    {"*.NGP", pathFlags | romid::matchIgnoreCase, fnPathFlags | FNM_CASEFOLD},
    {"a*/b?[0-9]*", pathFlags, fnPathFlags},
};

// Stops the run when the two matchers disagree, so a figure never compares
// different work.
bool agree(benchmark::State& state, const char* pattern, const std::string& name, int romidFlags,
           int fnmatchFlags) {
  bool romidMatch = romid::matchPattern(pattern, name.c_str(), romidFlags) == 0;
  bool fnMatch = fnmatch(pattern, name.c_str(), fnmatchFlags) == 0;
  if (romidMatch != fnMatch) {
    state.SkipWithError(("matchers disagree on " + std::string(pattern) + " / " + name).c_str());
    return false;
  }
  return true;
}

void typicalRomid(benchmark::State& state) {
  const Case& c = typicalCases[state.range(0)];
  for (const std::string& name : typicalNames())
    if (!agree(state, c.pattern, name, c.romidFlags, c.fnmatchFlags)) return;
  state.SetLabel(c.pattern);
  for (auto _ : state)
    for (const std::string& name : typicalNames())
      benchmark::DoNotOptimize(romid::matchPattern(c.pattern, name.c_str(), c.romidFlags));
  state.SetItemsProcessed(state.iterations() * typicalNames().size());
}

void typicalFnmatch(benchmark::State& state) {
  const Case& c = typicalCases[state.range(0)];
  state.SetLabel(c.pattern);
  for (auto _ : state)
    for (const std::string& name : typicalNames())
      benchmark::DoNotOptimize(fnmatch(c.pattern, name.c_str(), c.fnmatchFlags));
  state.SetItemsProcessed(state.iterations() * typicalNames().size());
}

// "*a" k times and then "b", against a name of n letters "a": never matches,
// the worst case for a matcher that backtracks over every star.
std::string starsPattern(int k) {
  std::string pattern;
  for (int i = 0; i < k; ++i) pattern += "*a";
  return pattern + "b";
}

void starsRomid(benchmark::State& state) {
  std::string pattern = starsPattern(static_cast<int>(state.range(0)));
  std::string name(static_cast<std::size_t>(state.range(1)), 'a');
  if (!agree(state, pattern.c_str(), name, pathFlags, fnPathFlags)) return;
  for (auto _ : state) benchmark::DoNotOptimize(romid::matchPattern(pattern.c_str(), name.c_str(), pathFlags));
  state.SetComplexityN(state.range(1));
}

void starsFnmatch(benchmark::State& state) {
  std::string pattern = starsPattern(static_cast<int>(state.range(0)));
  std::string name(static_cast<std::size_t>(state.range(1)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(pattern.c_str(), name.c_str(), fnPathFlags));
  state.SetComplexityN(state.range(1));
}

void starsArguments(benchmark::internal::Benchmark* b) {
  for (int n : {50, 100, 200, 1000}) b->Args({1, n});
  for (int n : {50, 100, 200, 1000}) b->Args({2, n});
  for (int n : {50, 100, 200, 1000}) b->Args({3, n});
}

}  // namespace

BENCHMARK(typicalRomid)->DenseRange(0, 2);
BENCHMARK(typicalFnmatch)->DenseRange(0, 2);
BENCHMARK(starsRomid)->Apply(starsArguments);
BENCHMARK(starsFnmatch)->Apply(starsArguments);

BENCHMARK_MAIN();
