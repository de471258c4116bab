"""Latitude and longitude (WGS84) to the Ordnance Survey national grid
(OSGB36, metres): a seven-parameter Helmert shift, then the transverse
Mercator projection of the grid. Good to a few metres, as a radius search
needs."""

import math

# Ellipsoids: semi-major axis and semi-minor axis, metres.
_WGS84 = (6378137.000, 6356752.3142)
_AIRY1830 = (6377563.396, 6356256.909)
# WGS84 -> OSGB36: translations (m), rotations (arc seconds), scale (ppm).
_TX, _TY, _TZ = -446.448, 125.157, -542.060
_RX, _RY, _RZ = -0.1502, -0.2470, -0.8421
_S = 20.4894
# The national grid projection.
_F0 = 0.9996012717
_LAT0, _LON0 = math.radians(49.0), math.radians(-2.0)
_E0, _N0 = 400000.0, -100000.0


def _to_cartesian(lat, lon, ellipsoid):
    a, b = ellipsoid
    e2 = 1 - (b * b) / (a * a)
    nu = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return (nu * math.cos(lat) * math.cos(lon), nu * math.cos(lat) * math.sin(lon),
            (1 - e2) * nu * math.sin(lat))


def _to_geodetic(x, y, z, ellipsoid):
    a, b = ellipsoid
    e2 = 1 - (b * b) / (a * a)
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1 - e2))
    for _ in range(10):
        nu = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        lat = math.atan2(z + e2 * nu * math.sin(lat), p)
    return lat, math.atan2(y, x)


def _helmert(x, y, z):
    s = _S * 1e-6
    rx, ry, rz = (math.radians(r / 3600.0) for r in (_RX, _RY, _RZ))
    return (_TX + (1 + s) * x - rz * y + ry * z,
            _TY + rz * x + (1 + s) * y - rx * z,
            _TZ - ry * x + rx * y + (1 + s) * z)


def to_grid(latitude, longitude):
    """(easting, northing) in metres of a WGS84 latitude and longitude."""
    lat, lon = _to_geodetic(*_helmert(*_to_cartesian(math.radians(latitude), math.radians(longitude), _WGS84)),
                            _AIRY1830)
    a, b = _AIRY1830
    e2 = 1 - (b * b) / (a * a)
    n = (a - b) / (a + b)
    sin, cos, tan = math.sin(lat), math.cos(lat), math.tan(lat)
    nu = a * _F0 / math.sqrt(1 - e2 * sin * sin)
    rho = a * _F0 * (1 - e2) / (1 - e2 * sin * sin) ** 1.5
    eta2 = nu / rho - 1
    dl, sl = lat - _LAT0, lat + _LAT0
    m = b * _F0 * ((1 + n + 5 / 4 * n ** 2 + 5 / 4 * n ** 3) * dl
                   - (3 * n + 3 * n ** 2 + 21 / 8 * n ** 3) * math.sin(dl) * math.cos(sl)
                   + (15 / 8 * n ** 2 + 15 / 8 * n ** 3) * math.sin(2 * dl) * math.cos(2 * sl)
                   - 35 / 24 * n ** 3 * math.sin(3 * dl) * math.cos(3 * sl))
    i = m + _N0
    ii = nu / 2 * sin * cos
    iii = nu / 24 * sin * cos ** 3 * (5 - tan ** 2 + 9 * eta2)
    iiia = nu / 720 * sin * cos ** 5 * (61 - 58 * tan ** 2 + tan ** 4)
    iv = nu * cos
    v = nu / 6 * cos ** 3 * (nu / rho - tan ** 2)
    vi = nu / 120 * cos ** 5 * (5 - 18 * tan ** 2 + tan ** 4 + 14 * eta2 - 58 * tan ** 2 * eta2)
    d = lon - _LON0
    northing = i + ii * d ** 2 + iii * d ** 4 + iiia * d ** 6
    easting = _E0 + iv * d + v * d ** 3 + vi * d ** 5
    return easting, northing
