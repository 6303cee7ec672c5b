// The keystream loop against memcpy of the same buffer: the loop should run
// at memory speed, so a plain copy is the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "transform/data_window.h"
#include "transform/keystream.h"

namespace {

constexpr std::string_view kKey = "0cc175b9c0f1b6a831c399e269772661";

void keystream(benchmark::State& state) {
  std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x42);
  const auto start = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    benchmark::DoNotOptimize(quorvel::applyKeystream(data.data(), data.size(), kKey, start));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void copy(benchmark::State& state) {
  std::vector<unsigned char> source(static_cast<std::size_t>(state.range(0)), 0x42);
  std::vector<unsigned char> target(source.size());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The window every file passes through, and a block far larger than the
// processor's cache for comparison.
constexpr auto kWindow = static_cast<std::int64_t>(quorvel::kWindowSize);
constexpr std::int64_t kLarge = std::int64_t{100} << 20;

BENCHMARK(keystream)->ArgNames({"bytes", "keyIndex"})->Args({kWindow, 0})->Args({kWindow, 13});
BENCHMARK(keystream)->ArgNames({"bytes", "keyIndex"})->Args({kLarge, 0})->Args({kLarge, 13});
BENCHMARK(copy)->ArgNames({"bytes"})->Arg(kWindow)->Arg(kLarge);

}  // namespace

BENCHMARK_MAIN();
