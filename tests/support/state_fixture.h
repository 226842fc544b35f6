// The fixture of the tests of the game's folders (core and above): a fresh
// headless machine as HeadlessTest gives it, and the shared state of a
// program that has just started.
#pragma once

#include "core/state.h"
#include "support/fixture.h"

namespace zorax {

class StateTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ResetAllState();
  }
};

}  // namespace zorax
