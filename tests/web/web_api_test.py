"""The web page's JSON API: the table of requests and answers, hostile ones
included (another site's requests, tricks in ids, bodies too large, wrong
methods), then jobs end to end: pages against isisscan's own scan, order and
delete, ZIP and single-page files, cancel, a scanner shared with eSCL
clients, and jobs that expire."""
import io
import json
import subprocess
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

from PIL import Image

from web_support import FEEDER, FLATBED, SLOW, Server, call, direct_scan, finished_job, scratch

SAME = {"Origin": None}  # placeholder: the server's own origin, filled in per server
A5 = {"x": 0, "y": 0, "width": 1748, "height": 2480}


def pixels(data):
    return Image.open(io.BytesIO(data)).convert("RGB").tobytes()


class Table(unittest.TestCase):
    """Each row: method, path, headers, body, the status wanted, and what the
    answer must also show. J is a finished job of one flatbed page."""

    @classmethod
    def setUpClass(cls):
        cls.folder = scratch("web-table")
        cls.server = Server(cls.folder, [FEEDER, FLATBED])
        cls.origin = "http://127.0.0.1:%d" % cls.server.port
        cls.job = finished_job(cls.server, 1, {"mode": "grey", "resolution": 75})["id"]

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        assert status == 0, "isisescl ended with %s: %s" % (status, cls.server.log())

    def rows(self):
        j = self.job
        own = {"Origin": self.origin, "Sec-Fetch-Site": "same-origin"}
        json_type = {"Content-Type": "application/json"}
        good = {"mode": "colour", "resolution": 150, "area": A5}
        return [
            # The page and its files.
            ("GET", "/", {}, None, 200, "text/html"),
            ("GET", "/app.js", {}, None, 200, "text/javascript"),
            ("GET", "/app.css", {}, None, 200, "text/css"),
            ("POST", "/", own, None, 405, None),
            ("GET", "/index.html", {}, None, 404, None),
            ("GET", "/../etc/passwd", {}, None, 404, None),
            ("GET", "/app.js/../../etc/passwd", {}, None, 404, None),
            ("GET", "/eSCL/ScannerCapabilities", {}, None, 200, "text/xml"),
            # Scanners and their settings.
            ("GET", "/api/scanners", {}, None, 200, "scanners"),
            ("GET", "/api/scanners/1", {}, None, 200, "resolutions"),
            ("GET", "/api/scanners/2", {}, None, 404, None),
            ("GET", "/api/scanners/01", {}, None, 404, None),
            ("GET", "/api/scanners/-1", {}, None, 404, None),
            ("GET", "/api/scanners/99999999999999999999", {}, None, 404, None),
            ("GET", "/api/scanners/1/", {}, None, 404, None),
            ("GET", "/api", {}, None, 404, None),
            ("GET", "/api/nothing", {}, None, 404, None),
            ("POST", "/api/scanners", own, None, 405, None),
            ("GET", "/api/scanners/1/jobs", {}, None, 405, None),
            ("DELETE", "/api/scanners/1", own, None, 405, None),
            ("PUT", "/api/scanners/1/jobs", own, b"{}", 405, None),
            ("PATCH", "/api/jobs/" + j, own, b"{}", 405, None),
            ("OPTIONS", "/api/scanners/1/jobs", {"Origin": "http://evil.example"}, None, 405, None),
            # Another site cannot start a scan, whatever it sends.
            ("POST", "/api/scanners/1/jobs", {"Origin": "http://evil.example"}, good, 403, None),
            ("POST", "/api/scanners/1/jobs", {"Origin": "null"}, good, 403, None),
            ("POST", "/api/scanners/1/jobs", {"Sec-Fetch-Site": "cross-site"}, good, 403, None),
            ("POST", "/api/scanners/1/jobs", {"Sec-Fetch-Site": "same-site"}, good, 403, None),
            ("POST", "/api/scanners/1/jobs",
             {"Origin": self.origin + ".evil.example"}, good, 403, None),
            ("POST", "/api/scanners/1/preview", {"Origin": "http://evil.example"}, None, 403, None),
            ("POST", "/api/scanners/1/jobs", {"Content-Type": "text/plain"}, b"{}", 415, None),
            ("POST", "/api/scanners/1/jobs",
             {"Content-Type": "application/x-www-form-urlencoded"}, b"mode=colour", 415, None),
            # A Host that is not this server's (a name pointed here by another site).
            ("GET", "/api/jobs/" + j, {"Host": "evil.example"}, None, 403, None),
            ("GET", "/", {"Host": "evil.example:80"}, None, 403, None),
            ("GET", "/api/scanners", {"Host": "localhost"}, None, 200, "scanners"),
            # Settings outside what the scanner offers.
            ("POST", "/api/scanners/1/jobs", json_type, b"{not json", 400, None),
            ("POST", "/api/scanners/1/jobs", json_type, b"[1, 2]", 400, None),
            ("POST", "/api/scanners/1/jobs", {}, {"mode": "sepia"}, 400, None),
            ("POST", "/api/scanners/1/jobs", {}, {"resolution": 123}, 400, None),
            ("POST", "/api/scanners/1/jobs", {}, {"resolution": "150"}, 400, None),
            ("POST", "/api/scanners/1/jobs", {}, {"resolution": 1.5e300}, 400, None),
            ("POST", "/api/scanners/1/jobs", {},
             {"area": {"x": 2000, "y": 0, "width": 1748, "height": 2480}}, 400, None),
            ("POST", "/api/scanners/1/jobs", {},
             {"area": {"x": -1, "y": 0, "width": 100, "height": 100}}, 400, None),
            ("POST", "/api/scanners/1/jobs", {}, {"area": {"x": 0, "y": 0}}, 400, None),
            ("POST", "/api/scanners/1/jobs", {}, {"pages": -3}, 400, None),
            ("POST", "/api/scanners/1/jobs", json_type, b"[" * 60000, 400, None),
            ("POST", "/api/scanners/1/jobs", json_type,
             b'{"mode": "' + b"x" * 70000 + b'"}', 413, None),
            ("POST", "/api/scanners/0/preview", own, None, 409, "flatbed"),
            # A job's own answers.
            ("GET", "/api/jobs/" + j, {}, None, 200, "pages"),
            ("GET", "/api/jobs/" + j + "/pages/1", {}, None, 200, "image/png"),
            ("GET", "/api/jobs/" + j + "/pages/1?format=jpeg", {}, None, 200, "image/jpeg"),
            ("GET", "/api/jobs/" + j + "/pages/1?format=tiff", {}, None, 200, "image/tiff"),
            ("GET", "/api/jobs/" + j + "/pages/1?format=pdf", {}, None, 200, "application/pdf"),
            ("GET", "/api/jobs/" + j + "/pages/1?format=../../x", {}, None, 400, None),
            ("GET", "/api/jobs/" + j + "/pages/1/thumbnail", {}, None, 200, "image/jpeg"),
            ("GET", "/api/jobs/" + j + "/download", {}, None, 200, "application/pdf"),
            ("GET", "/api/jobs/" + j + "/download?format=png", {}, None, 200, "application/zip"),
            ("GET", "/api/jobs/" + j + "/download?format=exe", {}, None, 400, None),
            ("POST", "/api/jobs/" + j + "/download", own, None, 405, None),
            # Ids are ids, never paths or another job's.
            ("GET", "/api/jobs/" + j.upper(), {}, None, 404, None),
            ("GET", "/api/jobs/" + j[:-1], {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "0", {}, None, 404, None),
            ("GET", "/api/jobs/" + "0" * 32, {}, None, 404, None),
            ("GET", "/api/jobs/../../../etc/passwd", {}, None, 404, None),
            ("GET", "/api/jobs/%2e%2e%2f%2e%2e%2fetc%2fpasswd", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/../../" + j, {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/%2e%2e", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/0", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/01", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/2", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/-1", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/99999999999", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/1/thumbnail/x", {}, None, 404, None),
            ("GET", "/api/jobs/" + j + "/pages/1/file", {}, None, 404, None),
            ("GET", "/api/jobs/%00" + j, {}, None, 404, None),
            # Changes: only the server's own page may make them.
            ("DELETE", "/api/jobs/" + j + "/pages/1", {"Origin": "http://evil.example"},
             None, 403, None),
            ("DELETE", "/api/jobs/" + j, {"Sec-Fetch-Site": "cross-site"}, None, 403, None),
            ("POST", "/api/jobs/" + j + "/cancel", {"Origin": "http://evil.example"},
             None, 403, None),
            ("POST", "/api/jobs/" + j + "/order", {}, {"pages": [1, 1]}, 400, None),
            ("POST", "/api/jobs/" + j + "/order", {}, {"pages": [2]}, 400, None),
            ("POST", "/api/jobs/" + j + "/order", {}, {"pages": []}, 400, None),
            ("POST", "/api/jobs/" + j + "/order", {}, {"pages": "1"}, 400, None),
            ("POST", "/api/jobs/" + j + "/order", {}, {"pages": [1]}, 200, "pages"),
            ("GET", "/api/jobs/" + j + "/order", {}, None, 405, None),
            # The job is still whole after all of that.
            ("GET", "/api/jobs/" + j, {}, None, 200, '"number":1'),
        ]

    def test_requests_and_answers(self):
        for method, path, headers, body, want, shows in self.rows():
            with self.subTest(method=method, path=path[:80], headers=headers):
                status, answer_headers, answer = call(self.server, method, path, body, headers)
                self.assertEqual(status, want, answer if isinstance(answer, dict) else "")
                text = json.dumps(answer) if isinstance(answer, dict) else ""
                if isinstance(answer, dict) and status >= 400:
                    self.assertIn("error", answer)
                if shows is not None:
                    self.assertTrue(shows in answer_headers.get("Content-Type", "") or
                                    shows in text.replace(" ", ""), (shows, text[:200]))
                if status == 200 and path.startswith("/api/"):
                    self.assertIn("no-store", answer_headers.get("Cache-Control", ""))
                self.assertEqual(answer_headers.get("X-Content-Type-Options", "nosniff"),
                                 "nosniff")

    def test_page_policy(self):
        status, headers, _ = call(self.server, "GET", "/")
        self.assertEqual(status, 200)
        policy = headers["Content-Security-Policy"]
        for part in ["default-src 'self'", "frame-ancestors 'none'", "form-action 'none'"]:
            self.assertIn(part, policy)
        self.assertEqual(headers["X-Frame-Options"], "DENY")
        self.assertNotIn("Access-Control-Allow-Origin", headers)

    def test_scanner_job_ids_are_no_web_job_ids(self):
        # The eSCL status lists the scanner's own job ids to every client:
        # they open nothing here.
        status, _, body = self.server.request("GET", "/eSCL/2/ScannerStatus")
        self.assertEqual(status, 200)
        ids = [e.text for e in ET.fromstring(body).iter("{http://www.pwg.org/schemas/2010/12/sm}JobUuid")]
        uris = [e.text for e in ET.fromstring(body).iter("{http://www.pwg.org/schemas/2010/12/sm}JobUri")]
        found = [u.rsplit("/", 1)[-1] for u in uris] + ids
        self.assertTrue(found)
        for scanner_job in found:
            self.assertNotEqual(scanner_job, self.job)
            status, _, _ = call(self.server, "GET", "/api/jobs/" + scanner_job)
            self.assertEqual(status, 404)


class Jobs(unittest.TestCase):
    def test_batch_pages_order_delete_and_files(self):
        folder = scratch("web-batch")
        with Server(folder, [FEEDER]) as server:
            job = finished_job(server, 0, {"mode": "colour", "resolution": 150, "area": A5})
            self.assertEqual(job["state"], "done")
            self.assertEqual([p["number"] for p in job["pages"]], [1, 2, 3])
            self.assertEqual({(p["width"], p["height"]) for p in job["pages"]}, {(874, 1240)})
            # The pages are isisscan's own scan of the same sheets, exactly.
            direct = [open(p, "rb").read() for p in direct_scan(folder, FEEDER, 150, "color", 874, 1240)]
            self.assertEqual(len(direct), 3)
            path = "/api/jobs/" + job["id"]
            for number in (1, 2, 3):
                status, _, page = call(server, "GET", "%s/pages/%d" % (path, number))
                self.assertEqual(status, 200)
                self.assertEqual(pixels(page), pixels(direct[number - 1]), number)
                status, _, thumb = call(server, "GET", "%s/pages/%d/thumbnail" % (path, number))
                self.assertEqual(status, 200)
                self.assertLessEqual(max(Image.open(io.BytesIO(thumb)).size), 240)
            # Order 3, 1, 2; then page 1 goes.
            status, _, job = call(server, "POST", path + "/order", {"pages": [3, 1, 2]})
            self.assertEqual(status, 200)
            self.assertEqual([p["number"] for p in job["pages"]], [3, 1, 2])
            status, _, job = call(server, "DELETE", path + "/pages/1")
            self.assertEqual(status, 200)
            self.assertEqual([p["number"] for p in job["pages"]], [3, 2])
            status, _, _ = call(server, "DELETE", path + "/pages/1")
            self.assertEqual(status, 404)
            # The ZIPs hold the pages in that order, each format read back.
            for fmt, extension in [("png", "png"), ("jpeg", "jpg"), ("tiff", "tif")]:
                status, headers, data = call(server, "GET", path + "/download?format=" + fmt)
                self.assertEqual(status, 200)
                self.assertIn("attachment", headers["Content-Disposition"])
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    self.assertIsNone(archive.testzip())
                    names = archive.namelist()
                    self.assertEqual([n.rsplit(".", 1)[1] for n in names], [extension] * 2)
                    for name, want in zip(names, (direct[2], direct[1])):
                        got = Image.open(io.BytesIO(archive.read(name))).convert("RGB")
                        self.assertEqual(got.size, (874, 1240))
                        if fmt != "jpeg":
                            self.assertEqual(got.tobytes(), pixels(want), name)
            status, _, pdf = call(server, "GET", path + "/download")
            self.assertEqual(status, 200)
            out = subprocess.run(["pdfinfo", "-"], input=pdf, capture_output=True, check=True)
            self.assertIn(b"Pages:           2", out.stdout)
            # Removed: its pages are gone with it.
            status, _, _ = call(server, "DELETE", path)
            self.assertEqual(status, 200)
            for sub in ("", "/pages/3", "/download"):
                self.assertEqual(call(server, "GET", path + sub)[0], 404)

    def test_bilevel_pages_stay_bilevel(self):
        with Server(scratch("web-bw"), [FLATBED]) as server:
            job = finished_job(server, 0, {"mode": "bw", "resolution": 150})
            path = "/api/jobs/%s/pages/1" % job["id"]
            status, _, tiff = call(server, "GET", path + "?format=tiff")
            self.assertEqual(status, 200)
            image = Image.open(io.BytesIO(tiff))
            self.assertEqual(image.mode, "1")
            self.assertEqual(image.info.get("compression"), "group4")
            png = Image.open(io.BytesIO(call(server, "GET", path)[2]))
            self.assertEqual(image.convert("L").tobytes(), png.convert("L").tobytes())

    def test_page_limit_and_preview(self):
        with Server(scratch("web-limit"), [FEEDER, FLATBED]) as server:
            job = finished_job(server, 0, {"pages": 2})
            self.assertEqual((job["state"], job["scanned"]), ("done", 2))
            status, headers, preview = call(server, "POST", "/api/scanners/1/preview", {"mode": "grey"})
            self.assertEqual(status, 200)
            self.assertEqual(headers["Content-Type"], "image/jpeg")
            image = Image.open(io.BytesIO(preview))
            # The whole area at the scanner's lowest resolution, 75 dpi (its
            # widest page there is 637 pixels).
            self.assertEqual((image.size, image.mode), ((637, 825), "L"))
            status, _, scanner = call(server, "GET", "/api/scanners/1")
            self.assertFalse(scanner["busy"])

    def test_cancel_and_a_scanner_shared_with_escl(self):
        with Server(scratch("web-cancel"), [SLOW]) as server:
            status, _, job = call(server, "POST", "/api/scanners/0/jobs", {})
            self.assertEqual(status, 201)
            # One job at a time, for eSCL clients and the page alike.
            status, _, _ = server.request(
                "POST", "/eSCL/ScanJobs", b"<?xml version='1.0'?><scan:ScanSettings "
                b"xmlns:scan='http://schemas.hp.com/imaging/escl/2011/05/03'/>")
            self.assertEqual(status, 503)
            status, _, again = call(server, "POST", "/api/scanners/0/jobs", {})
            self.assertEqual(status, 503, again)
            status, _, job = call(server, "POST", "/api/jobs/%s/cancel" % job["id"])
            self.assertEqual(status, 200)
            deadline = time.time() + 60
            while job["state"] == "scanning" and time.time() < deadline:
                time.sleep(0.1)
                job = call(server, "GET", "/api/jobs/" + job["id"])[2]
            self.assertEqual(job["state"], "cancelled")
            self.assertLess(job["scanned"], 3)
            # The scanner is free again.
            deadline = time.time() + 30
            while call(server, "GET", "/api/scanners/0")[2]["busy"] and time.time() < deadline:
                time.sleep(0.1)
            self.assertFalse(call(server, "GET", "/api/scanners/0")[2]["busy"])

    def test_jobs_expire(self):
        with Server(scratch("web-expire"), [FLATBED], "--web-job-lifetime", "1") as server:
            job = finished_job(server, 0, {"resolution": 75})
            path = "/api/jobs/" + job["id"]
            self.assertEqual(call(server, "GET", path + "/pages/1")[0], 200)
            time.sleep(2.5)
            for sub in ("", "/pages/1", "/download"):
                self.assertEqual(call(server, "GET", path + sub)[0], 404, sub)


if __name__ == "__main__":
    unittest.main()
