"""The settings dialog with its live preview, and the About dialog it runs."""

import os
import stat
import subprocess
import unittest

from harness import DisplayTestCase, wait_for

PUBLICATION_URL = os.environ.get("ZZVELMORA_ABOUT_PUBLICATION_URL", "")

# Stands in for the desktop's URL opener: Qt hands a link to the first
# xdg-open on PATH. This one only writes down what it was given.
OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "{record}"
"""


class DialogDriver:
    """Drives the settings and About dialogs with keys and clicks, as a user
    would; mixed into a DisplayTestCase."""

    def start_settings(self, *args, env=None):
        program = self.start(*args, env=env)
        windows = self.display.wait_windows(program.pid)
        self.assertEqual(len(windows), 1, "one window expected")
        self.assertEqual(self.display.window_name(windows[0]), "Settings")
        # Let the window manager give it the focus before keys are typed.
        wait_for(lambda: self.active_window() == windows[0], 10,
                 "the settings dialog never became the active window")
        return program, windows[0]

    def active_window(self):
        out = self.display.run(["xdotool", "getactivewindow"]).strip()
        return int(out) if out.isdigit() else None

    def type_key(self, key):
        # Through the keyboard to whichever window has the focus, as a user
        # would type it.
        self.display.run(["xdotool", "key", key], check=True)

    def about_windows(self, program):
        return [w for w in self.display.windows_of(program.pid)
                if self.display.window_name(w).startswith("About")]

    def open_about(self, program):
        known = set(self.about_windows(program))
        self.type_key("space")
        return wait_for(lambda: [w for w in self.about_windows(program) if w not in known],
                        10, "no About dialog opened")[0]

    def close_about(self, program, about):
        self.type_key("Escape")
        wait_for(lambda: about not in self.about_windows(program), 10,
                 "the About dialog did not close")
        # The window manager gives the focus back to the settings dialog a
        # moment after the About dialog has gone; a key typed before then
        # reaches no window of the program.
        wait_for(lambda: self.active_window() in self.display.windows_of(program.pid), 10,
                 "the focus did not return to the settings dialog")

    def link_centres(self, window):
        """Centres of the rows of link-blue text in a window, top to bottom."""
        capture = self.display.capture(window)
        rows = {}
        for y in range(capture.height):
            for x in range(capture.width):
                r, g, b = capture.pixel(x, y)
                if b > 150 and r < 120 and g < 120:
                    rows.setdefault(y, []).append(x)
        clusters = []
        for y in sorted(rows):
            if clusters and y - clusters[-1][-1][0] <= 3:
                clusters[-1].append((y, rows[y]))
            else:
                clusters.append([(y, rows[y])])
        centres = []
        for cluster in clusters:
            xs = [x for _, line in cluster for x in line]
            ys = [y for y, line in cluster for _ in line]
            centres.append((sum(xs) // len(xs), sum(ys) // len(ys)))
        return centres

    def click_in(self, window, point):
        x, y, _, _ = self.display.geometry(window)
        self.display.move_mouse(x + point[0], y + point[1])
        self.display.click(1)
        self.display.move_mouse(0, 0)

class DialogsTest(DialogDriver, DisplayTestCase):
    screens = ((800, 600),)

    def setUp(self):
        # Keep the pointer off the dialogs: keys then reach them the way they
        # reach a window from a keyboard, and no hover changes the pictures.
        self.display.move_mouse(0, 0)

    def assert_animates(self, window):
        first = self.display.capture(window)
        self.assertTrue(wait_for(lambda: self.display.capture(window).differs_from(first),
                                 10, "the preview does not move"))

    def xprop(self, window, *names):
        return self.display.run(["xprop", "-id", str(window)] + list(names))

    def opened(self, record):
        """What the stand-in opener was given so far, one entry a start."""
        if not os.path.exists(record):
            return []
        with open(record) as f:
            return f.read().split()

    def test_opens_animates_and_ends(self):
        opengl = {"ZZVELMORA_GRAPHICS": "opengl"}
        cases = [((), "Return", None), (("/c",), "Escape", None), (("/C",), "Return", None),
                 (("/c:1234",), "Escape", None), (("-c",), "Return", None),
                 ((), "Escape", opengl)]
        for args, key, env in cases:
            with self.subTest(args=args, key=key, env=env):
                program, window = self.start_settings(*args, env=env)
                self.assert_animates(window)
                # Return presses the Ok button, which has the focus at first.
                self.type_key(key)
                self.assertEqual(program.wait(10), 0)
                self.assertEqual(program.stderr(), "")

    def test_without_opengl_a_moving_preview_and_the_about_dialog(self):
        # No OpenGL integration in the toolkit: the preview draws without it.
        program, window = self.start_settings(env={"QT_XCB_GL_INTEGRATION": "none"})
        _, _, width, height = self.display.geometry(window)

        def centre():
            return self.display.capture(window).crop(width // 2 - 20, height // 3, 40, 20)
        first = centre()
        wait_for(lambda: centre().differs_from(first), 10, "the preview does not move")
        self.type_key("Tab")
        about = self.open_about(program)
        self.assertEqual(self.display.window_name(about), "About zzVelmora")
        self.close_about(program, about)
        self.type_key("Escape")
        self.assertEqual(program.wait(10), 0)
        for line in program.stderr().splitlines():
            self.assertIn("OpenGL", line)

    def test_fixed_size(self):
        program, window = self.start_settings()
        _, _, width, height = self.display.geometry(window)
        hints = self.xprop(window, "WM_NORMAL_HINTS")
        self.assertIn(f"program specified minimum size: {width} by {height}", hints)
        self.assertIn(f"program specified maximum size: {width} by {height}", hints)
        self.type_key("Escape")
        self.assertEqual(program.wait(10), 0)

    def test_about_is_modal_fresh_and_opens_the_publication(self):
        stubs = os.path.join(self.display.tmp, "opener")
        os.makedirs(stubs, exist_ok=True)
        record = os.path.join(stubs, "opened.txt")
        opener = os.path.join(stubs, "xdg-open")
        with open(opener, "w") as f:
            f.write(OPENER.format(record=record))
        os.chmod(opener, stat.S_IRWXU)
        path = stubs + os.pathsep + os.environ.get("PATH", "")

        program, settings = self.start_settings(env={"PATH": path})
        # The Ok button has the focus; the About button is next.
        self.type_key("Tab")
        about = self.open_about(program)

        self.assertEqual(self.display.window_name(about), "About zzVelmora")
        props = self.xprop(about, "_NET_WM_STATE", "WM_TRANSIENT_FOR")
        self.assertIn("_NET_WM_STATE_MODAL", props)
        self.assertIn(f"window id # {settings:#x}", props)
        self.assert_animates(settings)

        # The publication link goes to the desktop's opener; the e-mail link
        # opens nothing. The dialog stays open either way.
        links = self.link_centres(about)
        self.assertGreaterEqual(len(links), 2, "two links expected")
        self.click_in(about, links[0])
        wait_for(lambda: self.opened(record), 10, "the opener was not started")
        self.assertEqual(self.opened(record), [PUBLICATION_URL])
        # Clicked after the e-mail link, the publication link opens once
        # more: by then the e-mail click was handled, and opened nothing.
        self.click_in(about, links[1])
        self.click_in(about, links[0])
        wait_for(lambda: self.opened(record) == [PUBLICATION_URL] * 2, 10,
                 "the publication was not opened a second time")
        self.assertIn(about, self.about_windows(program))

        # Closed, and built afresh on the next press; the focus is back on
        # the About button.
        self.close_about(program, about)
        gone = subprocess.call(["xwininfo", "-id", str(about)], env=self.display.env(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertNotEqual(gone, 0, "the first About dialog still exists")
        second = self.open_about(program)
        self.assertNotEqual(second, about)
        self.assertEqual(self.display.window_name(second), "About zzVelmora")
        self.close_about(program, second)

        self.type_key("Escape")
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    unittest.main()
