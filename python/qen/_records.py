"""Fixed-width records of the qen interface: field names and widths, in order."""

LOCATION = (
    ("VLI", 4), ("Postcode", 8), ("DepStreet", 60), ("Street", 60), ("DblDepLoc", 35),
    ("DepLoc", 35), ("Town", 30), ("CountySource", 1), ("County", 30), ("CountyAbbr", 20),
    ("Mailsort", 5), ("STDCode", 8), ("GridE", 5), ("GridN", 5), ("WardCode", 6), ("WardName", 50),
    ("NHSCode", 3), ("NHSName", 50), ("NHSRegionCode", 3), ("NHSRegion", 40), ("DeliveryPoints", 3),
    ("UserType", 1), ("Constituency", 50), ("TVRegion", 30), ("Laua", 50), ("TradCounty", 30),
    ("AdminCounty", 30), ("CensusCode", 4), ("Affluence", 30), ("LifeStage", 100),
    ("AdditionalCensusInfo", 200), ("OccupancyType", 1), ("AddressType", 1), ("PCTCode", 3),
    ("PCTName", 50), ("EERCode", 2), ("EERName", 40), ("UrbanRuralCode", 2), ("UrbanRuralName", 60),
    ("LEACode", 3), ("LEAName", 50), ("Latitude", 7), ("Longitude", 7), ("SOALower", 9),
    ("SOAMiddle", 9), ("LauaCode", 4), ("GridE6thDigit", 1), ("GridN6thDigit", 1), ("WardCode9", 9),
    ("PCTCode9", 9), ("ConstituencyCode9", 9), ("EERCode9", 9), ("AuthorityCode9", 9),
    ("SubCountryName", 20), ("SHACode", 9), ("DCCCode", 9), ("DCCName", 50), ("CensusLabel", 50),
)

ADDRESS = (
    ("VLI", 4), ("POBox", 6), ("Organisation", 60), ("Department", 60), ("Number", 4),
    ("SubBuilding", 60), ("Building", 60), ("Mailcode", 2), ("Households", 4), ("Udprn", 8),
    ("JustBuilt", 10), ("CensusCode", 4), ("CensusLabel", 50), ("Affluence", 30),
    ("Lifestage", 100), ("AdditionalCensusInfo", 200),
)

SEARCH = (
    ("VLI", 4), ("PcFrom", 8), ("PcTo", 8), ("STDCode", 8), ("Org", 60), ("Building", 60),
    ("DepStreet", 60), ("Street", 60), ("DblDepLoc", 60), ("DepLoc", 60), ("Town", 60),
    ("County", 60), ("JustBuilt", 20), ("GridE", 6), ("GridN", 6), ("Distance", 6),
)

GRID = (
    ("Postcode", 8), ("GridE", 10), ("GridN", 10), ("Latitude", 10), ("Longitude", 10),
)

LOCATION_SIZE = 1419
ADDRESS_SIZE = 662
SEARCH_SIZE = 546
GRID_SIZE = 48


def offsets(layout):
    """{name: (offset, width)} of a layout."""
    at, table = 0, {}
    for name, width in layout:
        table[name] = (at, width)
        at += width
    return table


def size(layout):
    return sum(width for _, width in layout)


assert size(LOCATION) == LOCATION_SIZE
assert size(ADDRESS) == ADDRESS_SIZE
assert size(SEARCH) == SEARCH_SIZE
assert size(GRID) == GRID_SIZE
