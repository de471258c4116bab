"""The tests run on a data folder built from the bundled sample: QEN_DATA
names it and QEN_LIBRARY the libqen.so to load (test.sh sets both)."""

import json
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
REPO = os.path.dirname(os.path.dirname(HERE))


def _need(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail("%s is not set (test.sh sets it)" % name)
    return value


@pytest.fixture(scope="session")
def data_folder():
    return _need("QEN_DATA")


@pytest.fixture(scope="session")
def library():
    return _need("QEN_LIBRARY")


@pytest.fixture(scope="session")
def schema():
    with open(os.path.join(REPO, "docs", "qen.schema.json")) as f:
        return json.load(f)


@pytest.fixture()
def engine(data_folder, library):
    import qen
    with qen.Engine(data_folder, library=library) as e:
        yield e
