// The text form of numbers: sign position, 7 significant digits, exponent form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "machine/platform.h"

namespace zorax {
namespace {

struct NumberCase {
  float value;
  const char* text;
};

class NumberTextTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, Form) { EXPECT_EQ(NumberText(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberTextTest,
    ::testing::Values(
        // Integers: a blank or "-" in the sign position, no point.
        NumberCase{0.0f, " 0"}, NumberCase{-0.0f, " 0"}, NumberCase{3.0f, " 3"}, NumberCase{120.0f, " 120"},
        NumberCase{-13.0f, "-13"}, NumberCase{100.0f, " 100"}, NumberCase{12345.0f, " 12345"},
        NumberCase{1234567.0f, " 1234567"}, NumberCase{1234567.5f, " 1234568"},
        // Fractions: no 0 before the point, no trailing zeros, 7 digits at most
        // from the float's exact value (0.1f is really 0.100000001...).
        NumberCase{0.5f, " .5"}, NumberCase{-0.25f, "-.25"}, NumberCase{0.1f, " .1"},
        NumberCase{1.5f, " 1.5"}, NumberCase{29.97f, " 29.97"}, NumberCase{0.1f + 0.2f, " .3"},
        NumberCase{1.0f / 3.0f, " .3333333"}, NumberCase{-2.0f / 3.0f, "-.6666667"},
        NumberCase{123.456f, " 123.456"}, NumberCase{0.0000001f, " .0000001"},
        // Exponent form beyond 7 digits before or 7 places after the point.
        NumberCase{12345678.0f, " 1.234568E+07"}, NumberCase{123456789.0f, " 1.234568E+08"},
        NumberCase{10000000.0f, " 1E+07"}, NumberCase{0.00000001f, " 1E-08"},
        NumberCase{0.00000012f, " 1.2E-07"}, NumberCase{-2.5e10f, "-2.5E+10"},
        NumberCase{3.4e38f, " 3.4E+38"}, NumberCase{1.5e-39f, " 1.5E-39"}));

TEST(NumberText, NoNumberAtAllIsAnOverflow) {
  for (float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
    try {
      NumberText(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), kOverflow);
    }
  }
}

}  // namespace
}  // namespace zorax
