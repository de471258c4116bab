"""qen.Engine over the sample data: answers in the JSON schema, errors with
the engine's codes, closing."""

import math
import os
import subprocess
import sys
import threading

import jsonschema
import pytest

import qen


def validate(schema, doc, definition):
    jsonschema.Draft202012Validator(
        {"$ref": "#/$defs/" + definition, "$defs": schema["$defs"]}).validate(doc)


def test_lookup_lists_every_address_with_its_attributes(engine, schema):
    r = engine.lookup("  b1   7gd ")
    validate(schema, r, "results_output")
    assert r["command"] == "lookup"
    assert r["query"]["postcode"] == "B1 7GD"
    assert r["address_count"] == len(r["addresses"]) == 11
    first = r["addresses"][0]
    assert first["text"] == "1 Grove Way, Westfield, Birmingham B1 7GD"
    assert first["lines"] == ["1 Grove Way", "Westfield"]
    assert first["record_key"] == "B1 7GD1001"
    assert first["udprn"] == "10000198"
    location = r["locations"][0]
    assert (location["grid_e"], location["grid_n"]) == (408392, 287827)
    assert location["post_town"] == "Birmingham"
    assert r["postcodes"] == [{"postcode": "B1 7GD", "address_count": 11, "distance_m": None}]


def test_a_terminated_postcode_is_followed_to_its_replacement(engine, schema):
    r = engine.lookup("AB10 2ZZ")
    validate(schema, r, "results_output")
    assert r["replaced"] == {"from": "AB10 2ZZ", "to": "AB10 2DA"}
    assert r["addresses"][0]["postcode"] == "AB10 2DA"


@pytest.mark.parametrize("filter_text, expected", [
    ("3", "Flat 3, St Georges Court, Grove Way, Westfield, Birmingham B1 7GD"),
    ("atlas", "Atlas Primary School, Post Room, 9 Grove Way, Westfield, Birmingham B1 7GD"),
])
def test_lookup_with_a_filter(engine, schema, filter_text, expected):
    r = engine.lookup("B1 7GD", filter=filter_text)
    validate(schema, r, "results_output")
    assert r["query"]["kind"] == "postcode_filter"
    assert r["addresses"][0]["text"] == expected


@pytest.mark.parametrize("call, code, name", [
    (lambda e: e.lookup("NOT A CODE"), -1, "invalid_postcode"),
    (lambda e: e.lookup("B1 7ZQ"), -2, "unknown_postcode"),
    (lambda e: e.lookup("B1 7GD", filter="zebra crossing"), -2, "filter_no_match"),
    (lambda e: e.udprn(99999999), -2, "unknown_udprn"),
    (lambda e: e.udprn("12a"), -3, "invalid_record"),
    (lambda e: e.find("zzqx qqzv"), -2, "no_match"),
    (lambda e: e.grid("NOT A CODE"), -1, "invalid_postcode"),
])
def test_errors_carry_the_engine_code(engine, schema, call, code, name):
    with pytest.raises(qen.QenError) as err:
        call(engine)
    assert (err.value.code, err.value.name) == (code, name)
    validate(schema, {"command": "lookup", "error": err.value.as_dict()}, "error_output")


def test_udprn_grid_find_and_search(engine, schema):
    r = engine.udprn(10000208)
    validate(schema, r, "results_output")
    assert r["addresses"][0]["udprn"] == "10000208"
    g = engine.grid("B1 7GD")
    validate(schema, g, "grid_output")
    assert (g["grid_e"], g["grid_n"]) == (408392, 287827)
    f = engine.find("1 Grove Way, Birmingham")
    validate(schema, f, "results_output")
    assert f["addresses"][0]["text"] == "1 Grove Way, Westfield, Birmingham B1 7GD"
    s = engine.search(street="grove way", town="birmingham")
    validate(schema, s, "results_output")
    assert s["address_count"] > 0
    assert all(a["paf"]["street"] == "Grove Way" for a in s["addresses"])
    limited = engine.search(street="grove way", town="birmingham", limit=3)
    assert limited["address_count"] == 3 and limited["limited"]
    with pytest.raises(TypeError):
        engine.search(colour="red")


def test_nearest_comes_nearest_first_within_the_radius(engine, schema):
    r = engine.nearest(52.4961, -1.8747, radius=1500)
    validate(schema, r, "results_output")
    distances = [a["distance_m"] for a in r["addresses"]]
    assert distances and distances == sorted(distances)
    assert all(d <= 1500 for d in distances)
    assert [p["distance_m"] for p in r["postcodes"]] == sorted(p["distance_m"] for p in r["postcodes"])
    centre = r["query"]["centre"]
    for a in r["addresses"][:5]:
        loc = next(l for l in r["locations"] if l["postcode"] == a["postcode"])
        assert math.isclose(math.hypot(loc["grid_e"] - centre["grid_e"], loc["grid_n"] - centre["grid_n"]),
                            a["distance_m"], abs_tol=1.5)
    with pytest.raises(ValueError):
        engine.nearest(10.0, 0.0)


def test_engines_in_threads_give_the_same_answers(data_folder, library):
    with qen.Engine(data_folder, library=library) as e:
        expected = [e.lookup(pc)["addresses"] for pc in ("B1 7GD", "AB10 2DA")]
    failures = []

    def run():
        with qen.Engine(data_folder, library=library) as mine:
            for _ in range(20):
                got = [mine.lookup(pc)["addresses"] for pc in ("B1 7GD", "AB10 2DA")]
                if got != expected:
                    failures.append(got)

    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


def test_closing(data_folder, library):
    with qen.Engine(data_folder, library=library) as e:
        e.lookup("B1 7GD")
    with pytest.raises(qen.QenError) as err:
        e.lookup("B1 7GD")
    assert err.value.code == -4
    e.close()  # again: nothing happens


def test_a_missing_folder_is_named(tmp_path, library):
    with pytest.raises(qen.QenError) as err:
        qen.Engine(str(tmp_path / "nowhere"), library=library)
    assert (err.value.code, err.value.name) == (-4, "no_data_folder")
    with pytest.raises(qen.QenError) as err:
        qen.Engine(str(tmp_path), library=library)
    assert err.value.name == "data_files_missing"
    assert "qenmar.orv" in err.value.message


def test_installs_without_a_network_into_a_fresh_environment(tmp_path, data_folder, library):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", QEN_LIBRARY=library)
    package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run([python, "-m", "pip", "install", "-q", package], check=True, env=env, cwd=str(tmp_path))
    env.pop("QEN_LIBRARY")
    out = subprocess.run(
        [python, "-c", "import qen, sys; print(qen.Engine(sys.argv[1]).lookup('B1 7GD')['address_count'])",
         data_folder], check=True, env=env, cwd=str(tmp_path), capture_output=True, text=True)
    assert out.stdout.strip() == "11"


def test_the_readme_example_runs(tmp_path, data_folder, library, monkeypatch):
    import re
    readme = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "README.md")
    with open(readme) as f:
        example = [c for c in re.findall(r"```python\n(.*?)```", f.read(), re.S) if "postcodes.csv" in c][0]
    (tmp_path / "postcodes.csv").write_text("postcode,name\nB1 7GD,a\nZZ9 9ZZ,b\n")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("QEN_LIBRARY", library)
    exec(compile(example.replace("/data/qen", data_folder), "README.md", "exec"), {})
    out = (tmp_path / "postcodes_out.csv").read_text().splitlines()
    assert out[1].startswith("B1 7GD,ok,11,")
    assert out[2].startswith("ZZ9 9ZZ,unknown_postcode,0")


@pytest.mark.parametrize("call, args", [
    (lambda e: e.lookup("B1 7GD"), ["lookup", "B1 7GD"]),
    (lambda e: e.lookup("AB10 2DA"), ["lookup", "AB10 2DA"]),
    (lambda e: e.lookup("ab10 2zz"), ["lookup", "ab10 2zz"]),
    (lambda e: e.lookup("B1 7GD", filter="3"), ["lookup", "3, B1 7GD"]),
    (lambda e: e.udprn(10000208), ["udprn", "10000208"]),
    (lambda e: e.find("1 Grove Way, Birmingham"), ["find", "1 Grove Way, Birmingham"]),
    (lambda e: e.search(street="grove way", town="birmingham"),
     ["search", "--street", "grove way", "--town", "birmingham"]),
    (lambda e: e.grid("B1 7GD"), ["grid", "B1 7GD"]),
    (lambda e: e.nearest(52.4961, -1.8747, 1500), ["search", "--lat", "52.4961", "--lon", "-1.8747", "--metres", "1500"]),
], ids=["lookup", "lookup2", "replaced", "filter", "udprn", "find", "search", "grid", "nearest"])
def test_the_same_answer_as_the_command_line(engine, call, args):
    import json
    cli = os.path.join(os.path.dirname(os.environ["QEN_LIBRARY"]), "qen")
    out = subprocess.run([cli, *args, "--json", "--data", engine.folder],
                         capture_output=True, text=True, check=True).stdout
    assert call(engine) == json.loads(out)
