// The one table a benchmark run prints: a row per figure, with its target and whether the
// figure meets it. Nothing here fails a run.
#pragma once

#include <string>
#include <vector>

namespace kestrane::bench {

struct TRow {
    std::string Measure;
    std::string Figure;
    std::string Target;   // empty: reported only
    std::string Verdict;  // "met", "MISSED" or empty
};

class TTable {
  public:
    void Add(TRow row) { FRows.push_back(std::move(row)); }
    void Print() const;

  private:
    std::vector<TRow> FRows;
};

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Verdict(bool met) {
    return met ? "met" : "MISSED";
}

}  // namespace kestrane::bench
