"""qen serve on the sample data: every route of docs/openapi.yaml answers as
documented, in the JSON schema; bad requests get the error object; SIGTERM
stops it cleanly; the access log has a line per request."""

import json
import os
import urllib.error
import urllib.parse
import urllib.request

import jsonschema
import pytest
import yaml

from conftest import REPO


def load(name):
    with open(os.path.join(REPO, "docs", name)) as f:
        return yaml.safe_load(f) if name.endswith(".yaml") else json.load(f)


SCHEMA = load("qen.schema.json")
OPENAPI = load("openapi.yaml")


def call(server, path, body=None, method=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(server.url + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"} if data else {})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, r.headers.get("Content-Type"), json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type"), json.loads(e.read())


def validate(doc, ref):
    """doc against a schema reference of openapi.yaml ("qen.schema.json#/$defs/x")."""
    name = ref.split("#/$defs/")[1]
    jsonschema.Draft202012Validator({"$ref": "#/$defs/" + name, "$defs": SCHEMA["$defs"]}).validate(doc)


def response_ref(operation, status):
    resp = operation["responses"][str(status)]
    if "$ref" in resp:
        resp = OPENAPI["components"]["responses"][resp["$ref"].rsplit("/", 1)[1]]
    return resp["content"]["application/json"]["schema"]["$ref"]


# One request per documented operation, on the sample data.
EXAMPLES = {
    ("get", "/health"): ["/health"],
    ("get", "/v1/release"): ["/v1/release"],
    ("get", "/v1/postcodes/{postcode}"): ["/v1/postcodes/B1%207GD", "/v1/postcodes/b17gd?filter=3",
                                          "/v1/postcodes/AB10%202ZZ", "/v1/postcodes/B1%207"],
    ("post", "/v1/postcodes"): [("/v1/postcodes", ["B1 7GD", "nonsense", "AB10 2DA"])],
    ("get", "/v1/udprn/{udprn}"): ["/v1/udprn/10000208"],
    ("get", "/v1/find"): ["/v1/find?q=1+Grove+Way+Birmingham", "/v1/find?q=grove+way&limit=3&offset=2"],
    ("get", "/v1/search"): ["/v1/search?street=grove+way&town=birmingham&limit=5&offset=5"],
    ("get", "/v1/autocomplete"): ["/v1/autocomplete?q=grove+w", "/v1/autocomplete?q=zzzz"],
    ("get", "/v1/nearest"): ["/v1/nearest?lat=52.4961&lon=-1.8747&radius=1500",
                             "/v1/nearest?easting=408392&northing=287827&radius=300&limit=5"],
    ("get", "/v1/outcodes/{outcode}"): ["/v1/outcodes/B1", "/v1/outcodes/b1?limit=5&offset=5"],
    ("get", "/v1/grid/{postcode}"): ["/v1/grid/B1%207GD"],
}


def test_every_documented_route_has_an_example():
    documented = {(m, p) for p, ops in OPENAPI["paths"].items() for m in ops}
    assert documented == set(EXAMPLES)


@pytest.mark.parametrize("operation", sorted(EXAMPLES), ids=lambda o: "%s %s" % o)
def test_documented_routes_answer_in_the_schema(server, operation):
    method, path = operation
    for example in EXAMPLES[operation]:
        target, body = example if isinstance(example, tuple) else (example, None)
        status, ctype, doc = call(server, target, body)
        assert status == 200, (target, doc)
        assert ctype == "application/json"
        validate(doc, response_ref(OPENAPI["paths"][path][method], 200))


def test_answers_on_the_sample(server):
    _, _, r = call(server, "/v1/postcodes/B1%207GD?filter=3")
    assert r["addresses"][0]["text"] == "Flat 3, St Georges Court, Grove Way, Westfield, Birmingham B1 7GD"
    _, _, r = call(server, "/v1/postcodes/AB10%202ZZ")
    assert r["replaced"] == {"from": "AB10 2ZZ", "to": "AB10 2DA"}
    _, _, r = call(server, "/v1/postcodes", ["B1 7GD", "nonsense", "AB10 2DA"])
    assert [x.get("error", {}).get("name") for x in r["results"]] == [None, "invalid_postcode", None]
    assert r["results"][2]["query"]["postcode"] == "AB10 2DA"
    _, _, r = call(server, "/v1/autocomplete?q=grove+w")
    assert 0 < r["address_count"] <= 10
    assert all("Grove Way" in a["text"] for a in r["addresses"])
    _, _, r = call(server, "/v1/nearest?easting=408392&northing=287827&radius=300&limit=5")
    distances = [p["distance_m"] for p in r["postcodes"]]
    assert distances == sorted(distances) and distances[0] == 0
    _, _, r = call(server, "/v1/search?street=grove+way&town=birmingham&limit=5&offset=5")
    assert r["page"] == {"offset": 5, "limit": 5, "more": True}
    _, _, whole = call(server, "/v1/search?street=grove+way&town=birmingham&limit=10")
    assert [a["udprn"] for a in r["addresses"]] == [a["udprn"] for a in whole["addresses"][5:10]]
    _, _, r = call(server, "/v1/outcodes/B1")
    assert r["postcode_count"] > 10 and all(p["postcode"].startswith("B1 ") for p in r["postcodes"])
    _, _, page = call(server, "/v1/outcodes/B1?limit=5&offset=5")
    assert page["postcodes"] == r["postcodes"][5:10] and page["page"]["more"]


@pytest.mark.parametrize("target, status, name", [
    ("/v1/postcodes/NOT%20A%20CODE", 400, "invalid_postcode"),
    ("/v1/postcodes/B1%207ZQ", 404, "unknown_postcode"),
    ("/v1/postcodes/B1%207GD?filter=zebra", 404, "filter_no_match"),
    ("/v1/udprn/99999999", 404, "unknown_udprn"),
    ("/v1/udprn/x1", 400, "invalid_udprn"),
    ("/v1/find?q=zzqx+qqzv", 404, "no_match"),
    ("/v1/find?q=x&limit=1000", 400, "bad_parameter"),
    ("/v1/nearest?lat=52.5&lon=200", 400, "bad_parameter"),
    ("/v1/search?colour=red", 400, "unknown_parameter"),
    ("/v1/grid/NOPE", 400, "invalid_postcode"),
    ("/nowhere", 404, "not_found"),
])
def test_bad_requests_get_the_error_object(server, target, status, name):
    got, ctype, doc = call(server, target)
    assert (got, doc["error"]["name"]) == (status, name), doc
    assert ctype == "application/json"
    validate(doc, "qen.schema.json#/$defs/error_output")


def test_malformed_and_oversize_bodies(server):
    req = urllib.request.Request(server.url + "/v1/postcodes", data=b"[\"B1 7GD\"", method="POST")
    with pytest.raises(urllib.error.HTTPError) as e:
        urllib.request.urlopen(req, timeout=30)
    assert e.value.code == 400 and json.loads(e.value.read())["error"]["name"] == "malformed_json"
    status, _, doc = call(server, "/v1/postcodes", ["B1 7GD"] * 101)
    assert (status, doc["error"]["name"]) == (400, "too_many")
    req = urllib.request.Request(server.url + "/v1/postcodes", data=b"[" + b" " * 70000 + b"]", method="POST")
    with pytest.raises(urllib.error.HTTPError) as e:
        urllib.request.urlopen(req, timeout=30)
    assert e.value.code == 413
    validate(json.loads(e.value.read()), "qen.schema.json#/$defs/error_output")
    assert call(server, "/health")[0] == 200


def test_nothing_near_is_an_empty_list(server):
    status, _, doc = call(server, "/v1/nearest?easting=1000&northing=1000&radius=100")
    assert status == 200 and doc["address_count"] == 0 and doc["page"]["more"] is False
    validate(doc, "qen.schema.json#/$defs/results_output")


def test_sigterm_stops_cleanly_with_an_access_log_line_per_request(start_server, tmp_path):
    log = tmp_path / "access.log"
    s = start_server("--access-log", str(log))
    for target in ("/health", "/v1/postcodes/B1%207GD", "/nowhere"):
        call(s, target)
    status, rest = s.stop()
    assert status == 0, rest
    assert "stopped" in rest
    lines = log.read_text().splitlines()
    assert len(lines) == 3
    assert '"GET /v1/postcodes/B1%207GD" 200 ' in lines[1] and lines[1].endswith("ms")
    assert '"GET /nowhere" 404 ' in lines[2]


def test_a_missing_data_folder_is_named(tmp_path):
    import subprocess
    r = subprocess.run([os.environ["QEN_CLI"], "serve", "--data", str(tmp_path / "none"), "--port", "0"],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 1
    assert str(tmp_path / "none") in r.stderr
