"""qen.Engine: one engine instance of libqen.so over a data folder."""

import ctypes
import math
import os
import re

from . import _geo, _library, _records

_lib = None

# Return codes of the engine (qen/qen.h).
OK = 0
ERR_INVALID_POSTCODE = -1
ERR_NO_MATCH = -2
ERR_INVALID_RECORD = -3
ERR_OPEN = -4
ERR_READ = -5
ERR_SEARCH_COMPLETE = -6

_MAIN_FILES = ("qenmar.orv", "qenmari.orv")
_LINE_BYTES = 256
_SEARCH_FIELDS = 0
_SEARCH_FREE_TEXT = 4
# Room for the free-text find, which reads its text in place of a search
# record and writes back into it.
_FIND_BYTES = 2048
_MAX_TEXT = 1023


class QenError(Exception):
    """An engine error: code is the engine's return code, name says what went
    wrong (the names of docs/json.md), message is for people."""

    def __init__(self, code, name, message):
        super().__init__(message)
        self.code = code
        self.name = name
        self.message = message

    def as_dict(self):
        return {"code": self.code, "name": self.name, "message": self.message}


def _library_instance(path):
    global _lib
    if path is not None:
        return _library.load(path)
    if _lib is None:
        _lib = _library.load()
    return _lib


# ---- Records -----------------------------------------------------------------

class _Record:
    """A fixed-width record in a ctypes buffer."""

    def __init__(self, layout, size, vli=True):
        self.fields = _records.offsets(layout)
        self.buf = ctypes.create_string_buffer(b" " * size, size)
        if vli:
            self.buf[0:4] = b"%04d" % size

    def set(self, name, text):
        at, width = self.fields[name]
        data = text.encode("latin-1", "replace")[:width]
        self.buf[at:at + width] = data + b" " * (width - len(data))

    def get(self, name):
        """The field's text, trimmed; None when blank."""
        at, width = self.fields[name]
        text = self.buf.raw[at:at + width].split(b"\0", 1)[0].decode("latin-1").strip()
        return text or None

    def copy(self):
        other = _Record.__new__(_Record)
        other.fields = self.fields
        other.buf = ctypes.create_string_buffer(self.buf.raw, len(self.buf))
        return other


def _location_record():
    return _Record(_records.LOCATION, _records.LOCATION_SIZE)


def _address_record():
    return _Record(_records.ADDRESS, _records.ADDRESS_SIZE)


def _int_or_none(text):
    try:
        return int(text) if text is not None else None
    except ValueError:
        return None


def _float_or_none(text):
    try:
        return float(text) if text is not None else None
    except ValueError:
        return None


def _metres(ten_metres, sixth):
    value = _int_or_none(ten_metres)
    if value is None:
        return None
    return value * 10 + (_int_or_none(sixth) or 0)


# Location record fields by their JSON names, after the ones built apart.
_LOCATION_TEXT = (
    ("dependent_street", "DepStreet"), ("street", "Street"), ("double_dependent_locality", "DblDepLoc"),
    ("dependent_locality", "DepLoc"), ("post_town", "Town"), ("county", "County"),
    ("county_abbr", "CountyAbbr"), ("mailsort", "Mailsort"), ("std_code", "STDCode"),
    ("ward_code", "WardCode"), ("ward_name", "WardName"), ("nhs_code", "NHSCode"), ("nhs_name", "NHSName"),
    ("nhs_region_code", "NHSRegionCode"), ("nhs_region", "NHSRegion"), ("user_type", "UserType"),
    ("constituency", "Constituency"), ("tv_region", "TVRegion"), ("laua", "Laua"),
    ("trad_county", "TradCounty"), ("admin_county", "AdminCounty"), ("census_code", "CensusCode"),
    ("affluence", "Affluence"), ("life_stage", "LifeStage"), ("additional_census_info", "AdditionalCensusInfo"),
    ("occupancy_type", "OccupancyType"), ("address_type", "AddressType"), ("pct_code", "PCTCode"),
    ("pct_name", "PCTName"), ("eer_code", "EERCode"), ("eer_name", "EERName"),
    ("urban_rural_code", "UrbanRuralCode"), ("urban_rural_name", "UrbanRuralName"), ("lea_code", "LEACode"),
    ("lea_name", "LEAName"), ("soa_lower", "SOALower"), ("soa_middle", "SOAMiddle"), ("laua_code", "LauaCode"),
    ("ward_code9", "WardCode9"), ("pct_code9", "PCTCode9"), ("constituency_code9", "ConstituencyCode9"),
    ("eer_code9", "EERCode9"), ("authority_code9", "AuthorityCode9"), ("sub_country_name", "SubCountryName"),
    ("sha_code", "SHACode"), ("dcc_code", "DCCCode"), ("dcc_name", "DCCName"), ("census_label", "CensusLabel"),
)


def _location_dict(loc, number):
    d = {
        "postcode": loc.get("Postcode"),
        "location_record": number,
        "delivery_points": _int_or_none(loc.get("DeliveryPoints")) or 0,
        "grid_e": _metres(loc.get("GridE"), loc.get("GridE6thDigit")),
        "grid_n": _metres(loc.get("GridN"), loc.get("GridN6thDigit")),
        "latitude": _float_or_none(loc.get("Latitude")),
        "longitude": _float_or_none(loc.get("Longitude")),
        "county_postal": loc.get("CountySource") != "1",
    }
    for key, field in _LOCATION_TEXT:
        d[key] = loc.get(field)
    return d


# ---- Results -----------------------------------------------------------------

def _query(input_text, kind, postcode=None, filter_text=None, line=None, criteria=None, centre=None):
    return {"input": input_text, "kind": kind, "postcode": postcode, "filter": filter_text, "line": line,
            "criteria": criteria, "centre": centre}


class _Results:
    """Collects the addresses of a request into a results dict."""

    def __init__(self, command, query, limit=None):
        self.command, self.query, self.limit = command, query, limit
        self.addresses, self.locations, self.postcodes = [], [], {}
        self._seen_locations = set()
        self.limited = False
        self.replaced = None

    def full(self):
        return self.limit is not None and len(self.addresses) >= self.limit

    def add(self, address, location):
        if self.full():
            self.limited = True
            return False
        self.addresses.append(address)
        key = (location["postcode"], location["location_record"])
        if key not in self._seen_locations:
            self._seen_locations.add(key)
            self.locations.append(location)
        entry = self.postcodes.setdefault(location["postcode"], {
            "postcode": location["postcode"], "address_count": 0, "distance_m": address["distance_m"]})
        entry["address_count"] += 1
        return True

    def as_dict(self):
        postcodes = list(self.postcodes.values())
        return {
            "command": self.command, "query": self.query, "replaced": self.replaced,
            "address_count": len(self.addresses), "addresses": self.addresses,
            "location_count": len(self.locations), "locations": self.locations,
            "postcode_count": len(postcodes), "postcodes": postcodes, "limited": self.limited,
        }


def _postcode_form(text):
    """A postcode in its written form: upper case, one space before the inward code."""
    compact = re.sub(r"\s+", "", text).upper()
    return compact[:-3] + " " + compact[-3:] if len(compact) > 3 else compact


def _normalise_spaces(text):
    return re.sub(r"\s+", " ", text.strip())


class Engine:
    """One engine over a data folder (an instance of its own: several
    Engines may work in different threads; one Engine in one thread at a
    time). Every answer is a dict in the JSON schema of docs/json.md; every
    failure raises QenError with the engine's code.

        with qen.Engine("/data/qen") as engine:
            engine.lookup("B1 7GD")["addresses"][0]["text"]
    """

    def __init__(self, folder, library=None):
        self._lib = _library_instance(library)
        self.folder = os.fspath(folder)
        status = ctypes.c_int32(0)
        handle = self._lib.qen_open(self.folder.encode(), ctypes.byref(status))
        if not handle:
            raise self._open_error(status.value)
        self._handle = handle

    def _open_error(self, code):
        folder = self.folder
        if not os.path.isdir(folder):
            return QenError(code, "no_data_folder", "%s is not a folder" % folder)
        missing = [f for f in _MAIN_FILES if not os.path.exists(os.path.join(folder, f))]
        if missing:
            return QenError(code, "data_files_missing", "%s has no %s" % (folder, ", ".join(missing)))
        return QenError(code, "open_failed", "the data set in %s cannot be opened (%d)" % (folder, code))

    # ---- Life ----------------------------------------------------------------

    def close(self):
        """Releases the instance; the Engine cannot be used afterwards."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.qen_close(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        self.close()

    def _engine(self):
        if not self._handle:
            raise QenError(ERR_OPEN, "open_failed", "the engine has been closed")
        return self._handle

    # ---- Addresses -----------------------------------------------------------

    def _address_dict(self, loc, addr, location_no, address_no, distance=None):
        lines = [ctypes.create_string_buffer(_LINE_BYTES) for _ in range(4)]
        self._lib.qen_format_address(loc.buf, addr.buf, *lines, _LINE_BYTES)
        formatted = [l.value.decode("latin-1").strip() or None for l in lines]
        present = [l for l in formatted if l]
        town = loc.get("Town")
        postcode = loc.get("Postcode")
        county_postal = loc.get("CountySource") != "1"
        text = ", ".join(present + [" ".join(p for p in (town, postcode) if p)])
        return {
            "text": text,
            "lines": present,
            "formatted": dict(zip(("organisation", "property", "street", "locality"), formatted)),
            "post_town": town,
            "county": loc.get("County") if county_postal else None,
            "postcode": postcode,
            "udprn": addr.get("Udprn"),
            "paf": {
                "organisation": addr.get("Organisation"), "department": addr.get("Department"),
                "po_box": addr.get("POBox"), "sub_building": addr.get("SubBuilding"),
                "building": addr.get("Building"), "number": addr.get("Number"),
                "dependent_street": loc.get("DepStreet"), "street": loc.get("Street"),
                "double_dependent_locality": loc.get("DblDepLoc"), "dependent_locality": loc.get("DepLoc"),
                "post_town": town, "postcode": postcode,
            },
            "delivery_point_suffix": addr.get("Mailcode"),
            "households": _int_or_none(addr.get("Households")),
            "just_built": addr.get("JustBuilt"),
            "census": {
                "code": addr.get("CensusCode"), "label": addr.get("CensusLabel"),
                "affluence": addr.get("Affluence"), "lifestage": addr.get("Lifestage"),
                "additional_info": addr.get("AdditionalCensusInfo"),
            },
            "record_key": "%s%04d" % (postcode or "", location_no * 1000 + address_no),
            "location_record": location_no,
            "address_record": address_no,
            "distance_m": distance,
        }

    def _check(self, rc, name, message):
        if rc == ERR_OPEN:
            raise QenError(rc, "open_failed", "the data set cannot be opened")
        if rc == ERR_READ:
            raise QenError(rc, "read_error", "a data file could not be read")
        if rc < 0:
            raise QenError(rc, name, message)
        return rc

    # ---- Lookups -------------------------------------------------------------

    def lookup(self, postcode, filter=None):
        """Every address at a postcode with its attributes, or only those
        matching filter (a house number, a range, a flat, a building or
        organisation name; "O=..." organisations only, "P=..." properties
        only)."""
        given = _normalise_spaces(str(postcode))
        filter_text = _normalise_spaces(filter) if filter else None
        directive = 0
        if filter_text and len(filter_text) > 1 and filter_text[1] == "=":
            directive, filter_text = ord(filter_text[0].upper()), filter_text[1:]
        kind = "postcode_filter" if filter_text else "postcode"
        e = self._engine()
        loc = _location_record()
        if len(given) > 8:
            raise QenError(ERR_INVALID_POSTCODE, "invalid_postcode", "%s is not a postcode" % given[:40])
        loc.set("Postcode", given)
        rc = self._lib.qen_get_postcode(e, loc.buf, 1)
        if rc == ERR_INVALID_POSTCODE:
            raise QenError(rc, "invalid_postcode", "%s is not a postcode" % given)
        replaced = None
        if rc in (0, ERR_NO_MATCH):
            # A terminated postcode is followed to its replacement.
            new = ctypes.create_string_buffer(9)
            if self._lib.qen_get_change(e, given.encode("latin-1", "replace"), new) == 1:
                to = new.value.decode("latin-1").strip()
                loc = _location_record()
                loc.set("Postcode", to)
                rc = self._lib.qen_get_postcode(e, loc.buf, 1)
                if rc > 0:
                    replaced = {"from": _postcode_form(given), "to": loc.get("Postcode")}
        self._check(rc if rc != 0 else ERR_NO_MATCH, "unknown_postcode",
                    "%s is a valid postcode but is not in the data" % _postcode_form(given))
        normalised = loc.get("Postcode")
        results = _Results("lookup", _query(given if not filter else "%s, %s" % (filter, given), kind,
                                            replaced["from"] if replaced else normalised, filter))
        results.replaced = replaced
        for location_no in range(1, rc + 1):
            if location_no > 1:
                loc = _location_record()
                loc.set("Postcode", normalised)
                self._check(self._lib.qen_get_postcode(e, loc.buf, location_no), "read_error", "")
            location = None
            for address_no in range(1, (_int_or_none(loc.get("DeliveryPoints")) or 0) + 1):
                addr = _address_record()
                arc = self._lib.qen_get_address(e, addr.buf, address_no)
                if arc < 0:
                    self._check(arc, "read_error", "an address could not be read")
                if filter_text and self._lib.qen_filter_match(loc.buf, addr.buf, filter_text.encode("latin-1", "replace"),
                                                              directive) != 1:
                    continue
                location = location or _location_dict(loc, location_no)
                results.add(self._address_dict(loc, addr, location_no, address_no), location)
        if filter_text and not results.addresses:
            raise QenError(ERR_NO_MATCH, "filter_no_match", "no address at %s matches %s" % (normalised, filter))
        return results.as_dict()

    def udprn(self, n):
        """The address with this UDPRN (a number or its text)."""
        text = str(n).strip()
        if not text.isdigit() or len(text) > 8:
            raise QenError(ERR_INVALID_RECORD, "invalid_record", "%s is not a UDPRN" % text[:40])
        e = self._engine()
        loc, addr = _location_record(), _address_record()
        rc = self._lib.qen_lookup_udprn(e, loc.buf, addr.buf, text.encode())
        if rc in (0, ERR_NO_MATCH, ERR_SEARCH_COMPLETE):
            raise QenError(ERR_NO_MATCH, "unknown_udprn", "no address has UDPRN %s" % text)
        self._check(rc, "unknown_udprn", "no address has UDPRN %s" % text)
        results = _Results("udprn", _query(text, "udprn"))
        location_no, address_no = rc // 256, rc % 256
        results.add(self._address_dict(loc, addr, location_no, address_no), _location_dict(loc, location_no))
        return results.as_dict()

    def grid(self, postcode):
        """The postcode's one-metre grid reference and coordinates."""
        given = _normalise_spaces(str(postcode))
        if len(given) > 8:
            raise QenError(ERR_INVALID_POSTCODE, "invalid_postcode", "%s is not a postcode" % given[:40])
        rec = _Record(_records.GRID, _records.GRID_SIZE, vli=False)
        rec.set("Postcode", given)
        rc = self._lib.qen_lookup_grid1m(self._engine(), rec.buf)
        if rc == ERR_INVALID_POSTCODE:
            raise QenError(rc, "invalid_postcode", "%s is not a postcode" % given)
        if rc == ERR_OPEN and not os.path.exists(os.path.join(self.folder, "grids1m.orv")):
            raise QenError(rc, "no_grid_file", "%s has no grids1m.orv" % self.folder)
        self._check(rc, "unknown_postcode", "%s has no grid reference in the data" % given)
        postcode_out = rec.get("Postcode") or given
        return {
            "command": "grid", "query": _query(given, "postcode", postcode_out),
            "postcode": postcode_out,
            "grid_e": _int_or_none(rec.get("GridE")), "grid_n": _int_or_none(rec.get("GridN")),
            "latitude": _float_or_none(rec.get("Latitude")), "longitude": _float_or_none(rec.get("Longitude")),
        }

    # ---- Searches ------------------------------------------------------------

    def _walk(self, results, distance_of=None, radius=None):
        """The matches of the search set up, each address whose verdict is not
        0; with distance_of, only those within radius metres."""
        e = self._engine()
        while True:
            loc = _location_record()
            rc = self._lib.qen_get_match(e, loc.buf, 0)
            if rc == ERR_SEARCH_COMPLETE:
                return
            if rc == 0:
                continue
            self._check(rc, "no_match", "")
            distance = None
            if distance_of is not None:
                distance = distance_of(loc)
                if distance is None or distance > radius:
                    continue
            location = _location_dict(loc, rc)
            for address_no in range(1, (_int_or_none(loc.get("DeliveryPoints")) or 0) + 1):
                addr = _address_record()
                verdict = self._lib.qen_get_address(e, addr.buf, address_no)
                if verdict < 0:
                    self._check(verdict, "read_error", "an address could not be read")
                if verdict == 0:
                    continue
                if not results.add(self._address_dict(loc, addr, rc, address_no, distance), location):
                    return

    def find(self, text, limit=None):
        """Addresses for a free-text line ("12 Grove Way, Birmingham")."""
        line = _normalise_spaces(str(text))[:_MAX_TEXT]
        work = ctypes.create_string_buffer(_FIND_BYTES)
        work.value = line.encode("latin-1", "replace")
        rc = self._lib.qen_initiate_search(self._engine(), work, _SEARCH_FREE_TEXT)
        if rc == ERR_INVALID_POSTCODE:
            raise QenError(rc, "invalid_postcode", "%s holds no valid postcode" % line[:40])
        self._check(rc, "no_match", "nothing matches %s" % line)
        results = _Results("find", _query(str(text), "free_text", line=line), limit)
        self._walk(results)
        if not results.addresses:
            raise QenError(ERR_NO_MATCH, "no_match", "nothing matches %s" % line)
        return results.as_dict()

    _SEARCH_KEYS = {
        "organisation": "Org", "property": "Building", "dependent_street": "DepStreet", "street": "Street",
        "double_dependent_locality": "DblDepLoc", "locality": "DepLoc", "town": "Town", "county": "County",
        "postcode_from": "PcFrom", "postcode_to": "PcTo", "std_code": "STDCode", "just_built": "JustBuilt",
    }

    def search(self, limit=None, **fields):
        """Addresses matching field criteria: organisation, property, street,
        dependent_street, locality, double_dependent_locality, town, county,
        postcode_from, postcode_to, std_code, just_built."""
        unknown = sorted(set(fields) - set(self._SEARCH_KEYS))
        if unknown:
            raise TypeError("unknown search fields: %s" % ", ".join(unknown))
        criteria = {k: _normalise_spaces(str(v)) for k, v in fields.items() if v is not None and str(v).strip()}
        if not criteria:
            raise TypeError("give at least one search field")
        rec = _Record(_records.SEARCH, _records.SEARCH_SIZE)
        for key, value in criteria.items():
            rec.set(self._SEARCH_KEYS[key], value)
        return self._search(rec, _SEARCH_FIELDS, _Results("search", _query(None, "fields", criteria=criteria), limit))

    def nearest(self, lat, lon, radius=1000, limit=None):
        """Addresses within radius metres of a latitude and longitude, nearest
        first, each with its distance in metres."""
        lat, lon, radius = float(lat), float(lon), float(radius)
        if not (49 <= lat <= 61 and -9 <= lon <= 3):
            raise ValueError("latitude and longitude out of the United Kingdom")
        if not 0 < radius <= 100000:
            raise ValueError("radius out of range")
        east, north = (int(round(v)) for v in _geo.to_grid(lat, lon))
        rec = _Record(_records.SEARCH, _records.SEARCH_SIZE)
        # The search takes its centre in ten-metre units and its radius in
        # hundreds of metres; the exact distance is checked afterwards.
        rec.set("GridE", "%d" % round(east / 10))
        rec.set("GridN", "%d" % round(north / 10))
        rec.set("Distance", "%d" % math.ceil(radius / 100))
        centre = {"grid_e": east, "grid_n": north, "latitude": lat, "longitude": lon,
                  "radius_m": radius}

        def distance_of(loc):
            e = _metres(loc.get("GridE"), loc.get("GridE6thDigit"))
            n = _metres(loc.get("GridN"), loc.get("GridN6thDigit"))
            if e is None or n is None:
                return None
            return float(round(math.hypot(e - east, n - north)))

        results = _Results("search", _query(None, "radius", centre=centre))
        self._search(rec, _SEARCH_FIELDS, results, distance_of, radius, nearest=True)
        if limit is not None and len(results.addresses) > limit:
            results.addresses, results.limited = results.addresses[:limit], True
        return self._as_nearest(results)

    def _search(self, rec, search_type, results, distance_of=None, radius=None, nearest=False):
        rc = self._lib.qen_initiate_search(self._engine(), rec.buf, search_type)
        if rc == ERR_INVALID_POSTCODE:
            raise QenError(rc, "invalid_postcode", "a postcode of the criteria is not valid")
        self._check(rc, "no_match", "nothing matches the criteria")
        self._walk(results, distance_of, radius)
        if not results.addresses:
            raise QenError(ERR_NO_MATCH, "no_match", "nothing matches the criteria")
        return results if nearest else results.as_dict()

    @staticmethod
    def _as_nearest(results):
        results.addresses.sort(key=lambda a: a["distance_m"])
        d = results.as_dict()
        # Locations in the order of the addresses, nearest first.
        by_key = {(l["postcode"], l["location_record"]): l for l in d["locations"]}
        d["locations"] = []
        for a in results.addresses:
            location = by_key.pop((a["postcode"], a["location_record"]), None)
            if location is not None:
                d["locations"].append(location)
        counts = {}
        for a in results.addresses:
            counts.setdefault(a["postcode"], [0, a["distance_m"]])[0] += 1
        d["postcodes"] = [{"postcode": p, "address_count": c, "distance_m": dist}
                          for p, (c, dist) in sorted(counts.items(), key=lambda kv: kv[1][1])]
        d["location_count"], d["postcode_count"] = len(d["locations"]), len(d["postcodes"])
        return d
