// Latitude and longitude (WGS84, as GPS gives them) to a national grid
// reference in metres, for searches round a point given by coordinates.
#ifndef QEN_APP_GEO_H_
#define QEN_APP_GEO_H_

#include <cstdint>
#include <optional>

namespace qen::app {

struct GridPoint {
  std::int64_t easting = 0;
  std::int64_t northing = 0;
};

// The Ordnance Survey national grid reference of a point, through the
// Helmert transformation to OSGB36 and the Transverse Mercator projection of
// the grid (within about 5 metres). None for points far outside the grid.
std::optional<GridPoint> LatLonToGrid(double latitude, double longitude);

}  // namespace qen::app

#endif  // QEN_APP_GEO_H_
