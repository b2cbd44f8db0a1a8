// Times two pieces of work over the same input in turn (A B A B ...), so
// that both see the same machine, and gives each one's best and median time
// and the ratio A/B of each pair, as minimum and median.
#ifndef CHROMA_BENCH_PAIREDRUNS_H
#define CHROMA_BENCH_PAIREDRUNS_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

struct PairedRuns {
  double bestA = 0, medianA = 0;  // seconds
  double bestB = 0, medianB = 0;
  double minRatio = 0, medianRatio = 0;  // A / B, pair by pair
};

inline double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double SecondsOf(const std::function<void()> &work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One warm-up of each, then `pairs` timed pairs.
inline PairedRuns RunPaired(const std::function<void()> &a, const std::function<void()> &b, int pairs) {
  a();
  b();
  std::vector<double> ta, tb, ratios;
  for (int i = 0; i < pairs; ++i) {
    double sa = SecondsOf(a);
    double sb = SecondsOf(b);
    ta.push_back(sa);
    tb.push_back(sb);
    ratios.push_back(sa / sb);
  }
  PairedRuns r;
  r.bestA = *std::min_element(ta.begin(), ta.end());
  r.bestB = *std::min_element(tb.begin(), tb.end());
  r.medianA = MedianOf(ta);
  r.medianB = MedianOf(tb);
  r.minRatio = *std::min_element(ratios.begin(), ratios.end());
  r.medianRatio = MedianOf(ratios);
  return r;
}

// "  <what>  best 12.34 ms, median 12.50 ms  x1.23 (min x1.20) of <baseline>, goal at most x1.30: met"
inline void PrintPaired(FILE *out, const char *what, const char *baseline, const PairedRuns &r, double goal) {
  std::fprintf(out, "  %-38s best %8.2f ms, median %8.2f ms   x%.2f median (x%.2f min) of %s; goal at most x%.2f: %s\n",
               what, r.bestA * 1e3, r.medianA * 1e3, r.medianRatio, r.minRatio, baseline, goal,
               r.medianRatio <= goal ? "met" : "NOT met");
}

#endif
