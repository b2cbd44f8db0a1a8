// Points to tenths of a millimetre, with the snapping near whole millimetres.
#include "Units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PointToMM, WorkedValues) {
  struct Case {
    const char *name;
    float points;
    float tenths;
  };
  const Case cases[] = {
      {"US Letter width, fraction just below 0.9 stays", 612.0f, 2159.0f},
      {"A4 width, 209.903 snaps up", 595.0f, 2100.0f},
      {"A4 height, 297.036 snaps down", 842.0f, 2970.0f},
      {"US Letter height", 792.0f, 2794.0f},
      {"zero", 0.0f, 0.0f},
      {"negative fraction snaps toward zero", -10.0f, -30.0f},
  };
  for (const Case &c : cases) EXPECT_FLOAT_EQ(PointToMM(c.points), c.tenths) << c.name;
}

TEST(PointToMM, OnePointIsNotRounded) {
  // 0.3528 mm: the fraction is above 0.2 and below 0.9, so nothing snaps.
  EXPECT_NEAR(PointToMM(1.0f), 3.5278f, 0.0001f);
}

// Lengths whose millimetres lie beyond the range of int have no fraction to
// snap: they come back as the plain product, sign kept, and so do infinities
// and NaN.
TEST(PointToMM, BeyondTheRangeOfIntIsThePlainProduct) {
  struct Case {
    const char *name;
    float points;
  };
  const Case cases[] = {
      {"ten thousand million points", 1e10f},
      {"negative", -1e10f},
      {"largest float", 3.4e38f},
      {"infinity", INFINITY},
      {"negative infinity", -INFINITY},
  };
  for (const Case &c : cases) {
    float expected = static_cast<float>(static_cast<double>(c.points) * 0.3527777778) * 10.0f;
    EXPECT_EQ(PointToMM(c.points), expected) << c.name;
  }
  EXPECT_TRUE(std::isnan(PointToMM(NAN)));
  // Just inside the range the snapping still applies.
  EXPECT_EQ(PointToMM(2834645.75f), 10000000.0f);
}

}  // namespace
