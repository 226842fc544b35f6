// The handler the world's events go to.
#include "sim/play_events.h"

namespace zorax {

namespace {
PlayEvents* g_events = nullptr;
}  // namespace

void SetPlayEvents(PlayEvents* events) { g_events = events; }

void ReportShipDestroyed() {
  if (g_events != nullptr) g_events->ShipDestroyed();
}

void ReportGoalReached() {
  if (g_events != nullptr) g_events->GoalReached();
}

}  // namespace zorax
