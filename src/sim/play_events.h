// The two events of the world update that the game above it acts on: a
// destroyed ship and a reached goal. The game installs its handler at
// start-up; the simulation only reports.
#pragma once

namespace zorax {

// Called from inside UpdateWorld, at the moment the event happens. The
// handler runs its whole sequence (the "You died!" hold, the level-complete
// hold and the next level) before the update goes on, so whatever the world
// update does afterwards in the same frame sees the world the sequence left.
class PlayEvents {
 public:
  virtual ~PlayEvents() = default;
  // An asteroid met the ship without a force field, or the ship touched a
  // barrier ring without a key.
  virtual void ShipDestroyed() = 0;
  // The ship reached the goal circle of a Standard level.
  virtual void GoalReached() = 0;
};

// Installs `events` (nullptr: none). Without a handler the events change
// nothing, as in the simulation's own tests that look at the world alone.
void SetPlayEvents(PlayEvents* events);

// For the simulation: passes an event on to the installed handler.
void ReportShipDestroyed();
void ReportGoalReached();

}  // namespace zorax
