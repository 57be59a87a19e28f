// The store's work without the process and the disk: the check of a hive
// held in memory (in parts on threads from 2 MiB up, and in one pass) and
// the edit of one value, on regedit-style hives of 1 KiB to 100 MiB; and
// the encoding functions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hive_text.h"
#include "regedit_hive.h"
#include "value_encoding.h"

namespace {

const std::vector<std::string> kKey = {"Software", "Vendor", "Product", "Key0"};

void BM_ScanHive(benchmark::State& state) {
  const std::string text = MakeRegeditHive(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    KeyScan scan;
    HiveProblem problem;
    bool ok = ScanHive(text, kKey, &scan, &problem);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same on one thread: what each thread of a large hive's check does.
void BM_ScanHiveOnePass(benchmark::State& state) {
  const std::string text = MakeRegeditHive(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    KeyScan scan;
    HiveProblem problem;
    bool ok = ScanHiveInParts(text, kKey, 1, &scan, &problem);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A scan and the plan for a changed value: all a run computes before it
// writes the new file straight from the old text and the edit.
void BM_EditValue(benchmark::State& state) {
  const std::string text = MakeRegeditHive(static_cast<std::size_t>(state.range(0)));
  HiveValue value;
  value.name = "Value3";
  value.type = 1;
  value.bytes = std::string_view("changed\0", 8);
  for (auto _ : state) {
    KeyScan scan;
    HiveProblem problem;
    ScanHive(text, kKey, &scan, &problem);
    std::optional<HiveSplice> splice;
    PlanSetValue(text, scan, kKey, value, &splice, &problem);
    benchmark::DoNotOptimize(splice->insert.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ScanHive)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanHiveOnePass)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditValue)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);

void BM_DecimalToDword(benchmark::State& state) {
  const char* texts[] = {"42", " +7xyz", "-4294967295", "99999999999999999999"};
  for (auto _ : state) {
    for (const char* text : texts) benchmark::DoNotOptimize(DecimalToDword(text));
  }
}
BENCHMARK(BM_DecimalToDword);

void BM_EncodeBinary(benchmark::State& state) {
  std::string hex;
  for (int i = 0; i < state.range(0); ++i) hex += "5a ";
  for (auto _ : state) {
    ValueImage image;
    EncodeValue(kTypeBinary, hex.c_str(), &image);
    benchmark::DoNotOptimize(image.data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hex.size()));
}
BENCHMARK(BM_EncodeBinary)->Arg(16)->Arg(65535);

}  // namespace

BENCHMARK_MAIN();
