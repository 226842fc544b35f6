// Random play for hours on the headless host: a player who presses keys and
// moves a joystick at random but also tries to stay alive, goes through the
// menus, and now and then pushes the 16-bit counters to their ends. Counts
// what it played and watches memory and the counters as it goes.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hosts/headless/headless_host.h"

namespace zorax::soak {

struct Options {
  double gameSecondsPerType = 60;  // play until every game type has had this much
  std::uint32_t seed = 1;
  double counterPushChance = 0.3;  // of a game having its counters pushed near 32767
};

struct Report {
  std::array<double, 3> gameSeconds{};  // by game type, virtual seconds in play
  std::array<long, 3> games{};          // games started, by type
  long programRuns = 0;                 // whole program starts (the exit screen ends one)
  long exitScreens = 0;
  long fatalErrors = 0;
  long frames = 0;
  long menuChoices = 0;      // rows chosen on the main menu
  long otherScreenKeys = 0;  // keys pressed on screens other than play and the main menu
  long joystickSpells = 0;   // times a joystick was plugged in
  long counterPushes = 0;    // games whose counters were pushed near 32767
  long saturatedFrames = 0;  // frames with the score held at 32767 while points were pending
  long counterFaults = 0;    // a counter that left its range or wrapped
  std::string firstCounterFault;
  // Memory every 10 seconds of play after the first minute: live heap
  // bytes and resident bytes.
  std::vector<long> heapSamples, rssSamples;
  double wallSeconds = 0;
  // The most seen in the first and in the second half of those samples.
  std::pair<long, long> HeapGrowth() const;
  std::pair<long, long> RssGrowth() const;

  double TotalGameSeconds() const { return gameSeconds[0] + gameSeconds[1] + gameSeconds[2]; }
  std::string Text() const;
};

// Runs the whole program again and again until every game type has had its
// play time. The data folder is whatever ZORAX_DIR names.
Report Run(const Options& options);

// Live heap bytes and resident bytes of this process now.
long LiveHeapBytes();
long ResidentBytes();

}  // namespace zorax::soak
