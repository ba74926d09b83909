"""scanimage against isisescl through two clients nobody here wrote:
sane-airscan and SANE's own escl backend, each with a private SANE
configuration folder. Every page is compared with isisscan's own scan of the
same virtual scanner: PNG pages (sane-airscan) exactly, JPEG pages (the escl
backend, which takes JPEG only) within TOLERANCE."""
import os
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

from escl_support import DOOR_OPEN, FEEDER, FLATBED, JAMMED, Server, direct_scan, scratch

# JPEG of quality 90 against the exact page, in grey levels (the luma of a
# colour page): the mean difference, the level 99 % of the pixels stay
# within, and (grey pages) the largest one; for colour pages the mean
# difference of the channels too, whose colour the client subsamples across
# the page's sharp colour bars. Each page must also be nearer its own page
# of isisscan's batch than the pages beside it (a page of another number
# differs by 255 in its mark and shifts its red gradient).
TOLERANCE = {"L": {"mean": 1.0, "p99": 4, "max": 48},
             "RGB": {"mean": 2.0, "p99": 32, "max": 255, "colour mean": 6.0}}


def scanimage(config, device, folder, *options):
    """scanimage's batch into folder/page1.png, ...; its output and the pages."""
    env = dict(os.environ, SANE_CONFIG_DIR=config)
    run = subprocess.run(["scanimage", "-d", device, "--format=png",
                          "--batch=" + os.path.join(folder, "page%d.png")] + list(options),
                         env=env, capture_output=True, text=True, timeout=600)
    pages = sorted((name for name in os.listdir(folder) if name.startswith("page")),
                   key=lambda name: int(name[4:-4]))
    return run.stdout + run.stderr, [os.path.join(folder, name) for name in pages]


def sane_config(folder, backend, text=""):
    config = os.path.join(folder, "sane")
    os.makedirs(config)
    with open(os.path.join(config, "dll.conf"), "w") as out:
        out.write(backend + "\n")
    with open(os.path.join(config, backend + ".conf"), "w") as out:
        out.write(text)
    return config


def difference(page, expected, mode):
    """(mean, p99, max) of the grey difference of two images of one size."""
    histogram = ImageChops.difference(page.convert(mode), expected.convert(mode)).histogram()
    total = len(histogram) // 256
    counts = [sum(histogram[level + 256 * band] for band in range(total)) for level in range(256)]
    pixels = sum(counts)
    mean = sum(level * count for level, count in enumerate(counts)) / pixels
    seen, p99 = 0, 0
    for level, count in enumerate(counts):
        seen += count
        if seen >= 0.99 * pixels:
            p99 = level
            break
    return mean, p99, max(level for level, count in enumerate(counts) if count)


class Clients(unittest.TestCase):
    def compare(self, pages, expected, region_px, exact, mode):
        """Each page against the same page of isisscan's full-sheet scan, cut
        to region_px (x, y) and the page's size."""
        self.assertEqual(len(pages), len(expected))
        for number, (path, full_path) in enumerate(zip(pages, expected), 1):
            page = Image.open(path)
            full = Image.open(full_path)
            x, y = region_px
            width, height = page.size
            self.assertLessEqual(x + width, full.size[0] + 1)
            want = full.crop((x, y, x + width, y + height))
            if exact:
                self.assertEqual(page.convert(mode).tobytes(), want.convert(mode).tobytes(),
                                 "page %d differs" % number)
            else:
                limits = TOLERANCE[mode]
                mean, p99, most = difference(page, want, "L")
                colour = difference(page, want, "RGB")[0]
                found = "page %d: grey mean %.2f, 99 %% %d, largest %d; colour mean %.2f" % (
                    number, mean, p99, most, colour)
                print(found, file=sys.stderr)
                self.assertLessEqual(mean, limits["mean"], found)
                self.assertLessEqual(p99, limits["p99"], found)
                self.assertLessEqual(most, limits["max"], found)
                self.assertLessEqual(colour, limits.get("colour mean", 255), found)
                for other in (number - 1, number + 1):
                    if 1 <= other <= len(expected):
                        near = Image.open(expected[other - 1]).crop((x, y, x + width, y + height))
                        self.assertLess(mean, difference(page, near, "L")[0], found)

    # (client, scanner, scanimage options, dpi, region in mm (l, t, w, h) or
    # None, pages, mode)
    CASES = [
        ("airscan", FLATBED, ["--mode", "Color", "--resolution", "150"], 150, None, 1, "RGB"),
        ("airscan", FLATBED, ["--mode", "Gray", "--resolution", "300"], 300,
         (25.4, 12.7, 101.6, 50.8), 1, "L"),
        ("airscan", FEEDER, ["--mode", "Gray", "--resolution", "300"], 300, None, 10, "L"),
        ("airscan", FEEDER, ["--mode", "Color", "--resolution", "75"], 75, None, 10, "RGB"),
        ("escl", FLATBED, ["--mode", "Color", "--resolution", "150"], 150, None, 1, "RGB"),
        # The escl backend cuts a region with an offset out of a page from the
        # corner itself, and crashes doing it: a region from the corner.
        ("escl", FLATBED, ["--mode", "Gray", "--resolution", "300"], 300,
         (0, 0, 101.6, 50.8), 1, "L"),
        ("escl", FEEDER, ["--mode", "Gray", "--resolution", "150"], 150, None, 10, "L"),
        ("escl", FEEDER, ["--mode", "Color", "--resolution", "75"], 75, None, 10, "RGB"),
    ]

    def test_pages_through_each_client(self):
        for client, scanner, options, dpi, region, count, mode in self.CASES:
            with self.subTest(client=client, scanner=scanner, options=" ".join(options),
                              region=region):
                folder = scratch(client)
                formats = ["--formats", "jpeg"] if client == "escl" else []
                with Server(folder, [scanner], *formats) as server:
                    if client == "airscan":
                        config = sane_config(folder, "airscan",
                                             '[devices]\n"isis" = %s, eSCL\n'
                                             "[options]\ndiscovery = disable\n" % server.url())
                        device = "airscan:e0:isis"
                    else:
                        config = sane_config(folder, "escl")
                        device = "escl:http://127.0.0.1:%d" % server.port
                    extra = []
                    if region is not None:
                        left, top, width, height = region
                        extra = ["-l", str(left), "-t", str(top), "-x", str(width), "-y",
                                 str(height)]
                    out = os.path.join(folder, "out")
                    os.makedirs(out)
                    # A flatbed always has a sheet: one page, or scanimage goes on.
                    if scanner == FLATBED:
                        extra.append("--batch-count=1")
                    output, pages = scanimage(config, device, out, *(options + extra))
                    self.assertEqual(len(pages), count, output)
                    if scanner == FEEDER:
                        self.assertIn("Document feeder out of documents", output)
                    expected = direct_scan(folder, scanner, dpi, "gray" if mode == "L" else
                                           "color", int(8.5 * dpi), 11 * dpi, count)
                    offset = (0, 0)
                    if region is not None:
                        offset = (round(region[0] / 25.4 * dpi), round(region[1] / 25.4 * dpi))
                        size = Image.open(pages[0]).size
                        self.assertLessEqual(abs(size[0] - round(region[2] / 25.4 * dpi)), 2)
                        self.assertLessEqual(abs(size[1] - round(region[3] / 25.4 * dpi)), 2)
                    self.compare(pages, expected, offset, client == "airscan", mode)

    def test_feeder_faults_reach_scanimage(self):
        # sane-airscan reads the fault from the status; SANE's escl backend
        # (1.2.1) crashes on a feeder batch that ends early, so it is left out.
        # (scanner, pages, scanimage's words, its exit status)
        cases = [(JAMMED, 2, "Document feeder jammed", 6),
                 (DOOR_OPEN, 0, "Scanner cover is open", 8)]
        for scanner, count, words, code in cases:
            with self.subTest(scanner=scanner):
                folder = scratch("fault")
                with Server(folder, [scanner]) as server:
                    config = sane_config(folder, "airscan",
                                         '[devices]\n"isis" = %s, eSCL\n'
                                         "[options]\ndiscovery = disable\n" % server.url())
                    out = os.path.join(folder, "out")
                    os.makedirs(out)
                    run = subprocess.run(
                        ["scanimage", "-d", "airscan:e0:isis", "--mode", "Gray", "--format=png",
                         "--batch=" + os.path.join(out, "page%d.png")],
                        env=dict(os.environ, SANE_CONFIG_DIR=config), capture_output=True,
                        text=True, timeout=600)
                    self.assertIn(words, run.stderr)
                    self.assertEqual(run.returncode, code, run.stderr)
                    self.assertEqual(len(os.listdir(out)), count, run.stderr)

    def test_both_clients_list_the_scanner(self):
        folder = scratch("list")
        with Server(folder, [FEEDER, FLATBED]) as server:
            config = sane_config(folder, "airscan",
                                 '[devices]\n"feeder" = %s, eSCL\n"flatbed" = %s, eSCL\n'
                                 "[options]\ndiscovery = disable\n" %
                                 (server.url(0), server.url(1)))
            listed = subprocess.run(["scanimage", "-L"], env=dict(os.environ,
                                                                  SANE_CONFIG_DIR=config),
                                    capture_output=True, text=True, timeout=120).stdout
            self.assertIn("airscan:e0:feeder", listed)
            self.assertIn("airscan:e1:flatbed", listed)
            config = sane_config(os.path.join(folder, "escl"), "escl") if os.makedirs(
                os.path.join(folder, "escl")) is None else None
            shown = subprocess.run(["scanimage", "-d", "escl:http://127.0.0.1:%d" % server.port,
                                    "-A"], env=dict(os.environ, SANE_CONFIG_DIR=config),
                                   capture_output=True, text=True, timeout=120).stdout
            self.assertIn("--resolution 75|150|300dpi", shown)


if __name__ == "__main__":
    unittest.main()
