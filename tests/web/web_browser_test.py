"""The scan page in a real browser: Debian's Chromium, driven by
playwright-core (scan_page.cjs), scans a 3-sheet batch from the feeder in
colour, 150 dpi, A5, deletes page 2 and downloads the PDF. The PDF must have
2 pages whose pixels, rendered by poppler (pdftocairo), are isisscan's direct scan of
sheets 1 and 3 at the same settings within the JPEG tolerance of the eSCL
client tests. The screenshots stay in WEB_ARTIFACTS."""
import glob
import os
import shutil
import subprocess
import unittest

from PIL import Image

from web_support import FEEDER, FLATBED, Server, direct_scan, scratch  # isort: skip
from escl_clients_test import TOLERANCE, difference  # tests/escl, on the path web_support sets

HERE = os.path.dirname(os.path.abspath(__file__))
ARTIFACTS = os.environ["WEB_ARTIFACTS"]
SHOTS = ["01-opened", "02-preview-area", "03-settings", "04-scanning", "05-thumbnails",
         "06-page-2-deleted", "07-downloaded", "08-phone"]


class Browser(unittest.TestCase):
    def test_scan_delete_and_download(self):
        shutil.rmtree(ARTIFACTS, ignore_errors=True)
        os.makedirs(ARTIFACTS)
        folder = scratch("web-browser")
        with Server(folder, [FEEDER, FLATBED]) as server:
            run = subprocess.run(
                ["node", os.path.join(HERE, "scan_page.cjs"), "http://127.0.0.1:%d/" % server.port,
                 ARTIFACTS, FEEDER, FLATBED],
                capture_output=True, text=True, timeout=300, env=dict(os.environ, HOME=folder))
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr + server.log())
        pdf = os.path.join(ARTIFACTS, "scan.pdf")
        self.assertIn("pdf " + pdf, run.stdout)
        for name in SHOTS:
            with Image.open(os.path.join(ARTIFACTS, name + ".png")) as shot:
                # The phone's window: 390 CSS pixels at twice the density.
                self.assertEqual(shot.size[0], 780 if name == "08-phone" else 1280, name)

        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True)
        self.assertRegex(info.stdout, r"Pages:\s+2\n")
        rendered = os.path.join(folder, "rendered")
        # poppler's cairo renderer draws a page's image at its own resolution
        # pixel for pixel; pdftoppm's smooths it (a grey mean of 4 against
        # the embedded JPEG's own pixels), which would hide the JPEG's error.
        subprocess.run(["pdftocairo", "-r", "150", "-png", pdf, rendered], check=True)
        pages = sorted(glob.glob(rendered + "*.png"))
        direct = direct_scan(folder, FEEDER, 150, "color", 874, 1240)
        self.assertEqual((len(pages), len(direct)), (2, 3))
        limits = TOLERANCE["RGB"]
        for page_path, own, other in [(pages[0], direct[0], direct[1]),
                                      (pages[1], direct[2], direct[1])]:
            page = Image.open(page_path).convert("RGB")
            want = Image.open(own).convert("RGB")
            self.assertEqual(page.size, (874, 1240))
            mean, p99, _ = difference(page, want, "L")
            colour = difference(page, want, "RGB")[0]
            found = "%s: grey mean %.2f, 99 %% %d; colour mean %.2f" % (page_path, mean, p99, colour)
            print(found)
            self.assertLessEqual(mean, limits["mean"], found)
            self.assertLessEqual(p99, limits["p99"], found)
            self.assertLessEqual(colour, limits["colour mean"], found)
            # Sheet 2 was deleted: each page is nearer its own sheet than sheet 2.
            self.assertLess(mean, difference(page, Image.open(other), "L")[0], found)


if __name__ == "__main__":
    unittest.main()
