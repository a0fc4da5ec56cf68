"""Reads the resources back out of a linked Windows executable and checks the
version information and the icon that the screen saver carries.

    python3 checkresources.py PROGRAM.exe

The executable's resource section is parsed here directly, so the check needs
no Windows tools and sees exactly what the system's loader would see.
"""

import os
import struct
import sys
import unittest

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16

PROGRAM = None
# The project's version, three numbers; the resources carry it with a fourth,
# 0.
VERSION = tuple(int(n) for n in os.environ.get("ZZVELMORA_VERSION", "0.0.0").split("."))
VERSION_TEXT = ".".join(map(str, VERSION + (0,)))


class PortableExecutable:
    """The resource tree of a PE file: {type: {name: {language: bytes}}}.
    Types and names are ints, or strings for named entries."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an executable: no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE executable")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
        if rsrc_size == 0:
            raise ValueError("the executable has no resources")
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset))
        self.rsrc = self.offset(self.rsrc_rva)
        self.resources = self.directory(0, depth=0)

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"address {rva:#x} lies in no section")

    def entry_name(self, name):
        if name & 0x80000000:
            at = self.rsrc + (name & 0x7FFFFFFF)
            length = struct.unpack_from("<H", self.data, at)[0]
            return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return name

    def directory(self, at, depth):
        named, numbered = struct.unpack_from("<HH", self.data, self.rsrc + at + 12)
        tree = {}
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, self.rsrc + at + 16 + 8 * i)
            if target & 0x80000000:
                tree[self.entry_name(name)] = self.directory(target & 0x7FFFFFFF, depth + 1)
            else:
                rva, size = struct.unpack_from("<II", self.data, self.rsrc + target)
                start = self.offset(rva)
                tree[self.entry_name(name)] = self.data[start:start + size]
        return tree


def only_language(languages):
    """The data of a resource that exists in exactly one language."""
    assert len(languages) == 1, f"expected one language, found {sorted(languages)}"
    return next(iter(languages.values()))


def version_node(data, at=0):
    """One node of a version resource: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    cursor = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, counted in characters
        value = data[cursor:cursor + 2 * value_length].decode("utf-16-le").split("\0")[0]
        cursor += 2 * value_length
    else:
        value = data[cursor:cursor + value_length]
        cursor += value_length
    children = []
    cursor = (cursor + 3) & ~3
    while cursor < end:
        child = version_node(data, cursor)
        children.append(child)
        cursor = (child[3] + 3) & ~3
    return key, value, children, end


class ResourceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PROGRAM, "rb") as f:
            cls.resources = PortableExecutable(f.read()).resources

    def version(self):
        self.assertIn(RT_VERSION, self.resources)
        versions = self.resources[RT_VERSION]
        self.assertEqual(list(versions), [1], "one version resource, number 1")
        return version_node(only_language(versions[1]))

    def test_fixed_version_is_the_projects(self):
        key, fixed, _, _ = self.version()
        self.assertEqual(key, "VS_VERSION_INFO")
        self.assertEqual(len(fixed), 52)
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        major, minor, patch = VERSION
        expected = ((major << 16) | minor, patch << 16)
        self.assertEqual((file_ms, file_ls), expected, f"file version {VERSION_TEXT}")
        self.assertEqual((product_ms, product_ls), expected, f"product version {VERSION_TEXT}")

    def test_version_strings(self):
        _, _, children, _ = self.version()
        blocks = {key: (value, grandchildren) for key, value, grandchildren, _ in children}
        self.assertIn("StringFileInfo", blocks)
        tables = blocks["StringFileInfo"][1]
        self.assertEqual(len(tables), 1, "one string table")
        language, _, strings, _ = tables[0]
        strings = {key: value for key, value, _, _ in strings}

        named = {
            "ProductName": "zzVelmora",
            "OriginalFilename": "zzVelmora.scr",
            "FileVersion": VERSION_TEXT,
            "ProductVersion": VERSION_TEXT,
        }
        for key, expected in named.items():
            with self.subTest(key=key):
                self.assertEqual(strings.get(key), expected)
        for key, value in strings.items():
            if key not in named:
                with self.subTest(key=key):
                    self.assertEqual(value, "", "every other text field is empty")

        # The system finds the string table through the translation list.
        self.assertIn("VarFileInfo", blocks)
        translations = {key: value for key, value, _, _ in blocks["VarFileInfo"][1]}
        lang, codepage = struct.unpack("<HH", translations["Translation"][:4])
        self.assertEqual(language.lower(), f"{lang:04x}{codepage:04x}")

    def test_icon_group(self):
        self.assertIn(RT_GROUP_ICON, self.resources)
        groups = self.resources[RT_GROUP_ICON]
        self.assertEqual(list(groups), ["IDI_ICON1"], "one icon group, named IDI_ICON1")
        group = only_language(groups["IDI_ICON1"])
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 5))

        images = []
        for i in range(count):
            width, height, colours, _, planes, bits, size, number = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            with self.subTest(image=i):
                self.assertEqual((width, height, colours, planes, bits),
                                 (width, width, 0, 1, 32))
                image = only_language(self.resources[RT_ICON][number])
                self.assertEqual(len(image), size)
                images.append((width, self.opaque_pixels(image, width)))
        self.assertEqual([width for width, _ in images], [16, 24, 32, 48, 32])
        self.assertEqual(images[4][1], images[2][1], "the second 32-pixel image is a copy")
        for width, pixels in images:
            with self.subTest(size=width):
                self.assert_purple_and_blue_on_dark(pixels)

    def assert_purple_and_blue_on_dark(self, pixels):
        colours = [((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) for p in pixels]
        self.assertTrue(all(b >= r and b >= g for r, g, b in colours),
                        "only purple and blue hues")
        bright = [(r, g) for r, g, b in colours if b >= 96]
        dark = len(colours) - sum(1 for c in colours if max(c) >= 64)
        self.assertGreater(dark, len(colours) // 4, "a dark ground")
        self.assertGreater(sum(1 for r, g in bright if r > g), len(colours) // 20, "purple bands")
        self.assertGreater(sum(1 for r, g in bright if g >= r), len(colours) // 20, "blue bands")

    def opaque_pixels(self, image, side):
        """The colour words of a 32-bit icon image, checked to be fully opaque."""
        header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", image)
        self.assertEqual((header, width, height, planes, bits, compression),
                         (40, side, 2 * side, 1, 32, 0))
        pixels = struct.unpack_from(f"<{side * side}I", image, 40)
        self.assertTrue(all(p >> 24 == 0xFF for p in pixels), "every pixel fully opaque")
        mask = image[40 + 4 * side * side:]
        self.assertEqual(len(mask), ((side + 31) // 32) * 4 * side)
        self.assertEqual(mask.count(0), len(mask), "the transparency mask is clear")
        return pixels


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: checkresources.py PROGRAM.exe")
    PROGRAM = sys.argv.pop()
    unittest.main(verbosity=2)
