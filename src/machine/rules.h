// Rules revisions. A recording proves a score only as long as a later build
// plays it the same, so every change to what the game asks its host, in what
// order, or what it does with the answers, is a new revision, and the old
// behaviour stays behind its number: a few switches where the rules
// changed, chosen once as a playback starts, never a copy of the game.
// Live play always uses the newest; a recording names the one it was
// played under (recordings of format 1 name none: revision 1 or 2).
//
// Adding a revision: raise kRulesRevision, add its line to the table in
// rules.cpp, and put the changed code behind `RulesRevision() >= N`. The
// recordings archive (tests/recordings) gains the new revision's recordings
// and keeps every older one as it is.
#pragma once

#include <span>

namespace zorax {

// The newest revision: what this build plays live and records.
inline constexpr int kRulesRevision = 3;

struct RulesRevisionInfo {
  int number;
  const char* version;  // the release that brought it, for players ("1.0.0")
  const char* change;   // what it changed, in a few words
};
// Every revision this build plays, oldest first.
std::span<const RulesRevisionInfo> RulesRevisions();
// The release a revision came with ("1.0.0"), for messages.
const char* RulesVersion(int revision);

// The revision in force. Playback sets it from the recording at its start
// (RulesScope), everything else plays the newest.
int RulesRevision();

// Plays under `revision` while it lives, then the newest again.
class RulesScope {
 public:
  explicit RulesScope(int revision);
  ~RulesScope();
  RulesScope(const RulesScope&) = delete;
  RulesScope& operator=(const RulesScope&) = delete;

 private:
  int previous_;
};

}  // namespace zorax
