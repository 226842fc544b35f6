// The page's store of runs (src/page/runs.js keeps them in IndexedDB) as the program
// sees it: a session's recording handed over block by block, what the session
// held, and the recordings the player asks to watch (from the Runs panel, a
// dropped file or index.html?replay=URL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorax::web {

// Sessions are recorded unless the page was opened with ?record=0 (for
// measuring what recording costs).
bool RecordingWanted();
// A new session starts: its recording is kept under its start time (local
// time, milliseconds since 1970-01-01, as the recording's header has it).
void RunStarted(std::int64_t startedAtMillis);
// Bytes of the recording, in order (the header, then whole blocks).
void RunBytes(const void* data, std::size_t size);
// What the session held so far: its length and its games as JSON; `complete`
// once the recording has its end.
void RunSummary(std::int64_t micros, const std::string& gamesJson, bool complete);

// A recording is waiting to be watched (or still being fetched: then this
// waits for it, handing the page the processor meanwhile).
bool WatchWanted();
// A recording is waiting, without waiting for one being fetched (the
// player's session ends for it).
bool WatchWaiting();
// Takes the waiting recording's bytes and what to call it in messages.
bool TakeWatch(std::string& bytes, std::string& label);
// The page's Stop button was pressed since the last call.
bool WatchStopRequested();
// Watching starts or ends (the panel's button says Stop meanwhile).
void WatchState(bool watching);
// One line on the page about a recording that cannot be watched, or that
// stopped early ("" takes it away).
void RunMessage(const std::string& text);

}  // namespace zorax::web
