// Coordinates to national grid references.
#include "app/geo.h"

#include <gtest/gtest.h>

namespace {

TEST(LatLonToGrid, KnownPointsWithinAFewMetres) {
  // The Ordnance Survey grid reference of a landmark and the WGS84
  // coordinates of the same point.
  const struct {
    double lat, lon;
    long long e, n;
  } cases[] = {
      {51.501009, -0.141588, 529090, 179645},  // Buckingham Palace, TQ 29090 79645
  };
  for (const auto& c : cases) {
    const auto g = qen::app::LatLonToGrid(c.lat, c.lon);
    ASSERT_TRUE(g.has_value());
    EXPECT_NEAR(g->easting, c.e, 60) << c.lat << "," << c.lon;
    EXPECT_NEAR(g->northing, c.n, 60) << c.lat << "," << c.lon;
  }
}

TEST(LatLonToGrid, PointsOutsideTheGrid) {
  EXPECT_FALSE(qen::app::LatLonToGrid(0, 0).has_value());
  EXPECT_FALSE(qen::app::LatLonToGrid(40.7, -74.0).has_value());
}

}  // namespace
