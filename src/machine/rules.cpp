// The rules revisions this build plays, and the one in force.
#include "machine/rules.h"

#include <array>

namespace zorax {

namespace {
// Entry i holds revision i + 1, which RulesVersion's indexing relies on.
constexpr std::array<RulesRevisionInfo, kRulesRevision> kRevisions = {{
    {1, "1.0.0", "the first release"},
    {2, "1.0.0, later builds",
     "keys held into a wait for release no longer hold the screen up; the help swallows a second key typed "
     "with a page's key, and an Esc there leaves the help"},
    {3, "1.1.0", "an Esc swallowed with a help page's key no longer leaves the help"},
}};
int g_revision = kRulesRevision;
}  // namespace

std::span<const RulesRevisionInfo> RulesRevisions() { return kRevisions; }

// A revision outside 1..kRulesRevision gets a text instead of an index past the table.
const char* RulesVersion(int revision) {
  if (revision < 1 || revision > kRulesRevision) return "an unknown version";
  return kRevisions[static_cast<std::size_t>(revision - 1)].version;
}

int RulesRevision() { return g_revision; }

// Saves the revision in force so that nested scopes restore the outer one; an out-of-range value
// such as 0 or 4 plays revision 3.
RulesScope::RulesScope(int revision) : previous_(g_revision) {
  g_revision = revision >= 1 && revision <= kRulesRevision ? revision : kRulesRevision;
}

RulesScope::~RulesScope() { g_revision = previous_; }

}  // namespace zorax
