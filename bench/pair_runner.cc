// SPDX-License-Identifier: MIT
// Runs two commands alternately (A B A B ...) and prints the median wall
// time of each, their ratio and each one's largest peak memory:
//   pair_runner RUNS -- A... -- B...
// "{i}" in an argument becomes the run's number, so that a run that must
// change something changes it every time. Either command failing stops it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds;
  long peak_kib;
};

Sample RunOnce(const std::vector<std::string>& command, int number) {
  std::vector<std::string> args = command;
  for (std::string& arg : args) {
    for (std::string::size_type at; (at = arg.find("{i}")) != std::string::npos;) {
      arg.replace(at, 3, std::to_string(number));
    }
  }
  timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &stop);
  // The tool's success status is 1; the floors' is 0.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "%s failed with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return {(stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9, usage.ru_maxrss};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: pair_runner RUNS -- A... -- B...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::vector<std::string> a, b;
  std::vector<std::string>* current = &a;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      current = &b;
    } else {
      current->push_back(argv[i]);
    }
  }
  std::vector<double> ta, tb;
  long peak_a = 0, peak_b = 0;
  RunOnce(a, 0);  // warm the page cache for both
  RunOnce(b, 0);
  for (int i = 1; i <= runs; ++i) {
    Sample sa = RunOnce(a, i);
    Sample sb = RunOnce(b, i);
    ta.push_back(sa.seconds);
    tb.push_back(sb.seconds);
    peak_a = std::max(peak_a, sa.peak_kib);
    peak_b = std::max(peak_b, sb.peak_kib);
  }
  double ma = Median(ta), mb = Median(tb);
  std::printf("%.6f %.6f %.3f %ld %ld\n", ma, mb, ma / mb, peak_a, peak_b);
  return 0;
}
