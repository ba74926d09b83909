"""The web page's tests: isisescl started as the eSCL tests start it
(escl_support), with this folder's scanner profiles, and requests to its
JSON API."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "escl"))
import escl_support  # noqa: E402
from escl_support import Server, direct_scan, scratch  # noqa: E402,F401

escl_support.PROFILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "profiles")

FEEDER = "Web Colour Feeder"  # 3 sheets
FLATBED = "Web Flatbed"
SLOW = "Web Slow Feeder"


def call(server, method, path, body=None, headers=None):
    """(status, headers, decoded JSON or the raw bytes) of one API request;
    a dict body is sent as JSON."""
    headers = dict(headers or {})
    if isinstance(body, (dict, list)):
        body = json.dumps(body).encode()
        headers.setdefault("Content-Type", "application/json")
    status, answer_headers, raw = server.request(method, path, body, headers)
    if answer_headers.get("Content-Type", "").startswith("application/json"):
        return status, answer_headers, json.loads(raw)
    return status, answer_headers, raw


def finished_job(server, scanner, settings, timeout=120):
    """A job started on scanner with settings, once it has ended."""
    status, _, job = call(server, "POST", "/api/scanners/%d/jobs" % scanner, settings)
    assert status == 201, (status, job)
    deadline = time.time() + timeout
    while job["state"] == "scanning":
        assert time.time() < deadline, "the job did not end"
        time.sleep(0.1)
        status, _, job = call(server, "GET", "/api/jobs/" + job["id"])
        assert status == 200, status
    return job
