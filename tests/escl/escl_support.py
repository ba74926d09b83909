"""Starts isisescl on a port the system picks, and scans with isisscan, for
the eSCL tests. The programs' folder and a scratch folder come from the
environment ctest gives: ESCL_BIN (isisescl, isisscan, PIXDFLTN.DLL) and
ESCL_WORK."""
import http.client
import os
import re
import shutil
import subprocess
import tempfile
import xml.etree.ElementTree as ET

BIN = os.environ["ESCL_BIN"]
PROFILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "profiles")
SCAN = "{http://schemas.hp.com/imaging/escl/2011/05/03}"
PWG = "{http://www.pwg.org/schemas/2010/12/sm}"

FEEDER = "eSCL Colour Feeder"
FLATBED = "eSCL Flatbed"
SLOW = "eSCL Slow Feeder"
# Feeders whose driver reports a paper jam at the third sheet, and an open
# cover at the first, once after each load.
JAMMED = "eSCL Jamming Feeder"
DOOR_OPEN = "eSCL Open Feeder"


def scratch(name):
    """A new folder of its own under ESCL_WORK for one test."""
    root = os.environ["ESCL_WORK"]
    os.makedirs(root, exist_ok=True)
    return tempfile.mkdtemp(prefix=name + ".", dir=root)


def environment(folder, settings="settings"):
    """The scanners' profiles are the tests'; the driver keeps its settings
    in folder/settings (the server's and isisscan's apart)."""
    env = dict(os.environ)
    env["ISIS_SCANNER_PROFILES"] = PROFILES
    env["ISIS_SCANNER_SETTINGS"] = os.path.join(folder, settings)
    return env


class Server:
    """isisescl sharing scanners on 127.0.0.1, a free port (options may
    give another --listen)."""

    def __init__(self, folder, scanners, *options):
        args = [os.path.join(BIN, "isisescl"), "--listen", "127.0.0.1:0"]
        for name in scanners:
            args += ["--scanner", name]
        args += list(options)
        self.errors = open(os.path.join(folder, "server.err"), "w+")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.errors,
                                        env=environment(folder), text=True)
        self.bases = []
        for _ in scanners:
            line = self.process.stdout.readline()
            match = re.match(r"escl: .* at http://[0-9.]+:(\d+)(/eSCL/.*)$", line)
            if not match:
                self.stop()
                raise RuntimeError("isisescl did not start: %r %s" % (line, self.log()))
            self.port = int(match.group(1))
            self.bases.append(match.group(2))

    def log(self):
        self.errors.flush()
        self.errors.seek(0)
        return self.errors.read()

    def url(self, index=0):
        return "http://127.0.0.1:%d%s" % (self.port, self.bases[index].rstrip("/"))

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body) of one request on a new connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=60)
        self.process.stdout.close()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, kind, *_):
        status = self.stop()
        # A clean stop: no sanitizer report, no crash.
        if kind is None and status != 0:
            raise AssertionError("isisescl ended with %s: %s" % (status, self.log()))


def settings_xml(source="Feeder", mode="RGB24", fmt="image/png", dpi=150, region=None,
                 extra=""):
    """A ScanSettings document as clients send it; region (x, y, w, h) in
    three-hundredths of an inch."""
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" '
            'xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">'
            "<pwg:Version>2.6</pwg:Version>")
    if region is not None:
        text += ("<pwg:ScanRegions><pwg:ScanRegion>"
                 "<pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits>"
                 "<pwg:XOffset>%d</pwg:XOffset><pwg:YOffset>%d</pwg:YOffset>"
                 "<pwg:Width>%d</pwg:Width><pwg:Height>%d</pwg:Height>"
                 "</pwg:ScanRegion></pwg:ScanRegions>" % region)
    text += ("<pwg:InputSource>%s</pwg:InputSource><scan:ColorMode>%s</scan:ColorMode>"
             "<pwg:DocumentFormat>%s</pwg:DocumentFormat>"
             "<scan:XResolution>%d</scan:XResolution><scan:YResolution>%d</scan:YResolution>"
             "%s</scan:ScanSettings>" % (source, mode, fmt, dpi, dpi, extra))
    return text.encode()


def status_of(server, index=0):
    status, _, body = server.request("GET", server.bases[index] + "ScannerStatus")
    assert status == 200, status
    return ET.fromstring(body)


def direct_scan(folder, scanner, dpi, mode, width, height, pages=None):
    """isisscan's own batch of the scanner into PNG files, width x height
    pixels from the sheet's corner; the files' paths."""
    out = os.path.join(folder, "direct")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    # The resolution is set first, as tags in order: the scanner's largest
    # width and length follow it.
    args = [os.path.join(BIN, "isisscan"), "-q", "-d", scanner,
            "--set", "XResolution=%d" % dpi, "--set", "YResolution=%d" % dpi,
            "--mode", mode, "--set", "ImageWidth=%d" % width, "--set",
            "ImageLength=%d" % height, "--batch=" + os.path.join(out, "page.png")]
    if pages is not None:
        args += ["--max-pages", str(pages)]
    subprocess.run(args, check=True, env=environment(folder, "direct-settings"), cwd=BIN)
    return sorted(os.path.join(out, name) for name in os.listdir(out))
