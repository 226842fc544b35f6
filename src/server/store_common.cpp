// The schema and the table order shared by the storage back ends, and the
// table's rule for names.
#include "server/store_common.h"

#include "server/store.h"

namespace zorax::server {

std::vector<std::string> Migrations(const std::string& blob, const std::string& serial) {
  return {
      // 1: runs, their games; the queue is the queued runs with their lease.
      "CREATE TABLE runs (id TEXT PRIMARY KEY, seq " + serial +
          ", state TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '',"
          " name TEXT NOT NULL DEFAULT '', submitted_at BIGINT NOT NULL, started_at BIGINT NOT NULL DEFAULT 0,"
          " micros BIGINT NOT NULL DEFAULT 0, removed INTEGER NOT NULL DEFAULT 0, worker TEXT NOT NULL DEFAULT '',"
          " lease_until BIGINT NOT NULL DEFAULT 0);"
          "CREATE INDEX runs_queue ON runs (state, seq);"
          "CREATE TABLE games (run_id TEXT NOT NULL REFERENCES runs (id), idx INTEGER NOT NULL,"
          " type INTEGER NOT NULL, score INTEGER NOT NULL, level INTEGER NOT NULL, distance DOUBLE PRECISION NOT NULL,"
          " ending TEXT NOT NULL, typed_name TEXT NOT NULL DEFAULT '', PRIMARY KEY (run_id, idx));"
          "CREATE INDEX games_table ON games (type, ending, score);",
      // 2: the recordings themselves, for a back end that keeps them inside
      // (SQLite keeps them as files beside the database and leaves it empty).
      "CREATE TABLE recordings (id TEXT PRIMARY KEY REFERENCES runs (id), bytes " + blob + " NOT NULL);",
      // 3: the fair queue (whom a run counts against, its turn), when its
      // verdict came, and whether its recording is still kept.
      "ALTER TABLE runs ADD COLUMN submitter TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE runs ADD COLUMN turn BIGINT NOT NULL DEFAULT 0;"
      "ALTER TABLE runs ADD COLUMN finished_at BIGINT NOT NULL DEFAULT 0;"
      "ALTER TABLE runs ADD COLUMN kept INTEGER NOT NULL DEFAULT 1;"
      "CREATE INDEX runs_turn ON runs (state, turn, seq);"
      "CREATE INDEX runs_submitter ON runs (submitter, state);"
      "CREATE INDEX runs_rejected ON runs (state, kept, finished_at);",
  };
}

std::string TableQuery(const std::string& typeParam, const std::string& limitParam) {
  // The game's own order: the higher score first; an equal score does not
  // beat the row already there, so the run sent first stays above.
  return "SELECT g.run_id, g.idx, CASE WHEN g.typed_name <> '' THEN g.typed_name ELSE r.name END,"
         " g.score, g.level, g.distance, r.started_at, r.micros"
         " FROM games g JOIN runs r ON r.id = g.run_id"
         " WHERE r.state = 'verified' AND r.removed = 0 AND g.ending = 'game over' AND g.type = " +
         typeParam + " ORDER BY g.score DESC, r.seq ASC, g.idx ASC LIMIT " + limitParam;
}

std::string TurnExpression(const std::string& greatest, const std::string& submitterParam) {
  return greatest +
         "((SELECT COALESCE(MIN(turn), (SELECT COALESCE(MAX(turn), 0) FROM runs)) FROM runs WHERE state = 'queued'),"
         " (SELECT COALESCE(MAX(turn) + 1, 0) FROM runs WHERE state = 'queued' AND submitter = " +
         submitterParam + "))";
}

bool IsRunId(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string CleanName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (out.size() == 14) break;
    if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
  }
  std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

}  // namespace zorax::server
