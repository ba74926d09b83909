"""isisescl's own answers: every status code, a whole job, cancel, a client
that goes away, two clients at once and hostile requests."""
import http.client
import io
import json
import os
import socket
import subprocess
import threading
import unittest

from PIL import Image, ImageChops

from escl_support import (DOOR_OPEN, FEEDER, FLATBED, JAMMED, PWG, SCAN, SLOW, Server,
                          direct_scan, scratch, settings_xml, status_of)


def job_path(headers):
    location = headers["Location"]
    assert location.startswith("http://127.0.0.1:"), location
    return location[location.index("/eSCL/"):]


def post_when_free(server, body):
    """POST ScanJobs again while the scanner is busy (503), up to a minute;
    the last answer's status."""
    for _ in range(600):
        status = server.request("POST", "/eSCL/ScanJobs", body=body)[0]
        if status != 503:
            return status
        threading.Event().wait(0.1)
    return status


def ended_job(server):
    """The last job's JobInfo once it is no longer Processing (a minute at most)."""
    for _ in range(600):
        info = status_of(server).find(SCAN + "Jobs/" + SCAN + "JobInfo")
        if info.find(PWG + "JobState").text != "Processing":
            return info
        threading.Event().wait(0.1)
    return info


def fetch_all(server, job):
    """The job's pages, NextDocument until 404."""
    pages = []
    while True:
        status, headers, body = server.request("GET", job + "/NextDocument")
        if status == 404:
            return pages
        assert status == 200, (status, body)
        pages.append((headers["Content-Type"], body))


class Capabilities(unittest.TestCase):
    def test_feeder_and_flatbed(self):
        with Server(scratch("caps"), [FEEDER, FLATBED]) as server:
            for index, (name, source) in enumerate(
                    [(FEEDER, "Adf/AdfSimplexInputCaps"), (FLATBED, "Platen/PlatenInputCaps")]):
                status, headers, body = server.request(
                    "GET", server.bases[index] + "ScannerCapabilities")
                self.assertEqual(status, 200)
                self.assertTrue(headers["Content-Type"].startswith("text/xml"))
                import xml.etree.ElementTree as ET
                caps = ET.fromstring(body)
                self.assertEqual(caps.find(PWG + "MakeAndModel").text, name)
                path = "/".join(SCAN + part for part in source.split("/"))
                input_caps = caps.find(path)
                self.assertIsNotNone(input_caps, source)
                # 1275 x 1650 pixels at 150 dpi: 8.5 x 11 inches.
                self.assertEqual(input_caps.find(SCAN + "MaxWidth").text, "2550")
                self.assertEqual(input_caps.find(SCAN + "MaxHeight").text, "3300")
                resolutions = [r.text for r in input_caps.iter(SCAN + "XResolution")]
                self.assertEqual(resolutions, ["75", "150", "300"])
                modes = [m.text for m in input_caps.iter(SCAN + "ColorMode")]
                self.assertEqual(modes, ["BlackAndWhite1", "Grayscale8", "RGB24"])
                formats = [f.text for f in input_caps.iter(PWG + "DocumentFormat")]
                for offered in ["image/jpeg", "image/png", "image/tiff", "application/pdf"]:
                    self.assertIn(offered, formats)


class StatusCodes(unittest.TestCase):
    """Requests that are refused, each with the code it must get, on a
    server whose scanner is idle; none of them starts a job."""

    CASES = [
        # (method, path, body, status)
        ("GET", "/favicon.ico", None, 404),  # "/" is the scan page (server/web)
        ("GET", "/eSCL", None, 404),
        ("GET", "/eSCL/../etc/passwd", None, 404),
        ("GET", "/eSCLScannerStatus", None, 404),
        ("GET", "/eSCL/NoSuchThing", None, 404),
        ("GET", "/eSCL/3/ScannerStatus", None, 404),
        ("GET", "/eSCL/1/ScannerStatus", None, 404),
        ("GET", "/eSCL/02/ScannerStatus", None, 404),
        ("POST", "/eSCL/ScannerStatus", b"", 405),
        ("PUT", "/eSCL/ScanJobs", settings_xml(), 405),
        ("GET", "/eSCL/ScanJobs", None, 405),
        ("GET", "/eSCL/ScanJobs/0123456789abcdef0123456789abcdef/NextDocument", None, 404),
        ("DELETE", "/eSCL/ScanJobs/0123456789abcdef0123456789abcdef", None, 404),
        ("GET", "/eSCL/ScanJobs/../../ScannerStatus/NextDocument", None, 404),
        ("GET", "/eSCL/ScanJobs/0123456789abcdef0123456789abcdef/Other", None, 404),
        ("POST", "/eSCL/ScanJobs", b"", 400),
        ("POST", "/eSCL/ScanJobs", b"<not xml", 400),
        ("POST", "/eSCL/ScanJobs", b"<scan:Other xmlns:scan='x'/>", 400),
        ("POST", "/eSCL/ScanJobs", settings_xml() + b"<second/>", 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(source="Platen"), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(source="Camera"), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(dpi=600), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(dpi=0), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(mode="CMYK32"), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(fmt="image/gif"), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(region=(0, 0, 2551, 3300)), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(region=(1, 0, 2550, 3300)), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(region=(0, 0, 10, 3300)), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(region=(0, 3000, 2550, 301)), 400),
        ("POST", "/eSCL/ScanJobs",
         settings_xml(region=(0, 0, 2550, 3300)).replace(b"<pwg:Width>2550", b"<pwg:Width>-5"),
         400),
        ("POST", "/eSCL/ScanJobs",
         settings_xml(region=(0, 0, 2550, 3300)).replace(b"<pwg:Width>2550",
                                                          b"<pwg:Width>99999999999999999999"),
         400),
        ("POST", "/eSCL/ScanJobs", settings_xml(extra="<scan:Duplex>true</scan:Duplex>"), 400),
        ("POST", "/eSCL/ScanJobs", settings_xml(extra="<scan:Duplex>maybe</scan:Duplex>"), 400),
        ("POST", "/eSCL/ScanJobs",
         settings_xml().replace(b"<scan:XResolution>150", b"<scan:XResolution>300"), 400),
        # Entities are never expanded: a document with a DOCTYPE is refused.
        ("POST", "/eSCL/ScanJobs",
         b'<?xml version="1.0"?><!DOCTYPE lol [<!ENTITY a "aaaaaaaaaa">'
         b'<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><ScanSettings>&b;</ScanSettings>', 400),
        ("POST", "/eSCL/ScanJobs",
         b'<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><ScanSettings>'
         b'<ColorMode>&e;</ColorMode></ScanSettings>', 400),
        ("POST", "/eSCL/ScanJobs", b"<ScanSettings><ColorMode>" + b"<a>" * 9000 + b"</a>" * 9000 +
         b"</ColorMode></ScanSettings>", 400),
        ("POST", "/eSCL/ScanJobs", b"<ScanSettings>" + b" " * (65 * 1024) + b"</ScanSettings>",
         413),
    ]

    def test_refusals(self):
        with Server(scratch("codes"), [FEEDER]) as server:
            for method, path, body, expected in self.CASES:
                with self.subTest(method=method, path=path, body=(body or b"")[:80]):
                    status, _, _ = server.request(method, path, body=body)
                    self.assertEqual(status, expected)
            # Nothing was started: the scanner is idle and its feeder full.
            status = status_of(server)
            self.assertEqual(status.find(PWG + "State").text, "Idle")
            self.assertIsNone(status.find(SCAN + "Jobs"))
            self.assertEqual(status.find(SCAN + "AdfState").text, "ScannerAdfLoaded")


class Jobs(unittest.TestCase):
    def test_feeder_batch_then_409(self):
        folder = scratch("batch")
        with Server(folder, [FEEDER]) as server:
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs",
                                                body=settings_xml(mode="Grayscale8"))
            self.assertEqual(status, 201)
            job = job_path(headers)
            # One job at a time: a second one is refused while this one runs.
            self.assertEqual(server.request("POST", "/eSCL/ScanJobs", body=settings_xml())[0], 503)
            pages = fetch_all(server, job)
            self.assertEqual(len(pages), 10)
            direct = direct_scan(folder, FEEDER, 150, "gray", 1275, 1650)
            for (kind, body), expected in zip(pages, direct):
                self.assertEqual(kind, "image/png")
                page = Image.open(io.BytesIO(body))
                self.assertEqual(page.mode, "L")
                self.assertEqual(page.tobytes(), Image.open(expected).tobytes())
            status = status_of(server)
            info = status.find(SCAN + "Jobs/" + SCAN + "JobInfo")
            self.assertEqual(info.find(PWG + "JobState").text, "Completed")
            self.assertEqual(info.find(PWG + "ImagesCompleted").text, "10")
            self.assertEqual(status.find(SCAN + "AdfState").text, "ScannerAdfEmpty")
            # The feeder is empty now: 409 with the status that says so.
            status, _, body = server.request("POST", "/eSCL/ScanJobs", body=settings_xml())
            self.assertEqual(status, 409)
            self.assertIn(b"ScannerAdfEmpty", body)
            self.assertEqual(server.request("GET", job + "/NextDocument")[0], 404)

    def test_each_mode_and_format_on_the_flatbed(self):
        folder = scratch("modes")
        with Server(folder, [FLATBED]) as server:
            for mode, word, pil in [("BlackAndWhite1", "lineart", "1"), ("Grayscale8", "gray", "L"),
                                    ("RGB24", "color", "RGB")]:
                for fmt in ["image/png", "image/tiff", "image/jpeg", "application/pdf"]:
                    with self.subTest(mode=mode, format=fmt):
                        # 2 x 1 inches at 300 dpi, an inch from the left, half an inch down.
                        status, headers, body = server.request(
                            "POST", "/eSCL/ScanJobs",
                            body=settings_xml(source="Platen", mode=mode, fmt=fmt, dpi=300,
                                              region=(300, 150, 600, 300)))
                        self.assertEqual(status, 201, body)
                        pages = fetch_all(server, job_path(headers))
                        self.assertEqual(len(pages), 1)
                        self.assertEqual(pages[0][0], fmt)
                        if fmt == "application/pdf":
                            # One page of 2 x 1 inches, a document qpdf finds sound.
                            path = os.path.join(folder, "page.pdf")
                            with open(path, "wb") as out:
                                out.write(pages[0][1])
                            subprocess.run(["qpdf", "--check", path], check=True,
                                           capture_output=True)
                            self.assertEqual(subprocess.run(
                                ["qpdf", "--show-npages", path], check=True,
                                capture_output=True, text=True).stdout.strip(), "1")
                            info = subprocess.run(["pdfinfo", path], check=True,
                                                  capture_output=True, text=True).stdout
                            self.assertRegex(info, r"Page size:\s+144(\.0+)? x 72(\.0+)? pts")
                            continue
                        page = Image.open(io.BytesIO(pages[0][1]))
                        self.assertEqual(page.size, (600, 300))
                        if fmt in ("image/png", "image/tiff"):
                            self.assertEqual(page.mode, pil)
                            if fmt == "image/tiff":
                                self.assertEqual(page.info["compression"],
                                                 "group4" if pil == "1" else "tiff_lzw")
                            # PNG keeps dots per metre.
                            self.assertEqual([round(d) for d in page.info["dpi"]], [300, 300])
                            full = Image.open(direct_scan(folder, FLATBED, 300, word, 900,
                                                          450)[0])
                            self.assertEqual(page.tobytes(),
                                             full.crop((300, 150, 900, 450)).tobytes())

    def test_the_driver_stores_its_own_settings_not_the_jobs(self):
        folder = scratch("stored")
        with Server(folder, [FLATBED]) as server:
            status, headers, _ = server.request(
                "POST", "/eSCL/ScanJobs",
                body=settings_xml(source="Platen", mode="Grayscale8", dpi=300,
                                  region=(30, 60, 300, 300)))
            self.assertEqual(status, 201)
            self.assertEqual(len(fetch_all(server, job_path(headers))), 1)
        stored = os.listdir(os.path.join(folder, "settings"))
        self.assertEqual(len(stored), 1)
        with open(os.path.join(folder, "settings", stored[0])) as saved:
            tags = json.load(saved)["tags"]
        # The profile's values, as before the job.
        expected = {"282": 150, "283": 150, "277": 3, "258": 8, "256": 1275, "257": 1650,
                    "286": 0, "287": 0}
        self.assertEqual({tag: tags[tag] for tag in expected}, expected)

    def test_cancel_ends_the_batch_and_the_sheets(self):
        with Server(scratch("cancel"), [FEEDER]) as server:
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=settings_xml())
            self.assertEqual(status, 201)
            job = job_path(headers)
            self.assertEqual(server.request("GET", job + "/NextDocument")[0], 200)
            self.assertEqual(server.request("DELETE", job)[0], 200)
            self.assertEqual(server.request("GET", job + "/NextDocument")[0], 404)
            info = status_of(server).find(SCAN + "Jobs/" + SCAN + "JobInfo")
            self.assertEqual(info.find(PWG + "JobState").text, "Canceled")
            # The scan ends with the page it was on and the waiting sheets are
            # cancelled: once it has, the next job finds the feeder empty.
            self.assertEqual(post_when_free(server, settings_xml()), 409)
            self.assertLess(int(info.find(PWG + "ImagesCompleted").text), 10)

    def test_not_ready_then_ready(self):
        with Server(scratch("slow"), [SLOW], "--page-wait", "0") as server:
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=settings_xml())
            self.assertEqual(status, 201)
            job = job_path(headers)
            answers = []
            while not answers or answers[-1] != 404:
                answers.append(server.request("GET", job + "/NextDocument")[0])
            self.assertEqual(answers[0], 503)
            self.assertEqual(answers.count(200), 3)
            self.assertEqual(set(answers), {200, 404, 503})

    def test_a_client_that_goes_away_frees_the_scanner(self):
        with Server(scratch("gone"), [SLOW], "--job-timeout", "1") as server:
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=settings_xml())
            self.assertEqual(status, 201)
            job = job_path(headers)
            # The client asks for a page and goes away before reading it; then
            # nobody asks again: the job is aborted, the scanner freed.
            with socket.create_connection(("127.0.0.1", server.port)) as connection:
                connection.sendall(b"GET %s/NextDocument HTTP/1.1\r\nHost: x\r\n\r\n" %
                                   job.encode())
            info = ended_job(server)
            self.assertEqual(info.find(PWG + "JobState").text, "Aborted")
            self.assertEqual(info.find(PWG + "JobStateReasons/" + PWG + "JobStateReason").text,
                             "JobTimedOut")
            self.assertEqual(server.request("GET", job + "/NextDocument")[0], 404)
            self.assertIn(post_when_free(server, settings_xml()), (201, 409))

    def test_two_clients_at_once(self):
        with Server(scratch("two"), [FEEDER, FLATBED]) as server:
            results = []
            start = threading.Barrier(4)

            def post(base, source):
                start.wait()
                results.append((base, server.request("POST", base + "ScanJobs",
                                                     body=settings_xml(source=source))))

            threads = [threading.Thread(target=post, args=(base, source))
                       for base, source in [("/eSCL/", "Feeder"), ("/eSCL/", "Feeder"),
                                            ("/eSCL/2/", "Platen"), ("/eSCL/2/", "Platen")]]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            # On each scanner one client gets the job and the other 503.
            for base in ["/eSCL/", "/eSCL/2/"]:
                codes = sorted(answer[0] for b, answer in results if b == base)
                self.assertEqual(codes, [201, 503], base)
            # Both jobs deliver, side by side.
            jobs = [job_path(answer[1]) for _, answer in results if answer[0] == 201]
            counts = [len(fetch_all(server, job)) for job in jobs]
            self.assertEqual(sorted(counts), [1, 10])


def pdf_pages(folder, body):
    """The page count of a PDF that qpdf finds sound."""
    path = os.path.join(folder, "job.pdf")
    with open(path, "wb") as out:
        out.write(body)
    subprocess.run(["qpdf", "--check", path], check=True, capture_output=True)
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True,
                              text=True).stdout)


def grey_difference(a, b):
    histogram = ImageChops.difference(a.convert("L"), b.convert("L")).histogram()
    return sum(level * count for level, count in enumerate(histogram)) / sum(histogram)


class WholeJobPdf(unittest.TestCase):
    """--pdf-per-job: a PDF job's pages make one document, sent while the
    scan goes on."""

    def document(self, server):
        """A grey PDF job's path and its first NextDocument answer."""
        status, headers, _ = server.request(
            "POST", "/eSCL/ScanJobs", body=settings_xml(mode="Grayscale8", fmt="application/pdf"))
        self.assertEqual(status, 201)
        job = job_path(headers)
        status, headers, body = server.request("GET", job + "/NextDocument")
        self.assertEqual(status, 200)
        return job, headers, body

    # A document of about 7.6 MB: 10 colour pages at 300 dpi. A client that
    # reads little of it keeps the scan waiting well before its end.
    BIG = settings_xml(fmt="application/pdf", dpi=300)

    def first_bytes(self, server, job):
        """A connection whose NextDocument has begun to send the document,
        with a small receive buffer, so that what is not read yet holds the
        server up soon."""
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
        connection.sock = socket.socket()
        connection.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        connection.sock.settimeout(60)
        connection.sock.connect(("127.0.0.1", server.port))
        while True:  # 503 until the first page is there
            connection.request("GET", job + "/NextDocument")
            response = connection.getresponse()
            if response.status != 503:
                break
            response.read()
        self.assertEqual(response.status, 200)
        self.assertEqual(response.read(4), b"%PDF")
        return connection, response

    def test_the_server_stops_while_it_sends_the_document(self):
        # The answer breaks off; the server ends cleanly (the Server's exit
        # check) without waiting for the scan.
        with Server(scratch("pdf-stop"), [FEEDER], "--pdf-per-job") as server:
            status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=self.BIG)
            self.assertEqual(status, 201)
            connection, response = self.first_bytes(server, job_path(headers))
            # Read on only once it has ended: the rest of the scan waits for
            # the client, so the document cannot be whole.
            server.process.terminate()
            server.process.wait(timeout=60)
            with self.assertRaises(http.client.IncompleteRead):
                response.read()
            connection.close()

    def test_one_document_for_the_batch(self):
        folder = scratch("pdf-job")
        with Server(folder, [FEEDER], "--pdf-per-job") as server:
            job, headers, body = self.document(server)
            self.assertEqual(headers["Content-Type"], "application/pdf")
            self.assertEqual(headers.get("Transfer-Encoding"), "chunked")
            self.assertEqual(pdf_pages(folder, body), 10)
            self.assertEqual(server.request("GET", job + "/NextDocument")[0], 404)
            info = status_of(server).find(SCAN + "Jobs/" + SCAN + "JobInfo")
            self.assertEqual(info.find(PWG + "JobState").text, "Completed")
            self.assertEqual(info.find(PWG + "ImagesCompleted").text, "10")
            self.assertEqual(info.find(PWG + "ImagesToTransfer").text, "0")
            # The pages in their order: the image of page 4 is nearer
            # isisscan's page 4 than the pages beside it.
            subprocess.run(["pdfimages", "-f", "4", "-l", "4", "-j",
                            os.path.join(folder, "job.pdf"), os.path.join(folder, "shown")],
                           check=True)
            shown = Image.open([os.path.join(folder, name) for name in os.listdir(folder)
                                if name.startswith("shown")][0])
            direct = [Image.open(path) for path in direct_scan(folder, FEEDER, 150, "gray",
                                                               1275, 1650, 5)]
            self.assertEqual(shown.size, (1275, 1650))
            own = grey_difference(shown, direct[3])
            self.assertLess(own, 1.0)
            self.assertLess(own, grey_difference(shown, direct[2]))
            self.assertLess(own, grey_difference(shown, direct[4]))

    def test_a_jam_ends_the_document_after_the_pages_before_it(self):
        folder = scratch("pdf-jam")
        with Server(folder, [JAMMED], "--pdf-per-job") as server:
            _, _, body = self.document(server)
            self.assertEqual(pdf_pages(folder, body), 2)
            status = status_of(server)
            self.assertEqual(status.find(SCAN + "AdfState").text, "ScannerAdfJam")
            info = status.find(SCAN + "Jobs/" + SCAN + "JobInfo")
            self.assertEqual(info.find(PWG + "JobState").text, "Aborted")

    def test_the_document_ends_unfinished_when_the_job_does(self):
        # Cancelled while the document is sent, or its client gone: the
        # chunked answer breaks off and the scanner is free again.
        for how in ["cancel", "gone"]:
            with self.subTest(how=how), Server(scratch("pdf-" + how), [FEEDER], "--pdf-per-job",
                                               "--job-timeout", "1") as server:
                status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=self.BIG)
                self.assertEqual(status, 201)
                job = job_path(headers)
                connection, response = self.first_bytes(server, job)
                if how == "cancel":
                    self.assertEqual(server.request("DELETE", job)[0], 200)
                    # No last chunk: the client can tell the document is not whole.
                    with self.assertRaises(http.client.IncompleteRead):
                        response.read()
                connection.close()
                expected = ("Canceled", "JobCanceledByUser") if how == "cancel" else (
                    "Aborted", "JobTimedOut")
                info = ended_job(server)
                self.assertEqual((info.find(PWG + "JobState").text,
                                  info.find(PWG + "JobStateReasons/" + PWG +
                                            "JobStateReason").text), expected)
                self.assertIn(post_when_free(server, settings_xml(fmt="application/pdf")),
                              (201, 409))


class FeederFaults(unittest.TestCase):
    # (scanner, pages before the fault, AdfState after it, pages of the next job)
    CASES = [(JAMMED, 2, "ScannerAdfJam", 3), (DOOR_OPEN, 0, "ScannerAdfDoorOpen", 5)]

    def test_a_fault_shows_in_the_status_until_the_next_job(self):
        for scanner, before, state, after in self.CASES:
            with self.subTest(scanner=scanner), Server(scratch("fault"), [scanner]) as server:
                body = settings_xml(mode="Grayscale8")
                status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=body)
                self.assertEqual(status, 201)
                self.assertEqual(len(fetch_all(server, job_path(headers))), before)
                status = status_of(server)
                self.assertEqual(status.find(SCAN + "AdfState").text, state)
                info = status.find(SCAN + "Jobs/" + SCAN + "JobInfo")
                self.assertEqual(info.find(PWG + "JobState").text, "Aborted")
                self.assertEqual(info.find(PWG + "ImagesCompleted").text, str(before))
                # Cleared: the next job scans the sheets the fault left.
                status, headers, _ = server.request("POST", "/eSCL/ScanJobs", body=body)
                self.assertEqual(status, 201)
                self.assertEqual(len(fetch_all(server, job_path(headers))), after)
                status = status_of(server)
                self.assertEqual(status.find(SCAN + "AdfState").text, "ScannerAdfEmpty")
                info = status.find(SCAN + "Jobs/" + SCAN + "JobInfo")
                self.assertEqual(info.find(PWG + "JobState").text, "Completed")


class Hostile(unittest.TestCase):
    def raw(self, port, data):
        """The answer to data sent as it is: its head and body, or b"" when
        the server closes the connection unanswered."""
        with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
            try:
                connection.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answer = b""
            try:
                while b"\r\n\r\n" not in answer:
                    chunk = connection.recv(65536)
                    if not chunk:
                        return answer
                    answer += chunk
                head, _, body = answer.partition(b"\r\n\r\n")
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                while len(body) < length:
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    body += chunk
                return head + b"\r\n\r\n" + body
            except ConnectionResetError:
                return answer

    def test_malformed_requests_get_4xx(self):
        # None: not HTTP at all; the connection is closed unanswered.
        cases = [
            (b"GARBAGE\r\n\r\n", None),
            (b"G@T /eSCL/ScannerStatus HTTP/1.1\r\nHost: x\r\n\r\n", 405),
            (b"GET /eSCL/ScannerStatus HTTP/9.9\r\nHost: x\r\n\r\n", 505),
            (b"GET /eSCL/ScannerStatus HTTP/1.1\r\n\r\n", 400),  # no Host
            (b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", 400),
            (b"GET /eSCL/" + b"A" * 40000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 414),
            (b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: x\r\n" +
             b"".join(b"X-%d: %s\r\n" % (i, b"v" * 100) for i in range(400)) + b"\r\n", 431),
            (b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n",
             413),
            (b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
             b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400),
            (b"POST /eSCL/ScanJobs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             b"".join(b"1000\r\n" + b" " * 4096 + b"\r\n" for _ in range(20)) + b"0\r\n\r\n", 413),
            (b"TRACE /eSCL/ScannerStatus HTTP/1.1\r\nHost: x\r\n\r\n", 405),
        ]
        with Server(scratch("hostile"), [FEEDER]) as server:
            for data, expected in cases:
                with self.subTest(request=data[:60]):
                    answer = self.raw(server.port, data)
                    if expected is None:
                        self.assertEqual(answer, b"")
                        continue
                    self.assertTrue(answer.startswith(b"HTTP/1."), answer[:100])
                    self.assertEqual(int(answer.split(b" ")[1]), expected, answer[:200])
            # The server still answers, and nothing was started.
            status = status_of(server)
            self.assertEqual(status.find(PWG + "State").text, "Idle")
            self.assertIsNone(status.find(SCAN + "Jobs"))

    def test_clients_outside_the_allowed_networks_are_refused(self):
        with Server(scratch("allow"), [FEEDER], "--allow", "10.0.0.0/8") as server:
            self.assertEqual(self.raw(server.port,
                                      b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: x\r\n\r\n"), b"")

    def test_connections_per_client_are_bounded(self):
        with Server(scratch("many"), [FEEDER], "--max-client-connections", "4") as server:
            idle = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(4)]
            try:
                # The fifth connection from the same address is closed unanswered.
                self.assertEqual(self.raw(server.port,
                                          b"GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: x\r\n\r\n"),
                                 b"")
            finally:
                for connection in idle:
                    connection.close()
            threading.Event().wait(0.5)
            self.assertEqual(server.request("GET", "/eSCL/ScannerStatus")[0], 200)


if __name__ == "__main__":
    unittest.main()
