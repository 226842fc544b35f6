// Any bytes as ZORAX.SCO, read by a whole program start: it starts with the
// file's rows (defaults where the file says nothing), or ends on the
// fatal-error screen with a listed error number. What loaded saves and loads
// back the same.
#include <cstddef>
#include <cstdint>

#include "core/state.h"
#include "fuzz/fuzz_support.h"
#include "persist/high_scores.h"

using namespace zorax;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::StartsWithOnly("ZORAX.SCO", data, size)) return 0;

  for (const auto& table : run.highScores) {
    for (const HighScoreEntry& e : table) {
      fuzz::Require(e.stamp.size() == 16 && e.name.size() == 14, "a row field of the wrong length");
    }
  }
  const auto loaded = run.highScores;
  SaveHighScores();
  ResetHighScores();
  LoadHighScores();
  bool same = run.lastError == 0;
  for (int t = 0; t < 3; ++t) {
    for (int r = 0; r < 16; ++r) {
      const HighScoreEntry& a = run.highScores[t][r];
      const HighScoreEntry& b = loaded[t][r];
      same = same && a.stamp == b.stamp && a.points == b.points && a.name == b.name;
    }
  }
  fuzz::Require(same, "saved tables load differently");
  return 0;
}
