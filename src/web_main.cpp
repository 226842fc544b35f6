// ZORAX in the browser: the web host runs the whole program, and again when
// the player asks for it after the end (there is no DOS prompt to return to).
// Every session is recorded, as on the desktop, into the page's run store;
// a recording the player asks to watch ends the session and plays in the
// page at its recorded pace, in a data folder of its own.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/startup.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_runs.h"
#include "recordings/recording_host.h"
#include "recordings/sessions/replay_session.h"
#include "zorax_version.h"

namespace {

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The games for the run store: what the list shows (with the high-score row,
// and without it while the name may still be being typed) and what the
// pruning compares with ZORAX.SCO.
std::string GamesJson(const std::vector<zorax::GameRecord>& games) {
  std::string json = "[";
  for (std::size_t i = 0; i < games.size(); ++i) {
    const zorax::GameRecord& g = games[i];
    zorax::GameRecord plain = g;
    plain.tableRow = -1;
    if (i > 0) json += ",";
    json += "{\"text\":" + JsonText(zorax::DescribeGame(g)) + ",\"plain\":" + JsonText(zorax::DescribeGame(plain)) +
            ",\"type\":" + std::to_string(g.type) + ",\"score\":" + std::to_string(g.score) +
            ",\"over\":" + (g.end == zorax::GameRecord::End::kUnfinished ? "false" : "true") +
            ",\"row\":" + std::to_string(g.tableRow) + ",\"stamp\":" + JsonText(g.tableStamp) +
            ",\"name\":" + JsonText(g.tableName) + "}";
  }
  return json + "]";
}

// One session, recorded block by block into the page's run store.
void PlayRecorded(zorax::WebHost& host) {
  auto started = static_cast<std::int64_t>(std::llround(host.LocalSeconds() * 1000));
  zorax::web::RunStarted(started);
  zorax::GameLog log;
  // Each block also brings the store what the session has held so far, so
  // that a tab closed in the middle still lists its games, the row of a
  // high score whose name has been typed among them.
  zorax::replay::Writer* live = nullptr;
  zorax::replay::Writer writer(zorax::HeaderForNow(false, started), [&](const void* data, std::size_t size) {
    zorax::web::RunBytes(data, size);
    if (live != nullptr) zorax::web::RunSummary(live->lastMicros(), GamesJson(log.games()), false);
    return true;
  });
  live = &writer;
  // A game standing still (a hidden page, the Runs panel open) hands the
  // store everything so far: the panel lists, and can send, the game just
  // played.
  host.SetOnStandstill([&] {
    if (writer.ok() && !writer.ended()) writer.Flush();
  });
  // Every game finished is in the store at once.
  log.OnGameEnded([&writer] { writer.Flush(); });
  int status;
  {
    zorax::replay::RecordingHost recorder(host, writer);
    status = zorax::RunProgram(recorder);
    recorder.Finish(status);
  }
  host.SetOnStandstill(nullptr);
  log.Finish();
  zorax::web::RunSummary(writer.lastMicros(), GamesJson(log.games()), writer.ended());
}

// A recording watched in the page: Esc or the panel's Stop end it.
void Watch(zorax::WebHost& host) {
  std::string bytes, label;
  if (!zorax::web::TakeWatch(bytes, label)) return;
  zorax::replay::Reader reader;
  if (!reader.Open(bytes)) {
    zorax::web::RunMessage(label + ": " + reader.message());
    return;
  }
  zorax::web::RunMessage("");
  // A recording that names no rules revision is watched under the one it
  // plays in step under, found by playing it quietly first.
  int rules = reader.header().rulesRevision;
  if (rules == 0) {
    auto reopen = [&](zorax::replay::Reader& again) { return again.Open(bytes); };
    rules = zorax::PlayUnderItsRules(reader, reopen, nullptr, false).rules;
    reopen(reader);
  }
  zorax::web::WatchState(true);
  host.SetWatchOnly(true);
  zorax::PlaybackResult result = zorax::PlayRecording(reader, &host, nullptr, nullptr, rules);
  host.SetWatchOnly(false);
  zorax::web::WatchState(false);
  using Outcome = zorax::replay::PlaybackHost::Outcome;
  if (result.outcome != Outcome::kInStep && result.outcome != Outcome::kStopped) {
    zorax::web::RunMessage(label + ": " + result.message);
  }
}

}  // namespace

int main() {
  static zorax::WebHost host;
  for (;;) {
    host.StartSession();
    if (zorax::web::WatchWanted()) {
      Watch(host);
      continue;
    }
    if (zorax::web::RecordingWanted()) {
      PlayRecorded(host);
    } else {
      zorax::RunProgram(host);
    }
    if (zorax::web::WatchWaiting()) continue;
    host.WaitToPlayAgain();
  }
}
