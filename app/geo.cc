/*
 * Converts a WGS84 position to national grid metres. LatLonToGrid turns the angles into Cartesian
 * coordinates on the WGS84 ellipsoid, shifts them to OSGB36 with Helmert, turns them back into
 * angles on the Airy 1830 ellipsoid and projects those onto the grid. The steps depend on this
 * order and on each using its own ellipsoid. Angles are in radians inside, in degrees only at the
 * entry.
 */
#include "app/geo.h"

#include <cmath>
#include <numbers>

namespace qen::app {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double Radians(double degrees) { return degrees * kPi / 180.0; }

// The semi-major and semi-minor axes in metres.
struct Ellipsoid {
  double a, b;
};
constexpr Ellipsoid kWgs84{6378137.000, 6356752.314245};
constexpr Ellipsoid kAiry1830{6377563.396, 6356256.909};

struct Cartesian {
  double x, y, z;
};

Cartesian ToCartesian(double lat, double lon, const Ellipsoid& e) {
  const double e2 = 1 - (e.b * e.b) / (e.a * e.a);
  // The radius of curvature at this latitude. There is no height term: the point is taken to lie
  // on the ellipsoid.
  const double nu = e.a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
  return {nu * std::cos(lat) * std::cos(lon), nu * std::cos(lat) * std::sin(lon),
          nu * (1 - e2) * std::sin(lat)};
}

void ToGeodetic(const Cartesian& c, const Ellipsoid& e, double& lat, double& lon) {
  const double e2 = 1 - (e.b * e.b) / (e.a * e.a);
  const double p = std::sqrt(c.x * c.x + c.y * c.y);
  lon = std::atan2(c.y, c.x);
  lat = std::atan2(c.z, p * (1 - e2));
  // Latitude depends on nu and nu on latitude, so a first estimate is refined in ten fixed rounds,
  // without a convergence test.
  for (int i = 0; i < 10; ++i) {
    const double nu = e.a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    lat = std::atan2(c.z + e2 * nu * std::sin(lat), p);
  }
}

// WGS84 to OSGB36 (the Ordnance Survey's published seven parameters).
Cartesian Helmert(const Cartesian& c) {
  constexpr double tx = -446.448, ty = 125.157, tz = -542.060;
  // The shifts are in metres, the scale is 20.4894 parts per million, and the rotations are
  // seconds of arc, hence the division by 3600.
  constexpr double s = 20.4894e-6;
  const double rx = Radians(-0.1502 / 3600), ry = Radians(-0.2470 / 3600), rz = Radians(-0.8421 / 3600);
  return {tx + (1 + s) * c.x - rz * c.y + ry * c.z, ty + rz * c.x + (1 + s) * c.y - rx * c.z,
          tz - ry * c.x + rx * c.y + (1 + s) * c.z};
}

}  // namespace

std::optional<GridPoint> LatLonToGrid(double latitude, double longitude) {
  // The finite test is what stops NaN, since every comparison with it is false. The box is wider
  // than the grid; the check on E and N at the end is the exact limit.
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || latitude < 45 || latitude > 65 ||
      longitude < -15 || longitude > 5)
    return std::nullopt;
  double lat = 0, lon = 0;
  ToGeodetic(Helmert(ToCartesian(Radians(latitude), Radians(longitude), kWgs84)), kAiry1830, lat, lon);

  // Transverse Mercator of the national grid.
  constexpr double a = kAiry1830.a, b = kAiry1830.b;
  constexpr double F0 = 0.9996012717;
  const double lat0 = Radians(49), lon0 = Radians(-2);
  // The true origin, 49 north 2 west, has easting 400000 and northing -100000, which keeps
  // eastings positive to its west.
  constexpr double N0 = -100000, E0 = 400000;
  const double e2 = 1 - (b * b) / (a * a);
  const double n = (a - b) / (a + b), n2 = n * n, n3 = n * n * n;
  const double sinLat = std::sin(lat), cosLat = std::cos(lat), tanLat = std::tan(lat);
  const double nu = a * F0 / std::sqrt(1 - e2 * sinLat * sinLat);
  const double rho = a * F0 * (1 - e2) / std::pow(1 - e2 * sinLat * sinLat, 1.5);
  const double eta2 = nu / rho - 1;
  const double dl = lat - lat0, sl = lat + lat0;
  // The length of the meridian from lat0 to lat, as a series in n; it is zero at lat0.
  const double M =
      b * F0 *
      ((1 + n + 1.25 * n2 + 1.25 * n3) * dl - (3 * n + 3 * n2 + 2.625 * n3) * std::sin(dl) * std::cos(sl) +
       (1.875 * n2 + 1.875 * n3) * std::sin(2 * dl) * std::cos(2 * sl) -
       (35.0 / 24) * n3 * std::sin(3 * dl) * std::cos(3 * sl));
  const double I = M + N0;
  const double II = nu / 2 * sinLat * cosLat;
  const double III = nu / 24 * sinLat * std::pow(cosLat, 3) * (5 - tanLat * tanLat + 9 * eta2);
  const double IIIA =
      nu / 720 * sinLat * std::pow(cosLat, 5) * (61 - 58 * tanLat * tanLat + std::pow(tanLat, 4));
  const double IV = nu * cosLat;
  const double V = nu / 6 * std::pow(cosLat, 3) * (nu / rho - tanLat * tanLat);
  const double VI =
      nu / 120 * std::pow(cosLat, 5) *
      (5 - 18 * tanLat * tanLat + std::pow(tanLat, 4) + 14 * eta2 - 58 * tanLat * tanLat * eta2);
  const double dLon = lon - lon0;
  // Northing uses even powers of the distance from the central meridian and easting odd ones, so
  // points equally far east and west share a northing.
  const double N = I + II * dLon * dLon + III * std::pow(dLon, 4) + IIIA * std::pow(dLon, 6);
  const double E = E0 + IV * dLon + V * std::pow(dLon, 3) + VI * std::pow(dLon, 5);
  if (E < 0 || N < 0 || E > 800000 || N > 1400000) return std::nullopt;
  return GridPoint{std::llround(E), std::llround(N)};
}

}  // namespace qen::app
