// The file-operation bracket: a failed open is recorded, not fatal.
#include "persist/file_bracket.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "machine/platform.h"
#include "support/state_fixture.h"

namespace zorax {
namespace {

using FileBracketTest = StateTest;

TEST_F(FileBracketTest, FileBracketRecordsTheErrorAndGoesOn) {
  std::string missing = DataPath("MISSING.CFG");
  FileBracket([&] { OpenTextFile(missing, FileMode::kRead); });
  EXPECT_EQ(run.lastError, kFileNotFound);
  FileBracket([] {});
  EXPECT_EQ(run.lastError, 0);
}

}  // namespace
}  // namespace zorax
