// Replaying a submitted recording in the checking child, and the verdict's
// JSON. This file is the server's one tie to what --verify reports: the
// games it finds, their results and the one-line reason of a rejection.
#include "server/verdict.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "recordings/recording.h"
#include "recordings/sessions/replay_session.h"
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

// The processor time this process has taken, in seconds.
double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
  // The replay may take processor time in proportion to the recorded
  // length it has reached (the reader keeps the steps in proportion to it
  // as well, so a real run never comes near). Under the rules revision it
  // names, or (a recording of 1.0.0's format, which names none) under each
  // it may have been played under, the lengths of the tries added up.
  auto budget = [&](std::int64_t micros) {
    return ProcessorSeconds() <= baseSeconds + secondsPerRecordedSecond * static_cast<double>(micros) / 1e6;
  };
  PlaybackResult result = PlayUnderItsRules(reader, [&](replay::Reader& again) { return again.Open(bytes); },
                                            nullptr, false, false, budget);
  verdict.micros = result.micros;
  verdict.rules = result.rules;
  // A run cut off (a closed tab, a program killed, a session still going)
  // counts up to its last finished game; the game cut off counts for
  // nothing. Without a finished game it is rejected as cut off.
  const bool cutOff = result.outcome == replay::PlaybackHost::Outcome::kCutOff;
  const std::vector<GameRecord> counted = cutOff ? FinishedGames(result.games) : result.games;
  for (const GameRecord& game : counted) {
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
  } else if (cutOff && !counted.empty()) {
    verdict.verified = true;
    verdict.reason = result.message;
  } else if (result.outcome == replay::PlaybackHost::Outcome::kOverBudget) {
    verdict.reason = "its check took more processor time than a run of its recorded length needs";
  } else {
    verdict.reason = result.message.empty() ? "did not play back in step" : result.message;
    if (result.outcome == replay::PlaybackHost::Outcome::kOutOfStep) {
      verdict.reason = "under rules " + RulesText(result.rules) + ", " + verdict.reason;
    }
  }
  return verdict;
}

nlohmann::json VerifiedExtent(std::size_t games, const std::string& reason) {
  nlohmann::json j = {{"games_verified", games}};
  if (!reason.empty()) j["cut_off"] = reason;
  return j;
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
