#!/usr/bin/python3
"""Reads the Windows program back with pefile and checks its header, its imports and every
field of its resources: the version information (parsed by hand, so the order of the strings
is seen as stored), the manifest, and the icon group against icons/icon.ico.

Environment: VELKO_EXE, VELKO_ICO, VELKO_COMPANY_NAME, VELKO_LEGAL_COPYRIGHT."""
import os
import struct
import unittest
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# What a program of this kind may import: the system's own libraries, never a runtime of the
# compiler that would have to travel with it.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "wintrust.dll", "crypt32.dll", "bcrypt.dll", "shlwapi.dll",
    "comctl32.dll", "version.dll", "dwmapi.dll", "uxtheme.dll", "shcore.dll", "userenv.dll", "ws2_32.dll",
}


def version_node(buf, at):
    """One node of VS_VERSIONINFO: wLength, wValueLength, wType, key, padding, value, children."""
    length, value_length, kind = struct.unpack_from("<HHH", buf, at)
    key_end = at + 6
    while buf[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = buf[at + 6:key_end].decode("utf-16-le")
    p = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = buf[p:p + value_bytes]
    p = (p + value_bytes + 3) & ~3
    children = []
    while p < at + length:
        child = version_node(buf, p)
        children.append(child)
        p = (p + child["length"] + 3) & ~3
    return {"key": key, "type": kind, "value": value, "children": children, "length": length}


def ico_images(path):
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert reserved == 0 and kind == 1
    images = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append({"width": width, "height": height, "planes": planes, "bits": bits,
                       "data": data[offset:offset + size]})
    return images


class WindowsResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(os.environ["VELKO_EXE"])
        cls.tree = {}
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for resource in kind.directory.entries:
                for language in resource.directory.entries:
                    entry = language.data.struct
                    blob = cls.pe.get_data(entry.OffsetToData, entry.Size)
                    cls.tree.setdefault(kind.id, {}).setdefault(resource.id, []).append((language.id, blob))

    def only(self, kind, ident):
        entries = self.tree[kind][ident]
        self.assertEqual([language for language, _ in entries], [1033])
        return entries[0][1]

    def test_header(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x8664)  # x86-64
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, 0x20B)  # PE32+
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2)  # Windows GUI: no console window

    def test_imports_only_system_libraries(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported)
        self.assertEqual(imported - SYSTEM_DLLS - {name for name in imported if name.startswith("api-ms-win-")}, set())

    def test_resource_ids_and_languages(self):
        self.assertEqual(sorted(self.tree), [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST])
        self.assertEqual(sorted(self.tree[RT_ICON]), [1, 2, 3, 4, 5, 6])
        self.assertEqual(list(self.tree[RT_GROUP_ICON]), [32512])
        self.assertEqual(list(self.tree[RT_VERSION]), [1])
        self.assertEqual(list(self.tree[RT_MANIFEST]), [1])
        for kind, resources in self.tree.items():
            for ident, entries in resources.items():
                with self.subTest(kind=kind, ident=ident):
                    self.assertEqual([language for language, _ in entries], [1033])

    def test_version_information(self):
        root = version_node(self.only(RT_VERSION, 1), 0)
        self.assertEqual(root["key"], "VS_VERSION_INFO")
        names = ["Signature", "StrucVersion", "FileVersionMS", "FileVersionLS", "ProductVersionMS",
                 "ProductVersionLS", "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype",
                 "FileDateMS", "FileDateLS"]
        fixed = dict(zip(names, struct.unpack("<13I", root["value"])))
        expected = {"Signature": 0xFEEF04BD, "FileVersionMS": 0x00010000, "FileVersionLS": 0,
                    "ProductVersionMS": 0x00010000, "ProductVersionLS": 0, "FileFlagsMask": 0x3F, "FileFlags": 0,
                    "FileOS": 0x00040004, "FileType": 1, "FileSubtype": 0, "FileDateMS": 0, "FileDateLS": 0}
        for name, value in expected.items():
            with self.subTest(field=name):
                self.assertEqual(fixed[name], value)

        self.assertEqual([child["key"] for child in root["children"]], ["StringFileInfo", "VarFileInfo"])
        string_info, var_info = root["children"]
        self.assertEqual([table["key"] for table in string_info["children"]], ["000004b0"])
        strings = [(s["key"], s["value"].decode("utf-16-le").rstrip("\0")) for s in string_info["children"][0]["children"]]
        self.assertEqual(strings, [
            ("Comments", os.environ["VELKO_RELEASE_SUMMARY"]),
            ("CompanyName", os.environ["VELKO_COMPANY_NAME"]),
            ("FileDescription", "Velko-voting"),
            ("FileVersion", "1.0.0"),
            ("LegalCopyright", os.environ["VELKO_LEGAL_COPYRIGHT"]),
            ("ProductName", "Velko-voting"),
            ("ProductVersion", "1.0.0"),
        ])
        self.assertEqual([child["key"] for child in var_info["children"]], ["Translation"])
        self.assertEqual(struct.unpack("<HH", var_info["children"][0]["value"]), (0x0000, 0x04B0))

    def test_legal_notice_is_persian_and_english(self):
        notice = os.environ["VELKO_LEGAL_COPYRIGHT"]
        self.assertTrue(any("\u0600" <= c <= "\u06ff" for c in notice))
        self.assertTrue(any("a" <= c.lower() <= "z" for c in notice))

    def test_manifest(self):
        text = self.only(RT_MANIFEST, 1)
        root = ET.fromstring(text)
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        self.assertEqual(root.tag, ns + "assembly")
        self.assertEqual(root.get("manifestVersion"), "1.0")
        v3 = "{urn:schemas-microsoft-com:asm.v3}"
        self.assertEqual([child.tag for child in root], [ns + "dependency", v3 + "application"])
        dependent = list(root[0])
        self.assertEqual([child.tag for child in dependent], [ns + "dependentAssembly"])
        identities = list(dependent[0])
        self.assertEqual([child.tag for child in identities], [ns + "assemblyIdentity"])
        self.assertEqual(identities[0].attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*",
        })

        # Per-monitor DPI awareness from the first instruction on: the window is sized for its
        # monitor before any code of ours runs, and a move to another monitor rescales it
        # instead of stretching a bitmap. Windows 10 1607 and later read dpiAwareness and take
        # the first value they know (1607 has no PerMonitorV2); earlier ones read dpiAware.
        settings = root[1].findall(v3 + "windowsSettings")
        self.assertEqual(len(settings), 1)
        values = {child.tag: child.text.strip() for child in settings[0]}
        self.assertEqual(values, {
            "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness": "PerMonitorV2, PerMonitor",
            "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true/pm",
        })

    def test_icon_group(self):
        group = self.only(RT_GROUP_ICON, 32512)
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 6))
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(6)]
        self.assertEqual([(e[0], e[1]) for e in entries], [(32, 32), (16, 16), (24, 24), (48, 48), (64, 64), (0, 0)])
        self.assertEqual([e[7] for e in entries], [1, 2, 3, 4, 5, 6])
        images = ico_images(os.environ["VELKO_ICO"])
        self.assertEqual(len(images), 6)
        for i, entry in enumerate(entries):
            with self.subTest(icon=i + 1):
                self.assertEqual((entry[4], entry[5]), (1, 32))  # one plane, 32 bits per pixel
                payload = self.only(RT_ICON, i + 1)
                self.assertEqual(payload[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(payload, images[i]["data"])
                self.assertEqual(entry[6], len(payload))
                width, height = struct.unpack(">II", payload[16:24])
                self.assertEqual((width, height), (entry[0] or 256, entry[1] or 256))


if __name__ == "__main__":
    unittest.main()
