#pragma once
// The median of a few figures: the benches repeat their runs on a shared,
// noisy machine and quote the middle one.
#include <algorithm>
#include <vector>

inline double Median(std::vector<double> figures) {
  if (figures.empty()) return 0;
  std::sort(figures.begin(), figures.end());
  const size_t mid = figures.size() / 2;
  return figures.size() % 2 ? figures[mid] : (figures[mid - 1] + figures[mid]) / 2;
}
