"""Loading libqen.so and declaring the functions the package calls."""

import ctypes
import ctypes.util
import os

_ENV = "QEN_LIBRARY"


def _candidates(path):
    if path:
        yield path
        return
    if os.environ.get(_ENV):
        yield os.environ[_ENV]
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, "libqen.so")
    found = ctypes.util.find_library("qen")
    if found:
        yield found


def load(path=None):
    """The library at path, else $QEN_LIBRARY, else a copy installed with the
    package, else libqen.so on the system's library path."""
    errors = []
    for candidate in _candidates(path):
        if not (os.path.isabs(candidate) and not os.path.exists(candidate)):
            try:
                return _declare(ctypes.CDLL(candidate))
            except OSError as e:
                errors.append("%s: %s" % (candidate, e))
        else:
            errors.append("%s: no such file" % candidate)
    raise OSError("libqen.so not found (set %s to its path): %s" % (_ENV, "; ".join(errors) or "nowhere to look"))


def _declare(lib):
    c_char_p, c_int32, c_void_p, ptr = ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p
    lib.qen_open.argtypes = [c_char_p, ctypes.POINTER(c_int32)]
    lib.qen_open.restype = c_void_p
    lib.qen_close.argtypes = [c_void_p]
    lib.qen_close.restype = None
    for name, args in (
        ("qen_get_postcode", [c_void_p, ptr, c_int32]),
        ("qen_get_address", [c_void_p, ptr, c_int32]),
        ("qen_initiate_search", [c_void_p, ptr, c_int32]),
        ("qen_get_match", [c_void_p, ptr, c_int32]),
        ("qen_lookup_udprn", [c_void_p, ptr, ptr, c_char_p]),
        ("qen_lookup_grid1m", [c_void_p, ptr]),
        ("qen_get_change", [c_void_p, c_char_p, ptr]),
        ("qen_format_address", [ptr, ptr, ptr, ptr, ptr, ptr, c_int32]),
        ("qen_filter_match", [ptr, ptr, c_char_p, c_int32]),
    ):
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = c_int32
    return lib
