// Golden files: pictures and texts compared with the copies under
// tests/golden. ZORAX_UPDATE_GOLDEN=1 rewrites them after an intended change;
// ZORAX_GOLDEN_DIR points the comparison at another folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hosts/headless/headless_host.h"
#include "machine/platform.h"

namespace zorax {

// The folder of the golden files, and the path of one of them.
std::string GoldenFolder();
std::string GoldenPath(const std::string& name, const std::string& extension);
// Where a failing comparison leaves what it got: golden_actual/ beside the
// test program.
std::string ActualFolder();

// Pixel for pixel against tests/golden/<name>.png (name may hold folders:
// "menus/title"). A mismatch tells the first differing pixel and the count,
// and leaves the picture it got in ActualFolder().
::testing::AssertionResult MatchesGoldenPng(const std::string& name, const Picture& picture);
void ExpectMatchesGoldenPng(const std::string& name, const Picture& picture);
void ExpectMatchesGoldenPng(const std::string& name, const HeadlessHost::Frame& frame);

// Text against tests/golden/<name>.txt; a mismatch shows the first differing
// line of each.
::testing::AssertionResult MatchesGoldenText(const std::string& name, const std::string& text);
void ExpectMatchesGoldenText(const std::string& name, const std::string& text);

}  // namespace zorax
