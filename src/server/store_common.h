// What the two storage back ends share: the schema's versions and the
// ordering of the tables and the queue, the state a verdict leaves.
#pragma once

#include <string>
#include <vector>

#include "server/store.h"

namespace zorax::server {

// The schema, one step per version; a back end applies those it has not yet
// applied, in order, each in one transaction, and notes the version.
// `blob` and `serial` are the back end's words for bytes and for a counting
// column.
std::vector<std::string> Migrations(const std::string& blob, const std::string& serial);

// The select of a table: parameters the game type and the row limit, in the
// back end's placeholder style ("?" or "$1").
std::string TableQuery(const std::string& typeParam, const std::string& limitParam);

// The turn of a new run in the queue for the submitter in `submitterParam`:
// the first turn still waiting, or one after the submitter's own last
// waiting run. `greatest` is the back end's two-value maximum.
std::string TurnExpression(const std::string& greatest, const std::string& submitterParam);

// The state a verdict leaves its run in: verified, waiting for a newer
// build, or rejected.
inline const char* StateAfter(const Verdict& v) { return v.verified ? kVerified : v.newer ? kWaiting : kRejected; }

// The claim's order of queued runs.
inline constexpr const char* kQueueOrder = " ORDER BY turn, seq ";

}  // namespace zorax::server
