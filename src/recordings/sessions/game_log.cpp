// The games found in a run, its frame trace and its pictures' checksum.
#include "recordings/sessions/replay_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "game/play_loop.h"
#include "game/startup.h"
#include "machine/platform.h"
#include "machine/rules.h"
#include "persist/high_scores.h"
#include "persist/settings_file.h"
#include "recordings/recording_host.h"
#include "sim/world.h"
#include "zorax_version.h"

namespace zorax {

namespace {

const char* GameTypeName(GameType type) {
  switch (type) {
    case kStandard:
      return "Standard";
    case kTargetPractice:
      return "Target Practice";
    case kDistanceChallenge:
      return "Distance Challenge";
  }
  return "?";
}

// The screen's text on one line, rows joined by " / ", for the trace.
std::string ScreenTextLine() {
  std::string text = TextScreenUtf8();
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    std::size_t first = row.find_first_not_of(' ');
    if (first != std::string::npos) line += (line.empty() ? "" : " / ") + row.substr(first);
    start = end + 1;
  }
  return line;
}

}  // namespace

std::string DescribeGame(const GameRecord& game) {
  std::string text = std::string(GameTypeName(game.type)) + ", score " + std::to_string(game.score);
  if (game.type == kStandard) text += ", level " + std::to_string(game.level);
  if (game.type == kDistanceChallenge) {
    // As the game-over screen shows it, without the blank of the sign.
    std::string distance = NumberText(game.distance);
    if (!distance.empty() && distance[0] == ' ') distance.erase(0, 1);
    text += ", distance " + distance;
  }
  switch (game.end) {
    case GameRecord::End::kGameOver:
      text += ", game over";
      break;
    case GameRecord::End::kQuit:
      text += ", quit";
      break;
    case GameRecord::End::kUnfinished:
      text += ", unfinished";
      break;
  }
  if (game.tableRow >= 0) {
    // A name may hold any character the game's code page has: only plain
    // ASCII reaches a terminal, the rest shows as '?'.
    text += ", high score row " + std::to_string(game.tableRow + 1) + " \"" +
            replay::PrintableText(game.tableName) + "\"";
  }
  return text;
}

// ---------------------------------------------------------------------------

GameLog::GameLog(std::FILE* trace) : trace_(trace) {
  // Both callbacks capture `this`, so the destructor clears them before the object goes away.
  SetFrameObserver([this] { Frame(); });
  SetHighScoresSavedObserver([this] { TablesSaved(); });
}

GameLog::~GameLog() {
  SetFrameObserver(nullptr);
  SetHighScoresSavedObserver(nullptr);
}

// A game that ended in game over is matched to its high-score row only once the tables have been
// saved.
void GameLog::TablesSaved() {
  if (!tablePending_) return;
  SettleTable();
  if (ended_) ended_();
}

// Frame runs on every frame. The first frame after a game closed starts a new record, after first
// settling any table match still owed to the game before it.
void GameLog::Frame() {
  if (!open_) {
    SettleTable();
    games_.emplace_back();
    open_ = true;
  }
  GameRecord& g = games_.back();
  g.type = game.gameType;
  g.level = game.level;
  g.distance = Distance(0, 0, world.shipX, world.shipY);
  // The game-over screen adds the points still pending; a quit drops them.
  if (game.lives < 0) {
    g.score = AddI16(game.score, game.pendingPoints);
    g.end = GameRecord::End::kGameOver;
    open_ = false;
    // The table is copied before any save, so TablesSaved can tell which row is new by comparing.
    if (g.type >= 0 && g.type < static_cast<int>(run.highScores.size())) {
      tableBefore_ = run.highScores[g.type];
      tablePending_ = true;
    }
  } else {
    g.score = game.score;
    if (run.quitRequested != kFalse) {
      g.end = GameRecord::End::kQuit;
      open_ = false;
    }
  }
  if (!open_ && ended_) ended_();
  if (trace_ != nullptr) {
    std::fprintf(trace_, "play %d type %d score %d pending %d lives %d level %d seconds %d",
                 world.frameCounter, static_cast<int>(game.gameType), game.score, game.pendingPoints,
                 game.lives, game.level, game.secondsLeft);
    std::fprintf(trace_, " ship %.9g %.9g %.9g %.9g %.9g %.9g %.9g power %d %d goal %.9g %.9g", world.shipX,
                 world.shipY, world.shipVX, world.shipVY, world.shipHeading, world.shipTurnRate,
                 world.shipThrottle, game.powerUpKind, game.powerUpCount, world.goalX, world.goalY);
    std::fprintf(trace_, " items");
    for (const Collectable& c : world.collectables) std::fprintf(trace_, " %.9g %.9g %d", c.x, c.y, c.kind);
    std::fprintf(trace_, " rocks %d", world.asteroidCount);
    for (int i = 0; i < world.asteroidCount && i < static_cast<int>(world.asteroids.size()); ++i) {
      const Asteroid& a = world.asteroids[i];
      std::fprintf(trace_, " %.9g %.9g %d %d", a.x, a.y, a.radius, a.burstFrame);
    }
    std::fputc('\n', trace_);
  }
}

void GameLog::SettleTable() {
  if (!tablePending_ || games_.empty()) return;
  tablePending_ = false;
  FindTableRow(tableBefore_, games_.back());
}

// A new entry is found when the rows above it are unchanged, its own points equal the game's
// score, and every row below equals the old row one place higher. For example, before [A, B, C]
// and now [A, X, B] gives row 1. Otherwise nothing is set and false is returned.
bool GameLog::FindTableRow(const std::array<HighScoreEntry, 16>& before, GameRecord& g) {
  const auto& now = run.highScores[g.type];
  auto same = [](const HighScoreEntry& a, const HighScoreEntry& b) {
    return a.stamp == b.stamp && a.points == b.points && a.name == b.name;
  };
  std::size_t row = 0;
  while (row < now.size() && same(now[row], before[row])) ++row;
  if (row == now.size() || now[row].points != g.score) return false;
  for (std::size_t below = row + 1; below < now.size(); ++below) {
    if (!same(now[below], before[below - 1])) return false;
  }
  g.tableRow = static_cast<int>(row);
  std::string name = now[row].name;
  // Trailing spaces are trimmed. A name of only spaces becomes empty, since npos + 1 wraps to 0.
  name.erase(name.find_last_not_of(' ') + 1);
  g.tableName = name;
  g.tableStamp = now[row].stamp;
  return true;
}

// ---------------------------------------------------------------------------

TraceHost::TraceHost(Host& inner, std::FILE* out, const GameLog& log) : PassOnHost(inner), out_(out), log_(log) {}

void TraceHost::Present(const std::uint8_t* pixels, int width, int height) {
  uLong crc = crc32(0L, Z_NULL, 0);
  if (pixels != nullptr && width > 0 && height > 0) {
    // One byte per pixel is summed: width times height bytes.
    crc = crc32(crc, pixels, static_cast<uInt>(width) * static_cast<uInt>(height));
  }
  // The first matching state wins: a destroyed ship, then a completed level, then a running game.
  const char* mode = run.shipDestroyed != kFalse    ? "dead"
                     : run.levelCompleted != kFalse ? "level"
                     : log_.inGame()                ? "play"
                                                    : "screen";
  std::fprintf(out_, "frame %ld %dx%d %08lx %s lives %d score %d | %s\n", frames_++, width, height,
               static_cast<unsigned long>(crc), mode, game.lives, game.score, ScreenTextLine().c_str());
  // Each line is flushed at once, so the trace is complete up to the last frame shown.
  std::fflush(out_);
  PassOnHost::Present(pixels, width, height);
}

void PictureChecksum::Add(const std::uint8_t* pixels, int width, int height) {
  // The first picture restarts the checksum from zlib's initial value.
  if (pictures++ == 0) crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  unsigned char size[8];
  // Width and height go in as 4 little-endian bytes each, so equal pixels at another size give
  // another checksum. For example, a width of 320 adds 0x40 0x01 0x00 0x00.
  for (int i = 0; i < 4; ++i) {
    size[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(width) >> (8 * i));
    size[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(height) >> (8 * i));
  }
  uLong sum = crc32(crc, size, sizeof size);
  if (pixels != nullptr && width > 0 && height > 0) {
    sum = crc32(sum, pixels, static_cast<uInt>(width) * static_cast<uInt>(height));
  }
  crc = static_cast<std::uint32_t>(sum);
}

std::FILE* OpenTraceFromEnvironment() {
  std::string path = GetEnv("ZORAX_TRACE");
  // An unset or empty variable turns tracing off without any message.
  if (path.empty()) return nullptr;
  // Binary: the same bytes, LF line ends, on every system.
  std::FILE* file = OpenHostFile(path, "wb");
  if (file == nullptr)
    std::fprintf(stderr, "zorax: ZORAX_TRACE: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return file;
}

}  // namespace zorax
