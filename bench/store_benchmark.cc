// SPDX-License-Identifier: MIT
// The store's work without the process: its registry calls on a hive file;
// the check of a hive held in memory (in parts on threads from 2 MiB up,
// and in one pass) and the edit of one value, on regedit-style hives of
// 1 KiB to 100 MiB, and of a Wine prefix's user.reg; and the encoding
// functions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hive_edit.h"
#include "hive_scan.h"
#include "kept_failure.h"
#include "regedit_hive.h"
#include "registry_api.h"
#include "value_encoding.h"
#include "wine_scan.h"

namespace {

const std::vector<std::string> kKey = {"Software", "Vendor", "Product", "Key0"};

// `check` run over and over, for a text of `bytes`.
template <typename Check>
void RunCheck(benchmark::State& state, std::size_t bytes, Check check) {
  for (auto _ : state) benchmark::DoNotOptimize(check());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// A check of the hive in `parts` parts, or in as many as ScanHive chooses.
void RunScan(benchmark::State& state, std::optional<std::size_t> parts) {
  const std::string text = MakeRegeditHive(static_cast<std::size_t>(state.range(0)));
  RunCheck(state, text.size(), [&] {
    KeyScan<char> scan;
    StoreError error;
    return parts ? Kept(ScanHiveInParts(text, kKey, *parts, &scan), &error)
                 : Kept(ScanHive(text, kKey, &scan), &error);
  });
}

void BM_ScanHive(benchmark::State& state) { RunScan(state, std::nullopt); }

// The same hive in UTF-16, as a registry editor exports it, read in place.
void BM_ScanUnicodeHive(benchmark::State& state) {
  const std::string ascii = MakeRegeditHive(static_cast<std::size_t>(state.range(0)) / 2);
  std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00";
  text.append(ascii.begin() + ascii.find('\r'), ascii.end());
  std::vector<std::u16string> key;
  for (const std::string& piece : kKey) key.emplace_back(piece.begin(), piece.end());
  RunCheck(state, text.size() * 2, [&] {
    KeyScan<char16_t> scan;
    StoreError error;
    return Kept(ScanHive<char16_t>(text, key, &scan), &error);
  });
}

// On one thread: what each thread of a large hive's check does.
void BM_ScanHiveOnePass(benchmark::State& state) { RunScan(state, 1); }

// The same keys and values in a Wine prefix's user.reg, in `parts` parts
// or in as many as ScanWineHive chooses.
void RunWineScan(benchmark::State& state, std::optional<std::size_t> parts) {
  const std::string text = MakeWineHive(static_cast<std::size_t>(state.range(0)));
  const WinePath key = {u"Software", u"Vendor", u"Product", u"Key0"};
  RunCheck(state, text.size(), [&] {
    WineScan scan;
    StoreError error;
    return parts ? Kept(ScanWineHiveInParts(text, key, *parts, &scan), &error)
                 : Kept(ScanWineHive(text, key, &scan), &error);
  });
}

void BM_ScanWineHive(benchmark::State& state) { RunWineScan(state, std::nullopt); }
void BM_ScanWineHiveOnePass(benchmark::State& state) { RunWineScan(state, 1); }

// A scan and the plan for a changed value: all a run computes before it
// writes the new file straight from the old text and the edit.
void BM_EditValue(benchmark::State& state) {
  const std::string text = MakeRegeditHive(static_cast<std::size_t>(state.range(0)));
  HiveValue<char> value;
  value.name = "Value3";
  value.type = kTypeString;
  value.bytes = std::string_view("changed\0", 8);
  for (auto _ : state) {
    KeyScan<char> scan;
    StoreError error;
    std::optional<HiveSplice<char>> splice;
    if (!Kept(ScanHive(text, kKey, &scan), &error) ||
        !Kept(PlanSetValue(text, scan, kKey, value, &splice), &error) || !splice) {
      state.SkipWithError(("no edit: " + error.detail).c_str());
      break;
    }
    benchmark::DoNotOptimize(splice->insert.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The store's whole read-edit-write through its registry calls, on a real
// hive file in REGPUT_BENCH_DIR (the current folder by default): each
// iteration changes a value (a durable rewrite), or stores the one already
// there (reading and checking only).
void BM_StoreCalls(benchmark::State& state, bool change) {
  const char* dir = std::getenv("REGPUT_BENCH_DIR");
  const std::string hive = std::string(dir != nullptr ? dir : ".") + "/store_benchmark.reg";
  const std::string text = MakeRegeditHive(static_cast<std::size_t>(state.range(0)));
  std::FILE* file = std::fopen(hive.c_str(), "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fclose(file) != 0) {
    state.SkipWithError("cannot write the hive");
    return;
  }
  setenv("REGPUT_HIVE", hive.c_str(), 1);
  int run = 0;
  for (auto _ : state) {
    const std::string data = change ? "changed " + std::to_string(run++) : "same";
    HKEY key;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vendor\\Product\\Key0", 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
      state.SkipWithError("RegCreateKeyExA failed");
      break;
    }
    LONG status = RegSetValueExA(key, "Value3", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      state.SkipWithError("RegSetValueExA failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::remove(hive.c_str());
  std::remove((hive + ".lock").c_str());
}
BENCHMARK_CAPTURE(BM_StoreCalls, change, true)
    ->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoreCalls, same, false)
    ->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ScanHive)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanUnicodeHive)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanHiveOnePass)->Arg(10 << 20)->Arg(100 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanWineHive)->Arg(1 << 20)->Arg(10 << 20)->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanWineHiveOnePass)->Arg(10 << 20)->Arg(100 << 20)
    ->Unit(benchmark::kMicrosecond);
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
    if (!EncodeValue(kTypeBinary, hex.c_str(), &image)) {
      state.SkipWithError("no buffer for the image");
      break;
    }
    benchmark::DoNotOptimize(image.data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hex.size()));
}
BENCHMARK(BM_EncodeBinary)->Arg(16)->Arg(65535);

}  // namespace

BENCHMARK_MAIN();
