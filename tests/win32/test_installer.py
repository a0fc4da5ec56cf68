"""The Windows installer, dist/zzVelmora-VERSION-windows-x64-setup.exe, run
under Wine in a prefix made for this run and thrown away afterwards: silent
install, the installed saver started as the system would start it, an
upgrade in place, silent uninstall, and installs that cannot write their
folder.

    ZZVELMORA_INSTALLER the installer
    WINE                the Wine launcher
    ZZVELMORA_SIGNED_BY the certificate the files were signed with, when they
                        were (scripts/check-windows-release)

Run by root, Wine runs as the unprivileged user nobody, so that a read-only
folder is read-only for the installer too.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from checkresources import RT_GROUP_ICON, RT_ICON, RT_VERSION, PortableExecutable  # noqa: E402
from checkresources import only_language, version_node  # noqa: E402
from harness import Display, EvidenceTestCase, wait_for  # noqa: E402

INSTALLER = os.environ.get("ZZVELMORA_INSTALLER", "")
SIGNED_BY = os.environ.get("ZZVELMORA_SIGNED_BY", "")
WINE = os.environ.get("WINE", "wine")
ICON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                    "zzVelmora.ico")

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
NOBODY = 65534


class InstallerTest(EvidenceTestCase):

    @classmethod
    def setUpClass(cls):
        if not INSTALLER:
            raise unittest.SkipTest("ZZVELMORA_INSTALLER is not set")
        cls.version = re.search(r"zzVelmora-(.+)-windows-x64-setup\.exe$", INSTALLER).group(1)
        # Cleanups, unlike tearDownClass, also run when setting up fails.
        cls.display = Display(((800, 600),))
        cls.addClassCleanup(cls.display.close)
        cls.home = tempfile.mkdtemp(prefix="zzvelmora-installer-")
        cls.addClassCleanup(shutil.rmtree, cls.home, ignore_errors=True)
        cls.user = {}
        if os.geteuid() == 0:
            os.chown(cls.home, NOBODY, NOBODY)
            cls.user = {"user": NOBODY, "group": NOBODY, "extra_groups": []}
        cls.env = cls.display.env(
            HOME=cls.home, WINEPREFIX=os.path.join(cls.home, "prefix"), WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=", WINEQT_QPA_PLATFORM="windows")
        cls.env.pop("XDG_RUNTIME_DIR")
        cls.addClassCleanup(cls.end_wine)
        # One server for the whole run, instead of one started for each call.
        subprocess.run(["mkdir", cls.env["WINEPREFIX"]], check=True, **cls.user)
        subprocess.run(["wineserver", "-p"], env=cls.env, check=True, **cls.user)
        cls.run_wine("wineboot", "--init")
        drive = os.path.join(cls.home, "prefix", "drive_c")
        profile, = [u for u in os.listdir(os.path.join(drive, "users")) if u != "Public"]
        relative = ["users", profile, "AppData", "Local", "Programs", "zzVelmora"]
        cls.folder = os.path.join(drive, *relative)
        cls.windows_folder = "C:\\" + "\\".join(relative)

    @classmethod
    def end_wine(cls):
        # Ends every process of this prefix, and nothing else.
        subprocess.call(["wineserver", "-k"], env=cls.env, stderr=subprocess.DEVNULL, **cls.user)
        subprocess.call(["wineserver", "-w"], env=cls.env, stderr=subprocess.DEVNULL, **cls.user)

    @classmethod
    def run_wine(cls, *args):
        # Output goes through a file: the prefix's services, started by the
        # first call, inherit it and would hold a pipe open.
        with tempfile.TemporaryFile("w+") as out:
            proc = subprocess.run([WINE] + list(args), env=cls.env, stdout=out,
                                  stderr=subprocess.DEVNULL, timeout=180, **cls.user)
            out.seek(0)
            return subprocess.CompletedProcess(proc.args, proc.returncode, out.read())

    def setUp(self):
        self.assertIsNone(self.query(UNINSTALL_KEY + r"\zzVelmora"), "installed already")

    def as_user(self, command):
        subprocess.run(["sh", "-c", command], check=True, **self.user)

    def query(self, key):
        """The values of a registry key as {name: text}, None if it is missing."""
        out = self.run_wine("reg", "query", key)
        if out.returncode != 0:
            return None
        values = {}
        for line in out.stdout.splitlines():
            match = re.match(r"^    (\S.*?)    (REG_\w+)    (.*)$", line)
            if match:
                values[match.group(1)] = match.group(3)
        return values

    def install(self):
        return self.run_wine(INSTALLER, "/S").returncode

    def uninstall(self):
        """Runs the quiet uninstall command the entry names, and waits for it:
        the uninstaller hands its work to a copy of itself and returns."""
        command = self.query(UNINSTALL_KEY + r"\zzVelmora")["QuietUninstallString"]
        program, arguments = re.match(r'^"([^"]+)" (.*)$', command).groups()
        self.assertEqual(self.run_wine(program, *arguments.split()).returncode, 0)
        wait_for(lambda: self.query(UNINSTALL_KEY + r"\zzVelmora") is None, 60,
                 "the uninstall entry stays")

    def screen_saver(self):
        return self.query(DESKTOP_KEY).get("SCRNSAVE.EXE")

    def names_installed_saver(self, value):
        path = self.run_wine("winepath", "-u", value).stdout.strip()
        return os.path.exists(path) and os.path.samefile(
            path, os.path.join(self.folder, "zzVelmora.scr"))

    def folder_size_kb(self):
        total = 0
        for parent, _, files in os.walk(self.folder):
            total += sum(os.path.getsize(os.path.join(parent, f)) for f in files)
        return total / 1024

    def run_saver(self, command):
        """Starts command with /s as the system starts the user's saver; a
        key on its window must end it with code 0."""
        proc = self.display.spawn([WINE, command, "/s"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  **self.user)
        try:
            window = wait_for(lambda: self.display.windows_of(proc.pid), 60,
                              "the installed saver shows no window")[0]
            self.assertTrue(self.display.wait_new_frame(window, 60), "the saver draws nothing")
            self.display.key(window, "a")
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def test_install_run_upgrade_and_uninstall(self):
        self.assertEqual(self.install(), 0)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "zzVelmora.scr")))
        licences = os.listdir(os.path.join(self.folder, "licenses"))
        self.assertIn("Qt-LGPL-3.txt", licences)

        entry = self.query(UNINSTALL_KEY + r"\zzVelmora")
        folder = self.windows_folder
        expected = {
            "DisplayName": "zzVelmora",
            "DisplayVersion": self.version,
            "Publisher": "zzVelmora authors",
            "DisplayIcon": folder + r"\zzVelmora.scr,0",
            "InstallLocation": folder,
            "UninstallString": f'"{folder}\\uninstall.exe"',
            "QuietUninstallString": f'"{folder}\\uninstall.exe" /S',
            "NoModify": "0x1",
            "NoRepair": "0x1",
        }
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(entry.get(name), value)
        size = int(entry["EstimatedSize"], 16)
        self.assertLessEqual(abs(size - self.folder_size_kb()), 2, "EstimatedSize in KB")

        saver = self.screen_saver()
        self.assertTrue(self.names_installed_saver(saver), saver)
        self.assertEqual(self.query(DESKTOP_KEY).get("ScreenSaveActive"), "1")
        self.run_saver(saver)

        # Again over the same install: upgraded where it is.
        self.assertEqual(self.install(), 0)
        entries = [line for line in self.run_wine("reg", "query", UNINSTALL_KEY).stdout.split()
                   if "zzvelmora" in line.lower()]
        self.assertEqual(entries, [UNINSTALL_KEY.replace("HKCU", "HKEY_CURRENT_USER")
                                   + r"\zzVelmora"])
        self.assertEqual(self.query(UNINSTALL_KEY + r"\zzVelmora"), entry)

        self.uninstall()
        self.assertFalse(os.path.exists(self.folder), "the folder stays")
        self.assertIn(self.screen_saver(), (None, ""), "the screen saver setting stays")

    def assert_signed(self, path):
        """An Authenticode signature over SHA-256 digests, made with the
        certificate SIGNED_BY and verified against it."""
        out = subprocess.run(["osslsigncode", "verify", "-CAfile", SIGNED_BY, "-in", path],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, f"{path}:\n{out.stdout}{out.stderr}")
        self.assertIn("Signature verification: ok", out.stdout)
        self.assertRegex(out.stdout, r"Message digest algorithm\s*: SHA256")

    @unittest.skipUnless(SIGNED_BY, "ZZVELMORA_SIGNED_BY names no certificate")
    def test_signed_files_verify_and_run(self):
        self.assert_signed(INSTALLER)
        self.assertEqual(self.install(), 0)
        for name in ("zzVelmora.scr", "uninstall.exe"):
            with self.subTest(name):
                self.assert_signed(os.path.join(self.folder, name))
        self.run_saver(self.screen_saver())
        self.uninstall()

    def test_uninstall_keeps_a_screen_saver_chosen_since(self):
        self.assertEqual(self.install(), 0)
        other = r"C:\windows\system32\other.scr"
        self.run_wine("reg", "add", DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/d", other, "/f")
        self.addCleanup(self.run_wine, "reg", "delete", DESKTOP_KEY, "/v", "SCRNSAVE.EXE", "/f")
        self.uninstall()
        self.assertFalse(os.path.exists(self.folder))
        self.assertEqual(self.screen_saver(), other)

    def test_a_folder_it_cannot_write_changes_nothing(self):
        # Made by the user Wine runs as, as the user's own would be.
        def read_only_folder():
            self.as_user(f"mkdir -p '{self.folder}' && chmod 555 '{self.folder}'")

        def file_in_the_way():
            self.as_user(f"mkdir -p '{os.path.dirname(self.folder)}' "
                         f"&& echo mine >'{self.folder}'")

        def file_in_the_way_of_a_subfolder():
            self.as_user(f"mkdir -p '{self.folder}' && echo mine >'{self.folder}/licenses'")

        for name, block in (("a read-only folder", read_only_folder),
                            ("a file where the folder goes", file_in_the_way),
                            ("a file where its licence folder goes",
                             file_in_the_way_of_a_subfolder)):
            with self.subTest(name):
                block()
                before = self.snapshot()
                saver = self.screen_saver()
                self.assertNotEqual(self.install(), 0)
                self.assertIsNone(self.query(UNINSTALL_KEY + r"\zzVelmora"))
                self.assertEqual(self.screen_saver(), saver)
                self.assertEqual(self.snapshot(), before, "files were written")
                if os.path.isdir(self.folder):
                    os.chmod(self.folder, 0o755)
                    shutil.rmtree(self.folder)
                else:
                    os.remove(self.folder)

    def snapshot(self):
        """Every path in and under the install folder, with its contents."""
        paths = {}
        if os.path.isfile(self.folder):
            with open(self.folder) as f:
                return {"": f.read()}
        for parent, _, files in os.walk(self.folder):
            paths[parent] = None
            for name in files:
                with open(os.path.join(parent, name), "rb") as f:
                    paths[os.path.join(parent, name)] = f.read()
        return paths

    def test_icon_and_version_of_its_own(self):
        with open(INSTALLER, "rb") as f:
            resources = PortableExecutable(f.read()).resources
        _, _, children, _ = version_node(only_language(resources[RT_VERSION][1]))
        blocks = {key: grandchildren for key, _, grandchildren, _ in children}
        strings = {key: value for key, value, _, _ in blocks["StringFileInfo"][0][2]}
        self.assertEqual(strings.get("ProductName"), "zzVelmora")
        self.assertEqual(strings.get("ProductVersion"), self.version)
        self.assertEqual(strings.get("FileDescription"), "zzVelmora setup")

        # The icon's images are the program's own, byte for byte.
        with open(ICON, "rb") as f:
            ico = f.read()
        count = int.from_bytes(ico[4:6], "little")
        images = set()
        for i in range(count):
            size, offset = int.from_bytes(ico[6 + 16 * i + 8:6 + 16 * i + 12], "little"), \
                int.from_bytes(ico[6 + 16 * i + 12:6 + 16 * i + 16], "little")
            images.add(ico[offset:offset + size])
        carried = {only_language(data) for data in resources[RT_ICON].values()}
        self.assertEqual(len(resources[RT_GROUP_ICON]), 1, "one icon")
        self.assertEqual(carried, images)


if __name__ == "__main__":
    unittest.main()
