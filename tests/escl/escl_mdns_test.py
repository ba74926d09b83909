"""The mDNS announcement (_uscan._tcp), seen by avahi-browse and by
sane-airscan's own discovery. Everything runs in a network and mount
namespace of the test's own: a loopback interface alone (multicast on), a
D-Bus system bus and an Avahi daemon of the test's, with private
configurations and a private /run, so that nothing leaves the machine and no
daemon of the machine's is used or disturbed, and a PID namespace whose
processes all end with the test. The test starts itself again
inside the namespace; where the system does not let it make one, it exits
with 77 (skipped) and says why."""
import os
import re
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

from escl_support import FEEDER, FLATBED, PWG, SCAN, Server, direct_scan, scratch

INSIDE = "ESCL_MDNS_INSIDE"
SKIPPED = 77

BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
"""

AVAHI_CONF = """[server]
host-name=escl-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""


def namespace_command():
    # A PID namespace too, with the test as its first process: when the test
    # ends, or unshare is killed, the kernel ends every daemon it started. Its
    # own /proc, so that a process finds itself there (LeakSanitizer does).
    command = ["unshare", "--net", "--mount", "--propagation", "private", "--pid", "--fork",
               "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        command.append("--map-root-user")
    return command


def run_inside():
    """Runs this file's tests in a namespace of their own; its exit status."""
    probe = subprocess.run(namespace_command() + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("skipped: no network namespace for the test (%s)" % probe.stderr.strip())
        return SKIPPED
    return subprocess.run(namespace_command() + [sys.executable, "-W", "ignore",
                                                 os.path.abspath(__file__)] + sys.argv[1:],
                          env=dict(os.environ, **{INSIDE: "1"})).returncode


def wait_for(condition, what, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("no %s after %d s" % (what, seconds))


daemons = []


def setUpModule():
    folder = scratch("mdns")
    for command in (["ip", "link", "set", "lo", "up"],
                    ["ip", "link", "set", "lo", "multicast", "on"],
                    ["mount", "-t", "tmpfs", "tmpfs", "/run"]):
        subprocess.run(command, check=True)
    os.makedirs("/run/avahi-daemon")
    bus = os.path.join(folder, "bus")
    for name, text in (("bus.conf", BUS_CONF % bus), ("avahi.conf", AVAHI_CONF)):
        with open(os.path.join(folder, name), "x") as out:
            out.write(text)
    log = open(os.path.join(folder, "daemons.log"), "w")
    daemons.append(subprocess.Popen(["dbus-daemon", "--config-file=" + os.path.join(
        folder, "bus.conf"), "--nofork", "--nopidfile"], stdout=log, stderr=log))
    wait_for(lambda: os.path.exists(bus), "D-Bus socket")
    # The server, avahi-browse and sane-airscan find this bus by it.
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + bus
    daemons.append(subprocess.Popen(
        ["avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title", "-f",
         os.path.join(folder, "avahi.conf")], stdout=log, stderr=log))
    wait_for(lambda: subprocess.run(["avahi-browse", "-tp", "_uscan._tcp"],
                                    capture_output=True).returncode == 0, "Avahi daemon")


def tearDownModule():
    for daemon in reversed(daemons):
        daemon.terminate()
        daemon.wait(timeout=30)


def announced(port):
    """The _uscan._tcp services on port that avahi-browse resolves: name ->
    TXT record as a dict."""
    listed = subprocess.run(["avahi-browse", "-rtp", "_uscan._tcp"], capture_output=True,
                            text=True, timeout=60).stdout
    services = {}
    for line in listed.splitlines():
        fields = line.split(";", 9)
        if fields[0] != "=" or len(fields) < 10 or fields[8] != str(port):
            continue
        name = re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), fields[3])
        services[name] = dict(pair.split("=", 1) for pair in re.findall(r'"([^"]*)"', fields[9]))
    return services


class Announcement(unittest.TestCase):
    def test_each_scanner_is_announced_with_its_txt_record(self):
        with Server(scratch("announce"), [FEEDER, FLATBED], "--listen", "0.0.0.0:0") as server:
            services = wait_for(lambda: (lambda found: found if len(found) == 2 else None)(
                announced(server.port)), "announcement of both scanners")
            for index, (name, source) in enumerate([(FEEDER, "adf"), (FLATBED, "platen")]):
                with self.subTest(scanner=name):
                    _, _, body = server.request("GET", server.bases[index] + "ScannerCapabilities")
                    caps = ET.fromstring(body)
                    formats = sorted(set(f.text for f in caps.iter(PWG + "DocumentFormat")))
                    txt = services[name]
                    self.assertEqual(txt["ty"], caps.find(PWG + "MakeAndModel").text)
                    self.assertEqual(txt["UUID"], caps.find(SCAN + "UUID").text)
                    self.assertEqual("/" + txt["rs"] + "/", server.bases[index])
                    self.assertEqual(sorted(txt["pdl"].split(",")), formats)
                    self.assertEqual(sorted(txt["cs"].split(",")), ["binary", "color", "grayscale"])
                    self.assertEqual(txt["is"], source)
                    self.assertEqual(txt["duplex"], "F")
                    self.assertEqual(txt["txtvers"], "1")
                    self.assertEqual(txt["vers"], caps.find(PWG + "Version").text)

    def test_sane_airscan_finds_the_scanners_and_scans(self):
        folder = scratch("discover")
        config = os.path.join(folder, "sane")
        os.makedirs(config)
        for name, text in (("dll.conf", "airscan\n"),
                           ("airscan.conf", "[options]\ndiscovery = enable\nws-discovery = off\n")):
            with open(os.path.join(config, name), "x") as out:
                out.write(text)
        env = dict(os.environ, SANE_CONFIG_DIR=config)
        with Server(folder, [FEEDER, FLATBED], "--listen", "0.0.0.0:0") as server:
            wait_for(lambda: len(announced(server.port)) == 2, "announcement of both scanners")
            listed = subprocess.run(["scanimage", "-L"], env=env, capture_output=True, text=True,
                                    timeout=120).stdout
            devices = dict((name, device) for device, name in
                           re.findall(r"device `(airscan:e\d+:([^']*))'", listed))
            self.assertEqual(sorted(devices), sorted([FEEDER, FLATBED]), listed)
            # The flatbed as airscan found it: the announced path leads to it.
            page = os.path.join(folder, "page.png")
            subprocess.run(["scanimage", "-d", devices[FLATBED], "--mode", "Gray", "--resolution",
                            "150", "--format=png", "-o", page], env=env, check=True,
                           capture_output=True, timeout=120)
            expected = direct_scan(folder, FLATBED, 150, "gray", 1275, 1650)[0]
            self.assertEqual(Image.open(page).convert("L").tobytes(),
                             Image.open(expected).convert("L").tobytes())

    def test_no_announcement_with_no_announce(self):
        silent = ["--listen", "0.0.0.0:0", "--no-announce"]
        with Server(scratch("silent"), [FEEDER], *silent) as quiet, \
                Server(scratch("heard"), [FEEDER], "--listen", "0.0.0.0:0") as heard:
            # Once the other server's scanner is seen, this one would be too.
            wait_for(lambda: announced(heard.port), "announcement of the other server")
            self.assertEqual(announced(quiet.port), {})


if __name__ == "__main__":
    if os.environ.get(INSIDE) != "1":
        sys.exit(run_inside())
    unittest.main()
