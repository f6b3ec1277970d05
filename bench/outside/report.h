// The rows a benchmark prints: each figure with its median and range, its
// floor from the same run, its goal, and whether the goal was met. Rows go
// to the terminal, and as rows of a Markdown table to the file named by
// Q7_BENCH_TABLE (scripts/bench.sh makes docs/performance.md of them).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// A figure measured several times: its median and its range.
struct Spread {
  double median = 0, low = 0, high = 0;
  std::size_t runs = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  spread.runs = n;
  spread.low = values.front();
  spread.high = values.back();
  spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return spread;
}

inline std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// "1.04 (1.02 to 1.07, 7 runs)", each number printed by `number`.
inline std::string Ranged(const Spread& spread, const char* number, double scale = 1) {
  std::string format = std::string(number) + " (" + number + " to " + number + ", %zu runs)";
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), spread.median * scale, spread.low * scale, spread.high * scale,
                spread.runs);
  return text;
}

struct Row {
  std::string figure;
  std::string measured;  // median (range, runs)
  std::string floor;     // the floor from the same run, or what the figure is beside
  std::string goal;      // empty: shown for what it tells
  std::string result;    // "met", "missed", "failed: why", "-"
};

// A table cell: a bar would end it.
inline std::string Cell(std::string text) {
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2))
    text.replace(at, 1, "\\|");
  return text;
}

inline void Print(const Row& row) {
  std::printf("%-58s %s\n", row.figure.c_str(), row.result.c_str());
  std::printf("    measured: %s\n", row.measured.c_str());
  if (!row.floor.empty()) std::printf("    floor:    %s\n", row.floor.c_str());
  if (!row.goal.empty()) std::printf("    goal:     %s\n", row.goal.c_str());
  std::fflush(stdout);
  const char* table = std::getenv("Q7_BENCH_TABLE");
  if (table == nullptr || *table == '\0') return;
  if (FILE* file = std::fopen(table, "a")) {
    std::string result = row.result == "missed" ? "**missed**" : row.result;
    if (row.result.rfind("failed", 0) == 0) result = "**" + row.result + "**";
    std::fprintf(file, "| %s | %s | %s | %s | %s |\n", Cell(row.figure).c_str(), Cell(row.measured).c_str(),
                 Cell(row.floor).c_str(), Cell(row.goal.empty() ? "none" : row.goal).c_str(), Cell(result).c_str());
    std::fclose(file);
  }
}

// A figure against its goal.
inline void Goal(const std::string& figure, const std::string& measured, const std::string& floor,
                 const std::string& goal, bool met) {
  Print({figure, measured, floor, goal, met ? "met" : "missed"});
}

// A figure shown for what it tells, with no goal of its own.
inline void Shown(const std::string& figure, const std::string& measured, const std::string& floor) {
  Print({figure, measured, floor, "", "-"});
}

// A figure that could not be measured, and why: the rest goes on.
inline void Failed(const std::string& figure, const std::string& why) { Print({figure, "", "", "", "failed: " + why}); }

}  // namespace bench
