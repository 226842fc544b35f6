// The kept runs in runs/ of the data folder: their names, the list, their
// summaries (NAME.games beside each), the pruning and "last" or N.
#include "desktop/runs.h"


#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "machine/platform.h"
#include "persist/settings_file.h"

namespace zorax {

namespace fs = std::filesystem;

namespace {

// The first line of every .games summary. ReadSummary refuses any file whose first line differs,
// so a change to the format needs a new text here.
constexpr const char* kSummaryMagic = "ZORAX RUN SUMMARY 1";
constexpr const char* kRunSuffix = ".zrec";
// A run still being written is NAME.zrec.part. AdoptStaleParts renames one that has been idle into
// NAME.zrec.
constexpr const char* kPartSuffix = ".zrec.part";
constexpr const char* kSummarySuffix = ".games";
// A .part untouched for this long belongs to a session stopped outright (a
// running one adds a block every two seconds).
constexpr auto kStalePart = std::chrono::seconds(60);

// Empty text is not digits, so a stem ending in a bare "-" and an empty run number are both
// refused.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2026-12-13_10-42-05" and perhaps "-N": the start time and N (1 without).
bool ParseStem(std::string_view stem, std::string& time, long& number) {
  // Checks the first 19 characters one by one: '-' at 4, 7, 13 and 16, '_' at 10, and digits
  // everywhere else. For "2026-12-13_10-42-05-3", time is the first 19 characters and number is 3.
  if (stem.size() < 19) return false;
  std::string_view t = stem.substr(0, 19);
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
    char want = i == 10 ? '_' : '-';
    if (separator ? t[i] != want : !(t[i] >= '0' && t[i] <= '9')) return false;
  }
  time = std::string(t);
  number = 1;
  std::string_view rest = stem.substr(19);
  if (rest.empty()) return true;
  // At most five digits may follow the '-', so strtol cannot overflow.
  if (rest[0] != '-' || !IsDigits(rest.substr(1)) || rest.size() > 6) return false;
  number = std::strtol(std::string(rest.substr(1)).c_str(), nullptr, 10);
  // The name without a suffix is number 1, so "-0" and "-1" are refused.
  return number >= 2;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A plain file (not a link, which someone else may have put there).
bool IsPlainFile(const std::string& path) { return IsPlainHostFile(path); }

// Paths are UTF-8 text everywhere in the game ("C:\\Users\\Zoë\\..." on
// Windows, whose narrow paths would take them in the local code page).
fs::path PathOf(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string NameOf(const fs::path& path) {
  std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// A summary is a few lines for each game in its run.
constexpr long kMaxSummaryBytes = 1 << 20;

// Swaps the trailing ".zrec" for ".games". run.path must end in ".zrec", which holds for every run
// from ListRuns.
std::string SummaryPath(const KeptRun& run) {
  return run.path.substr(0, run.path.size() - std::strlen(kRunSuffix)) + kSummarySuffix;
}

// Two lowercase digits per byte, so "AB" becomes "4142". An empty text becomes "-", so the field
// is never blank and a whitespace-split game line keeps its field count.
std::string Hex(const std::string& text) {
  if (text.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The inverse of Hex. It accepts only lowercase digits and an even length of at most 256 digits,
// which is 128 bytes. "-" gives an empty text.
bool Unhex(const std::string& hex, std::string& text) {
  text.clear();
  if (hex == "-") return true;
  if (hex.size() % 2 != 0 || hex.size() > 256) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (char c : hex.substr(i, 2)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    text += static_cast<char>(v);
  }
  return true;
}

// A size that cannot be read becomes the largest value instead of wrapping a negative number.
std::uintmax_t FileSize(const std::string& path) {
  std::int64_t size = HostFileSize(path);
  return size < 0 ? static_cast<std::uintmax_t>(-1) : static_cast<std::uintmax_t>(size);
}

bool ReadSummary(const KeptRun& run, RunSummary& summary) {
  std::string path = SummaryPath(run);
  if (!IsPlainFile(path)) return false;
  std::FILE* file = OpenHostFile(path, "rb");
  if (file == nullptr) return false;
  // The buffer is one byte larger than the limit, so a read that fills it shows that the file is
  // too big, and the file is refused.
  std::string text(kMaxSummaryBytes + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  if (text.size() > kMaxSummaryBytes) return false;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kSummaryMagic) return false;
  std::uintmax_t size = 0;
  int complete = 0;
  long long micros = 0;
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "size %ju", &size) != 1) return false;
  // Ties the summary to its run. If the run's size has changed, the summary counts as absent and
  // SummaryOfRun plays the recording again.
  if (size != FileSize(run.path)) return false;  // the run is not the one summed up
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "length %lld", &micros) != 1) return false;
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "complete %d", &complete) != 1) return false;
  summary = RunSummary{};
  summary.micros = micros;
  summary.complete = complete == 1;
  // At most 10000 game lines are read; any lines after those are ignored.
  while (std::getline(in, line) && summary.games.size() < 10000) {
    std::istringstream fields(line);
    std::string word, stamp, name;
    int type = 0, end = 0;
    GameRecord g;
    // Each line reads "game TYPE SCORE LEVEL DISTANCE END ROW STAMP NAME". Type and end must be 0
    // to 2 and row -1 to 15. One bad line rejects the whole summary.
    if (!(fields >> word >> type >> g.score >> g.level >> g.distance >> end >> g.tableRow >> stamp >> name) ||
        word != "game" || type < 0 || type > 2 || end < 0 || end > 2 || g.tableRow < -1 || g.tableRow > 15 ||
        !Unhex(stamp, g.tableStamp) || !Unhex(name, g.tableName)) {
      return false;
    }
    g.type = static_cast<GameType>(type);
    g.end = static_cast<GameRecord::End>(end);
    summary.games.push_back(g);
  }
  return true;
}

// Relies on the first 19 characters being the start time, which ParseStem has checked for every
// listed run.
std::string StartText(const std::string& name) {
  // 2026-12-13_10-42-05 -> 2026-12-13 10:42:05
  std::string t = name.substr(0, 19);
  t[10] = ' ';
  t[13] = ':';
  t[16] = ':';
  return t;
}

// Whole seconds only, truncated. For example, 65 s gives "1:05" and 3725 s gives "1:02:05".
std::string Length(std::int64_t micros) {
  long long seconds = micros / 1000000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

// Drops trailing blanks and CRs, so score files with CRLF line ends still compare, and leading
// blanks.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

// Whether ZORAX.SCO's text still holds the row the game entered: its time
// stamp, its points and the name typed, one after the other.
bool RowStillIn(const std::string& scores, const GameRecord& game) {
  // A row below 0 means the game entered no table. A match needs three trimmed lines in a row: the
  // stamp, a possibly negative integer equal to the score, and the name.
  if (game.tableRow < 0) return false;
  std::vector<std::string> lines;
  std::istringstream in(scores);
  for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
  std::string stamp = Trimmed(game.tableStamp), name = Trimmed(game.tableName);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    // On an empty line, [0] reads the terminating '\0', substr(0) gives "", and IsDigits refuses
    // it.
    if (lines[i] != stamp || lines[i + 2] != name || !IsDigits(lines[i + 1].substr(lines[i + 1][0] == '-')))
      continue;
    if (std::strtol(lines[i + 1].c_str(), nullptr, 10) == game.score) return true;
  }
  return false;
}

// Removes the run together with its summary, so no .games file is left describing a missing run.
void RemoveRun(const KeptRun& run) {
  RemoveHostFile(run.path);
  RemoveHostFile(SummaryPath(run));
}

// A file of the runs folder named after a run: its stem, the start time and
// the number in it.
struct RunEntry {
  std::string name;  // 2026-12-13_10-42-05-2.zrec
  std::string stem;  // 2026-12-13_10-42-05-2
  std::string time;  // 2026-12-13_10-42-05
  long number = 1;   // 2
};

// The files in `folder` named as a run's stem and then `suffix`.
std::vector<RunEntry> EntriesEndingWith(const std::string& folder, std::string_view suffix) {
  // Stops quietly at the first directory error, keeping the entries found so far. The entries come
  // in directory order, unsorted.
  std::vector<RunEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(PathOf(folder), ec), end; !ec && it != end; it.increment(ec)) {
    RunEntry e;
    e.name = NameOf(it->path());
    if (!EndsWith(e.name, suffix)) continue;
    e.stem = e.name.substr(0, e.name.size() - suffix.size());
    if (ParseStem(e.stem, e.time, e.number)) entries.push_back(std::move(e));
  }
  return entries;
}

// The .part of a session stopped outright becomes a run (cut off where its
// last block ends).
void AdoptStaleParts(const std::string& folder) {
  // A .part idle for 60 s becomes a .zrec, unless that name is already taken, since replacing it
  // would destroy an existing run. Any error reading the file's time leaves it alone.
  auto now = fs::file_time_type::clock::now();
  for (const RunEntry& e : EntriesEndingWith(folder, kPartSuffix)) {
    std::string path = folder + "/" + e.name;
    if (!IsPlainFile(path)) continue;
    std::error_code timeError;
    auto changed = fs::last_write_time(PathOf(path), timeError);
    if (timeError || now - changed < kStalePart) continue;
    std::string run = folder + "/" + e.stem + kRunSuffix;
    if (RunNameTaken(run)) continue;
    ReplaceHostFile(path, run);
  }
}

}  // namespace

std::string RunsFolder() { return HostPath(DataDirectory() + "\\runs"); }

// The error from creating the parent folders is ignored; only MakePrivateHostFolder's result
// decides.
bool PrepareRunsFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(PathOf(folder).parent_path(), ec);
  return MakePrivateHostFolder(folder, error);
}

// "2026-12-13 10:42:05" becomes "2026-12-13_10-42-05.zrec", which ParseStem accepts. A start text
// of any other length is replaced by zeros.
std::string RunFileName(std::int64_t startedAtMillis) {
  // "2026-12-13 10:42:05" as a file name every system takes.
  std::string text = StartedText(startedAtMillis);
  if (text.size() != 19) text = "0000-00-00 00:00:00";
  for (char& c : text) {
    if (c == ' ') c = '_';
    if (c == ':') c = '-';
  }
  return text + kRunSuffix;
}

// symlink_status counts a link, even a dangling one, as taken. A status that cannot be read counts
// as not taken.
bool RunNameTaken(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(PathOf(path), ec));
}

// The fixed-width time text sorts chronologically, newest first. Runs from the same second put the
// higher number first, so "…05-2" comes before "…05". Files that are not plain are dropped after
// sorting, and --runs and ResolveRun share this order.
std::vector<KeptRun> ListRuns(const std::string& folder) {
  std::vector<RunEntry> found = EntriesEndingWith(folder, kRunSuffix);
  std::sort(found.begin(), found.end(), [](const RunEntry& a, const RunEntry& b) {
    return a.time != b.time ? a.time > b.time : a.number > b.number;
  });
  std::vector<KeptRun> runs;
  for (RunEntry& e : found) {
    std::string path = folder + "/" + e.name;
    if (IsPlainFile(path)) runs.push_back({path, std::move(e.name)});
  }
  return runs;
}

// The summary is written to NAME.games.part and then moved over the old one, so a reader never
// sees half a summary. Any failure leaves the old summary as it was and reports nothing.
void KeepSummary(const KeptRun& run, const RunSummary& summary) {
  std::string path = SummaryPath(run);
  std::string part = path + ".part";
  {
    std::ostringstream out;
    out << kSummaryMagic << "\n";
    out << "size " << FileSize(run.path) << "\n";
    out << "length " << summary.micros << "\n";
    out << "complete " << (summary.complete ? 1 : 0) << "\n";
    char distance[32];
    for (const GameRecord& g : summary.games) {
      std::snprintf(distance, sizeof distance, "%.9g", static_cast<double>(g.distance));
      out << "game " << static_cast<int>(g.type) << ' ' << g.score << ' ' << g.level << ' ' << distance << ' '
          << static_cast<int>(g.end) << ' ' << g.tableRow << ' ' << Hex(g.tableStamp) << ' '
          << Hex(g.tableName) << "\n";
    }
    std::string text = out.str();
    std::FILE* file = OpenHostFile(part, "wb");
    if (file == nullptr) return;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
      RemoveHostFile(part);
      return;
    }
  }
  if (ReplaceHostFile(part, path) != 0) RemoveHostFile(part);
}

// Uses the stored summary when it still matches. Otherwise it plays the recording quietly under
// its own rules and stores the result, counting the run complete only if playback stayed in step.
// It returns false only when the recording cannot be opened.
bool SummaryOfRun(const KeptRun& run, RunSummary& summary) {
  if (ReadSummary(run, summary)) return true;
  replay::Reader reader;
  std::string error;
  if (!OpenRecording(run.path, reader, error)) return false;
  PlaybackResult result =
      PlayUnderItsRules(reader, [&](replay::Reader& again) { return OpenRecording(run.path, again, error); });
  summary = RunSummary{};
  summary.micros = result.micros;
  summary.complete = result.outcome == replay::PlaybackHost::Outcome::kInStep;
  summary.games = result.games;
  KeepSummary(run, summary);
  return true;
}

// Stale parts are adopted first so they count among the runs. Runs past the first `keep` newest
// are removed unless one of their games still holds a row in `scores`. With keep 49 and 60 runs,
// the runs at indexes 49 to 59 are checked. The return value counts the runs removed.
std::size_t PruneRuns(const std::string& folder, const std::string& scores, std::size_t keep) {
  AdoptStaleParts(folder);
  std::vector<KeptRun> runs = ListRuns(folder);
  std::size_t removed = 0;
  for (std::size_t i = keep; i < runs.size(); ++i) {
    RunSummary summary;
    bool inTable = false;
    if (SummaryOfRun(runs[i], summary)) {
      for (const GameRecord& g : summary.games) inTable = inTable || RowStillIn(scores, g);
    }
    if (inTable) continue;
    RemoveRun(runs[i]);
    ++removed;
  }
  // Summaries whose run has gone.
  for (const RunEntry& e : EntriesEndingWith(folder, kSummarySuffix)) {
    if (!RunNameTaken(folder + "/" + e.stem + kRunSuffix)) RemoveHostFile(folder + "/" + e.name);
  }
  return removed;
}

// Any text other than "last" or all digits is taken as a path. "last" means number 1, the newest.
// More than nine digits becomes 0 and is refused, which avoids strtoul overflow.
bool ResolveRun(const std::string& what, std::string& path, std::string& error) {
  if (what != "last" && !IsDigits(what)) {
    path = what;
    return true;
  }
  std::string folder = RunsFolder();
  std::vector<KeptRun> runs = ListRuns(folder);
  if (runs.empty()) {
    error = "no runs kept in " + folder;
    return false;
  }
  std::size_t number = 1;
  if (what != "last") {
    number = what.size() > 9 ? 0 : static_cast<std::size_t>(std::strtoul(what.c_str(), nullptr, 10));
    if (number < 1 || number > runs.size()) {
      error = "no run " + what + ": " + std::to_string(runs.size()) + " kept (zorax --runs lists them)";
      return false;
    }
  }
  path = runs[number - 1].path;
  return true;
}

// For "last", a plain .zrec.part newer than the newest kept run is chosen, so a session still
// being recorded, or one cut off, can be sent. If the newest run's name cannot be parsed, the part
// is chosen.
bool ResolveRunToSend(const std::string& what, std::string& path, std::string& error) {
  if (what != "last") return ResolveRun(what, path, error);
  std::string folder = RunsFolder();
  std::vector<RunEntry> parts = EntriesEndingWith(folder, kPartSuffix);
  std::erase_if(parts, [&](const RunEntry& e) { return !IsPlainFile(folder + "/" + e.name); });
  auto newest = std::max_element(parts.begin(), parts.end(), [](const RunEntry& a, const RunEntry& b) {
    return a.time != b.time ? a.time < b.time : a.number < b.number;
  });
  std::vector<KeptRun> runs = ListRuns(folder);
  if (newest != parts.end()) {
    std::string time;
    long number = 1;
    bool newer = runs.empty() || !ParseStem(runs[0].name.substr(0, runs[0].name.size() - std::strlen(kRunSuffix)),
                                            time, number) ||
                 newest->time > time || (newest->time == time && newest->number > number);
    if (newer) {
      path = folder + "/" + newest->name;
      return true;
    }
  }
  return ResolveRun(what, path, error);
}

// For example: "2026-12-13 10:42:05  1:05 (cut off)  GAME; GAME", with the games joined by "; ".
std::string DescribeRun(const KeptRun& run, const RunSummary& summary) {
  std::string line = StartText(run.name) + "  " + Length(summary.micros);
  if (!summary.complete) line += " (cut off)";
  line += "  ";
  if (summary.games.empty()) line += "no game played";
  for (std::size_t i = 0; i < summary.games.size(); ++i) {
    if (i > 0) line += "; ";
    line += DescribeGame(summary.games[i]);
  }
  return line;
}

// Numbers start at 1 in the order ResolveRun uses. Each line is flushed because a missing summary
// can take a whole playback to rebuild. An empty folder prints one line and still exits 0.
int ListRunsCommand(std::FILE* out, std::FILE* err) {
  std::string folder = RunsFolder();
  std::vector<KeptRun> runs = ListRuns(folder);
  if (runs.empty()) {
    std::fprintf(out, "no runs kept in %s\n", folder.c_str());
    return 0;
  }
  (void)err;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    RunSummary summary;
    if (SummaryOfRun(runs[i], summary)) {
      std::fprintf(out, "%3zu  %s\n", i + 1, DescribeRun(runs[i], summary).c_str());
    } else {
      std::fprintf(out, "%3zu  %s  not a readable recording\n", i + 1, StartText(runs[i].name).c_str());
    }
    std::fflush(out);
  }
  return 0;
}

}  // namespace zorax
