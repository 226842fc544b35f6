// The score server's storage, on SQLite and (when ZORAX_TEST_POSTGRES names
// a database) on PostgreSQL: the same behaviour on both. The queue and its
// leases, the tables' order and names, moderation, and the migrations.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "server/server.h"
#include "server/store.h"
#include "server/verdict.h"
#include "support/fixture.h"

namespace zorax::server {
namespace {

std::string Id(int n) {
  std::string id = std::to_string(n);
  return std::string(64 - id.size(), 'a') + id;
}

VerifiedGame Game(int type, int score, const std::string& end, const std::string& typed = "", int level = 1) {
  VerifiedGame g;
  g.type = type;
  g.score = score;
  g.level = level;
  g.distance = score * 2.5;
  g.end = end;
  g.typedName = typed;
  return g;
}

Verdict Verified(std::vector<VerifiedGame> games) {
  Verdict v;
  v.verified = true;
  v.gameVersion = "1.0.0";
  v.startedAt = 1781179200000;
  v.micros = 78000000;
  v.games = std::move(games);
  return v;
}

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql") {
      const char* url = std::getenv("ZORAX_TEST_POSTGRES");
      if (url == nullptr || url[0] == '\0') GTEST_SKIP() << "ZORAX_TEST_POSTGRES names no database";
      url_ = url;
      // Each test on an empty database.
      PGconn* conn = PQconnectdb(url);
      ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
      PQclear(PQexec(conn, "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public"));
      PQfinish(conn);
    } else {
      char pattern[] = "/tmp/zorax-store-XXXXXX";
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      dir_ = pattern;
    }
    store_ = Open();
  }
  void TearDown() override {
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<Store> Open() { return url_.empty() ? OpenSqliteStore(dir_) : OpenPostgresStore(url_); }

  // Submits run n and gives it `verdict` at once.
  void Keep(int n, const Verdict& verdict, const std::string& name = "") {
    ASSERT_TRUE(store_->Submit(Id(n), "bytes of " + std::to_string(n), name, 1000 + n));
    auto claimed = store_->Claim("w", 2000, 60);
    ASSERT_TRUE(claimed.has_value());
    ASSERT_EQ(*claimed, Id(n));
    ASSERT_TRUE(store_->Finish(Id(n), "w", verdict));
  }

  std::string dir_, url_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, TheSameRunTwiceIsKeptOnceWithItsRecording) {
  EXPECT_TRUE(store_->Submit(Id(1), std::string("ZORAXREC\0\1", 10), "ACE", 100));
  EXPECT_FALSE(store_->Submit(Id(1), "other bytes", "OTHER", 200));
  auto run = store_->Run(Id(1));
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->state, "queued");
  EXPECT_EQ(run->name, "ACE");
  EXPECT_EQ(run->submittedAt, 100);
  EXPECT_EQ(store_->Recording(Id(1)), std::string("ZORAXREC\0\1", 10));
  EXPECT_FALSE(store_->Run(Id(2)).has_value());
  EXPECT_FALSE(store_->Recording(Id(2)).has_value());
  EXPECT_EQ(store_->QueueLength(), 1);

  // Kept across a restart: the migrations find the schema in place.
  store_ = Open();
  EXPECT_EQ(store_->Run(Id(1))->state, "queued");
  EXPECT_EQ(store_->QueueLength(), 1);
}

TEST_P(StoreTest, AClaimedRunIsHeldUntilItsLeaseEndsAndOnlyItsHolderKeepsTheVerdict) {
  store_->Submit(Id(1), "a", "", 100);
  store_->Submit(Id(2), "b", "", 101);
  // Oldest first; a held run is not handed out again while its lease lasts.
  EXPECT_EQ(store_->Claim("one", 1000, 60), Id(1));
  EXPECT_EQ(store_->Claim("two", 1000, 60), Id(2));
  EXPECT_EQ(store_->Claim("three", 1059, 60), std::nullopt);
  // "one" died: after its lease "three" takes the run over, and the late
  // verdict of "one" is not kept.
  EXPECT_EQ(store_->Claim("three", 1061, 60), Id(1));
  EXPECT_FALSE(store_->Finish(Id(1), "one", Verified({})));
  EXPECT_TRUE(store_->Finish(Id(1), "three", Verified({Game(0, 50, "game over")})));
  EXPECT_EQ(store_->Run(Id(1))->state, "verified");
  EXPECT_FALSE(store_->Finish(Id(1), "three", Verified({})));  // verified once
  // A released run is queued for anyone at once.
  store_->Release(Id(2), "two");
  EXPECT_EQ(store_->Claim("four", 1000, 60), Id(2));
  Verdict rejected;
  rejected.reason = "cut off at byte 1000";
  EXPECT_TRUE(store_->Finish(Id(2), "four", rejected));
  auto run = store_->Run(Id(2));
  EXPECT_EQ(run->state, "rejected");
  EXPECT_EQ(run->reason, "cut off at byte 1000");
  EXPECT_EQ(store_->QueueLength(), 0);
}

TEST_P(StoreTest, SubmittersTakeTurnsInTheQueue) {
  // A sends four runs, then B one and C one, then A another: A's first run
  // goes first, then each of the others' first before A's second.
  for (int n = 1; n <= 4; ++n) store_->Submit(Id(n), "a", "", 100 + n, "10.0.0.1");
  store_->Submit(Id(5), "b", "", 200, "10.0.0.2");
  store_->Submit(Id(6), "c", "", 201, "2001:db8::/64");
  store_->Submit(Id(7), "a", "", 202, "10.0.0.1");
  EXPECT_EQ(store_->QueuedBy("10.0.0.1"), 5);
  EXPECT_EQ(store_->QueuedBy("10.0.0.2"), 1);
  EXPECT_EQ(store_->QueuedBy("10.0.0.3"), 0);
  std::vector<std::string> order;
  while (auto id = store_->Claim("w", 1000, 60)) {
    order.push_back(*id);
    Verdict rejected;
    rejected.reason = "not a ZORAX recording";
    ASSERT_TRUE(store_->Finish(*id, "w", rejected));
    // A new submitter arriving late still comes before A's remaining runs.
    if (order.size() == 3) store_->Submit(Id(8), "d", "", 300, "10.0.0.4");
  }
  std::vector<std::string> expected = {Id(1), Id(5), Id(6), Id(2), Id(8), Id(3), Id(4), Id(7)};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(store_->QueuedBy("10.0.0.1"), 0);
}

TEST_P(StoreTest, ARejectedRunsRecordingGoesItsVerdictStays) {
  store_->Submit(Id(1), "junk", "", 100);
  store_->Submit(Id(2), "good", "", 101);
  ASSERT_EQ(store_->Claim("w", 1000, 60), Id(1));
  Verdict rejected;
  rejected.reason = "not a ZORAX recording";
  ASSERT_TRUE(store_->Finish(Id(1), "w", rejected));
  ASSERT_EQ(store_->Claim("w", 1000, 60), Id(2));
  ASSERT_TRUE(store_->Finish(Id(2), "w", Verified({Game(0, 10, "game over")})));
  // Not before its time.
  EXPECT_EQ(store_->DropRejectedRecordings(0), 0);
  EXPECT_EQ(store_->Recording(Id(1)), "junk");
  EXPECT_EQ(store_->DropRejectedRecordings(std::numeric_limits<std::int64_t>::max()), 1);
  EXPECT_FALSE(store_->Recording(Id(1)).has_value());
  EXPECT_EQ(store_->Run(Id(1))->state, "rejected");
  EXPECT_EQ(store_->Run(Id(1))->reason, "not a ZORAX recording");
  EXPECT_EQ(store_->Recording(Id(2)), "good");
  EXPECT_EQ(store_->DropRejectedRecordings(std::numeric_limits<std::int64_t>::max()), 0);
}

// A run made by a newer build than the server's waits with its recording,
// counts against its submitter, and is queued again when a server starts.
TEST_P(StoreTest, ANewerBuildsRunWaitsAndIsQueuedAgainAtStart) {
  store_->Submit(Id(1), "newer", "", 100, "a");
  ASSERT_EQ(store_->Claim("w", 1000, 60), Id(1));
  Verdict newer;
  newer.newer = true;
  newer.reason = "made by ZORAX 9.0.0 (rules revision 99), newer than this program";
  ASSERT_TRUE(store_->Finish(Id(1), "w", newer));
  EXPECT_EQ(store_->Run(Id(1))->state, "waiting");
  EXPECT_EQ(store_->Run(Id(1))->reason, newer.reason);
  EXPECT_EQ(store_->QueueLength(), 0);
  EXPECT_EQ(store_->QueuedBy("a"), 1) << "it holds its recording like a queued run";
  EXPECT_EQ(store_->DropRejectedRecordings(std::numeric_limits<std::int64_t>::max()), 0);
  EXPECT_EQ(store_->Recording(Id(1)), "newer");
  EXPECT_FALSE(store_->Claim("w", 2000, 60).has_value());
  EXPECT_EQ(store_->RequeueWaiting(), 1);
  EXPECT_EQ(store_->Run(Id(1))->state, "queued");
  EXPECT_EQ(store_->Claim("w", 3000, 60), Id(1));
  EXPECT_EQ(store_->RequeueWaiting(), 0);
}

TEST_P(StoreTest, TableChangesAreHeardFromThisProcessAndAnother) {
  // Whatever came before (opening, the migrations) is heard once.
  store_->WaitForTableChange(std::chrono::milliseconds(200));
  EXPECT_FALSE(store_->WaitForTableChange(std::chrono::milliseconds(200)));
  Keep(1, Verified({Game(0, 10, "game over")}));
  EXPECT_TRUE(store_->WaitForTableChange(std::chrono::seconds(5)));
  EXPECT_FALSE(store_->WaitForTableChange(std::chrono::milliseconds(200)));
  // Another server (or --remove) on the same storage.
  auto other = Open();
  ASSERT_TRUE(other->Remove(Id(1)));
  EXPECT_TRUE(store_->WaitForTableChange(std::chrono::seconds(5)));
}

TEST_P(StoreTest, TablesHoldFinishedGamesInTheGamesOwnOrder) {
  Keep(1, Verified({Game(0, 120, "game over", "FIRST"), Game(1, 30, "game over", "")}), "SENT ONE");
  Keep(2, Verified({Game(0, 200, "game over", ""), Game(0, 120, "game over", "SECOND")}), "SENT TWO");
  Keep(3, Verified({Game(0, 999, "quit"), Game(0, 998, "unfinished"), Game(2, 40, "game over", "D", 0)}));
  Verdict rejected = Verified({Game(0, 5000, "game over", "CHEAT")});
  rejected.verified = false;
  rejected.reason = "out of step at step 12";
  Keep(4, rejected);
  Keep(5, Verified({Game(0, 120, "game over", "THIRD")}));

  std::vector<TableEntry> standard = store_->Table(0, 100);
  // The higher score first; among equal scores the run sent first stays
  // above, and within a run its earlier game. Quit, unfinished and rejected
  // games are not there.
  ASSERT_EQ(standard.size(), 4u);
  EXPECT_EQ(standard[0].score, 200);
  EXPECT_EQ(standard[0].name, "SENT TWO");  // no typed name: the submission's
  EXPECT_EQ(standard[1].name, "FIRST");
  EXPECT_EQ(standard[2].name, "SECOND");
  EXPECT_EQ(standard[2].runId, Id(2));
  EXPECT_EQ(standard[2].game, 1);
  EXPECT_EQ(standard[3].name, "THIRD");
  EXPECT_EQ(standard[0].micros, 78000000);
  EXPECT_EQ(standard[0].startedAt, 1781179200000);
  EXPECT_EQ(store_->Table(0, 2).size(), 2u);

  std::vector<TableEntry> target = store_->Table(1, 100);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].name, "SENT ONE");
  std::vector<TableEntry> distance = store_->Table(2, 100);
  ASSERT_EQ(distance.size(), 1u);
  EXPECT_DOUBLE_EQ(distance[0].distance, 100.0);

  // Moderation takes the run's games off every table.
  EXPECT_TRUE(store_->Remove(Id(2)));
  EXPECT_FALSE(store_->Remove(Id(77)));
  standard = store_->Table(0, 100);
  ASSERT_EQ(standard.size(), 2u);
  EXPECT_EQ(standard[0].name, "FIRST");
  EXPECT_TRUE(store_->Run(Id(2))->removed);
  EXPECT_FALSE(store_->Run(Id(1))->removed);
}

TEST_P(StoreTest, CountsByState) {
  Keep(2, Verified({}));
  store_->Submit(Id(1), "a", "", 1);
  auto counts = store_->Counts();
  std::map<std::string, long> byState(counts.begin(), counts.end());
  EXPECT_EQ(byState["queued"], 1);
  EXPECT_EQ(byState["verified"], 1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(SqliteStoreTest, RefusesADatabaseOfANewerServer) {
  char pattern[] = "/tmp/zorax-store-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  OpenSqliteStore(dir).reset();
  ASSERT_EQ(std::system(("sqlite3 " + dir + "/zorax.db 'INSERT INTO schema_version VALUES (99)'").c_str()), 0);
  EXPECT_THROW(OpenSqliteStore(dir), StoreError);
  std::filesystem::remove_all(dir);
}

// The service manager hands a dynamic user its data folder through a link
// (/var/lib/zorax-server -> private/zorax-server): the server opens it there
// and keeps its runs, while a link in place of the database itself is
// refused.
TEST(SqliteStoreTest, OpensItsFolderThroughALinkButNoLinkedDatabase) {
  char pattern[] = "/tmp/zorax-store-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "private" / "zorax-server");
  std::filesystem::create_directory_symlink("private/zorax-server", root / "zorax-server");
  {
    auto store = OpenSqliteStore((root / "zorax-server").string());
    ASSERT_TRUE(store->Submit(Id(1), "bytes of 1", "", 1001));
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "private" / "zorax-server" / "zorax.db"));
  EXPECT_TRUE(OpenSqliteStore((root / "zorax-server").string())->Recording(Id(1)).has_value());

  std::filesystem::create_directory(root / "planted");
  std::filesystem::create_symlink(root / "private" / "zorax-server" / "zorax.db", root / "planted" / "zorax.db");
  EXPECT_THROW(OpenSqliteStore((root / "planted").string()), StoreError);
  std::filesystem::remove_all(root);
}

TEST(NameTest, TablesShowAtMostFourteenPrintableCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"ACE", "ACE"},
      {"  ACE  ", "ACE"},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMN"},
      {"<script>alert(1)</script>", "<script>alert("},
      {std::string("A\0B\x1b[31mC\x7f\xc3\xa9", 12), "AB[31mC"},
      {"\t\n", ""},
      {"              ", ""},
  };
  for (const auto& [given, shown] : cases) EXPECT_EQ(CleanName(given), shown) << given;
}

TEST(PageTest, NamesAreEscaped) {
  EXPECT_EQ(EscapeHtml("<script>\"a\" & 'b'</script>"),
            "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
}

TEST(VerdictTest, JsonRoundTripAndGarbageRefused) {
  Verdict v = Verified({Game(2, 77, "game over", "D\"X"), Game(0, 1, "quit")});
  Verdict back;
  ASSERT_TRUE(VerdictFromJson(VerdictToJson(v), back));
  EXPECT_TRUE(back.verified);
  ASSERT_EQ(back.games.size(), 2u);
  EXPECT_EQ(back.games[0].typedName, "D\"X");
  EXPECT_EQ(back.games[1].end, "quit");
  EXPECT_EQ(back.micros, v.micros);
  for (const char* bad : {"", "{", "[]", "{\"verified\":true}", "null",
                          "{\"verified\":true,\"reason\":\"\",\"version\":\"1\",\"started_at\":0,\"micros\":0,"
                          "\"games\":[{\"type\":7,\"score\":1,\"level\":0,\"distance\":0,\"end\":\"game over\","
                          "\"typed_name\":\"\"}]}"}) {
    EXPECT_FALSE(VerdictFromJson(bad, back)) << bad;
  }
}

}  // namespace
}  // namespace zorax::server
