// The keystream loop against memcpy of the same buffer: the loop should run
// at memory speed, so a plain copy is the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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

constexpr std::int64_t kOneMiB = 1 << 20;
constexpr std::int64_t kPiece = 100 * kOneMiB;

BENCHMARK(keystream)->ArgNames({"bytes", "keyIndex"})->Args({kOneMiB, 0})->Args({kOneMiB, 13});
BENCHMARK(keystream)->ArgNames({"bytes", "keyIndex"})->Args({kPiece, 0})->Args({kPiece, 13});
BENCHMARK(copy)->ArgNames({"bytes"})->Arg(kOneMiB)->Arg(kPiece);

}  // namespace

BENCHMARK_MAIN();
