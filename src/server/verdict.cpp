// Replaying a submitted recording in the checking child, and the verdict's
// JSON. This file is the server's one tie to what --verify reports: the
// games it finds, their results and the one-line reason of a rejection.
#include "server/verdict.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "desktop/replay_session.h"
#include "platform/replay/recording.h"
#include "zorax_version.h"

namespace zorax::server {

namespace {

const char* EndText(GameRecord::End end) {
  switch (end) {
    case GameRecord::End::kGameOver:
      return "game over";
    case GameRecord::End::kQuit:
      return "quit";
    case GameRecord::End::kUnfinished:
      break;
  }
  return "unfinished";
}

// The processor time the replay may take: lowers this process's limit (the
// server set a ceiling before starting it).
void LimitProcessorTime(double seconds) {
  rlimit limit{};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  rlim_t want = static_cast<rlim_t>(std::ceil(seconds));
  if (want < 1) want = 1;
  if (limit.rlim_cur == RLIM_INFINITY || want < limit.rlim_cur) limit.rlim_cur = want;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace

std::int64_t RecordedLength(const std::string& bytes, std::string& error) {
  replay::Reader reader;
  if (!reader.Open(bytes)) {
    error = reader.message();
    return -1;
  }
  std::int64_t last = 0;
  replay::Event event;
  while (reader.Next(event)) {
    if (event.kind == replay::Event::Kind::kMark ||
        (event.kind == replay::Event::Kind::kCall && event.call == replay::Call::kSteadySeconds)) {
      if (event.value > last) last = event.value;
    }
  }
  if (reader.problem() != replay::Reader::Problem::kNone) {
    error = reader.message();
    return -1;
  }
  return last;
}

Verdict CheckRecording(const std::string& bytes, double baseSeconds, double secondsPerRecordedSecond) {
  Verdict verdict;
  replay::Reader reader;
  if (!reader.Open(bytes)) {
    verdict.reason = reader.message();
    // Made by a newer build: it waits for this server to be upgraded.
    verdict.newer = reader.problem() == replay::Reader::Problem::kNewer;
    verdict.gameVersion = reader.header().gameVersion;
    return verdict;
  }
  const replay::Header& header = reader.header();
  verdict.gameVersion = header.gameVersion;
  verdict.startedAt = header.startedAt;
  // A first pass finds the length the run claims; the replay may then take
  // processor time in proportion to it. A recording damaged or cut off
  // anywhere is rejected here already, with the reason the replay would give.
  std::string error;
  std::int64_t length = RecordedLength(bytes, error);
  LimitProcessorTime(baseSeconds + secondsPerRecordedSecond * (length > 0 ? length / 1e6 : 0.0));

  // Under the rules revision it names, or (a recording of 1.0.0's format,
  // which names none) under each it may have been played under.
  PlaybackResult result = PlayUnderItsRules(reader, [&](replay::Reader& again) { return again.Open(bytes); },
                                            nullptr, false);
  verdict.micros = result.micros;
  verdict.rules = result.rules;
  for (const GameRecord& game : result.games) {
    VerifiedGame g;
    g.type = static_cast<int>(game.type);
    g.score = game.score;
    g.level = game.level;
    g.distance = game.distance;
    g.end = EndText(game.end);
    // The name typed into the game's own high-score screen; a game that
    // entered no table there takes the submission's name on the tables.
    if (game.tableRow >= 0) g.typedName = game.tableName;
    verdict.games.push_back(g);
  }
  if (result.outcome == replay::PlaybackHost::Outcome::kInStep) {
    verdict.verified = true;
  } else {
    verdict.reason = result.message.empty() ? "did not play back in step" : result.message;
    if (result.outcome == replay::PlaybackHost::Outcome::kOutOfStep) {
      verdict.reason = "under rules " + RulesText(result.rules) + ", " + verdict.reason;
    }
  }
  return verdict;
}

std::string VerdictToJson(const Verdict& v) {
  nlohmann::json games = nlohmann::json::array();
  for (const VerifiedGame& g : v.games) {
    games.push_back({{"type", g.type},
                     {"score", g.score},
                     {"level", g.level},
                     {"distance", g.distance},
                     {"end", g.end},
                     {"typed_name", g.typedName}});
  }
  nlohmann::json j = {{"verified", v.verified}, {"reason", v.reason},   {"version", v.gameVersion},
                      {"started_at", v.startedAt}, {"micros", v.micros}, {"games", games},
                      {"newer", v.newer},          {"rules", v.rules}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool VerdictFromJson(const std::string& text, Verdict& v) {
  try {
    nlohmann::json j = nlohmann::json::parse(text);
    v = Verdict{};
    v.verified = j.at("verified").get<bool>();
    v.reason = j.at("reason").get<std::string>();
    v.gameVersion = j.at("version").get<std::string>();
    v.startedAt = j.at("started_at").get<std::int64_t>();
    v.micros = j.at("micros").get<std::int64_t>();
    v.newer = j.value("newer", false);
    v.rules = j.value("rules", 0);
    for (const auto& g : j.at("games")) {
      VerifiedGame game;
      game.type = g.at("type").get<int>();
      game.score = g.at("score").get<int>();
      game.level = g.at("level").get<int>();
      game.distance = g.at("distance").get<double>();
      game.end = g.at("end").get<std::string>();
      game.typedName = g.at("typed_name").get<std::string>();
      if (game.type < 0 || game.type > 2) return false;
      v.games.push_back(game);
    }
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace zorax::server
