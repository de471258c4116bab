"""A build backend for the qen package that needs nothing but the standard
library: it writes the wheel (and the source archive) itself.

With QEN_LIBRARY naming a built libqen.so at install time, a copy of the
library goes into the package, so that `import qen` finds it afterwards
without the variable; the wheel is then tagged for this platform."""

import base64
import hashlib
import io
import os
import sysconfig
import tarfile
import zipfile

NAME = "qen"
VERSION = "0.1"
_HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)


def _package_files():
    package = os.path.join(_HERE, NAME)
    for name in sorted(os.listdir(package)):
        if name.endswith(".py"):
            with open(os.path.join(package, name), "rb") as f:
                yield "%s/%s" % (NAME, name), f.read()
    library = os.environ.get("QEN_LIBRARY")
    if library and os.path.isfile(library):
        with open(library, "rb") as f:
            yield "%s/libqen.so" % NAME, f.read()


def _metadata():
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
            "Summary: Offline UK address and postcode lookups over libqen.so\n"
            "Requires-Python: >=3.8\n" % (NAME, VERSION)).encode()


def _tag(files):
    if any(path.endswith(".so") for path, _ in files):
        return "py3-none-" + sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "py3-none-any"


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files = list(_package_files())
    tag = _tag(files)
    wheel_text = ("Wheel-Version: 1.0\nGenerator: qen_build\nRoot-Is-Purelib: %s\nTag: %s\n"
                  % ("true" if tag.endswith("any") else "false", tag)).encode()
    files += [(_DIST_INFO + "/METADATA", _metadata()), (_DIST_INFO + "/WHEEL", wheel_text)]
    record = "\n".join([_record_line(p, d) for p, d in files] + [_DIST_INFO + "/RECORD,,", ""]).encode()
    files.append((_DIST_INFO + "/RECORD", record))
    filename = "%s-%s-%s.whl" % (NAME, VERSION, tag)
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as whl:
        for path, data in files:
            whl.writestr(path, data)
    return filename


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    filename = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz") as tar:
        for rel in ["pyproject.toml", "README.md", "build_backend/qen_build.py"] + [
                "%s/%s" % (NAME, n) for n in sorted(os.listdir(os.path.join(_HERE, NAME))) if n.endswith(".py")]:
            path = os.path.join(_HERE, rel)
            if os.path.exists(path):
                tar.add(path, arcname="%s/%s" % (base, rel))
        info = tarfile.TarInfo("%s/PKG-INFO" % base)
        data = _metadata()
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    return filename
