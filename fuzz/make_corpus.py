#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The text targets read bytes below 0xFF as the characters U+0000..U+00FE and 0xFF followed by two
bytes (low byte first) as any other UTF-16 unit; the seeds are written the same way.
Run it again after changing the lists; it replaces the seed folders."""
import hashlib
import pathlib
import shutil
import struct

PROGRAM = '"C:\\Program Files\\Rtg\\rtg.exe"'

COMMAND_LINES = [
    PROGRAM,
    PROGRAM + " PNR=12 HWND=4660 OUTDIR=C:\\Xray\\",
    PROGRAM + " PNR=12 HWND=4660 OUTDIR=C:\\Xray\\ AUTOACQUIRE=TRUE",
    "rtg.exe PNR=00123",
    "rtg.exe PNR=12-34",
    "rtg.exe PNR=-5",
    "rtg.exe PNR=2147483647",
    "rtg.exe PNR=2147483648",
    "rtg.exe PNR=99999999999999999999",
    "rtg.exe PNR=",
    "rtg.exe PNR=abc",
    "rtg.exe PNR=12ab",
    "rtg.exe pnr=5",
    "rtg.exe /PNR=12",
    "rtg.exe xPNR=5",
    "rtg.exe PNR=5 PNR=x",
    "rtg.exe AUTOACQUIRE=TRUE PNR=x",
    "rtg.exe autoacquire=true AUTOACQUIRE=TRUEX",
    "rtg.exe HWND=$1F",
    "rtg.exe HWND=0x1F",
    "rtg.exe HWND=x1F HWND=X1f",
    "rtg.exe HWND=-1",
    "rtg.exe HWND=+7",
    "rtg.exe HWND=12ab",
    "rtg.exe HWND=",
    'rtg.exe "HWND=   42"',
    "rtg.exe HWND=-$80000000",
    "rtg.exe HWND=$FFFFFFFF",
    "rtg.exe HWND=$100000000",
    "rtg.exe HWND=-2147483648",
    "rtg.exe HWND=2147483648",
    "rtg.exe HWND=0x",
    "rtg.exe fooHWND=0x10",
    "rtg.exe OUTDIR=C:\\Xray",
    "rtg.exe PNR=12 OUTDIR=C:\\Xray",
    'rtg.exe "OUTDIR=C:\\Program Files\\X ray\\"',
    'rtg.exe OUTDIR="C:\\My Xray\\" PNR=7',
    "rtg.exe OUTDIR=C:\\Xray\\PNR=1\\",
    "rtg.exe OUTDIR=C:\\HWND=5\\",
    "rtg.exe aOUTDIR=C:\\Xray\\",
    "rtg.exe OUTDIR=C:\\Missing\\",
    "rtg.exe DPI=120 ZOOM=2",
    'rtg.exe "PNR=1"2 "HWND="$1F',
    'rtg.exe "PNR=12 OUTDIR=C:\\Xray\\',
    'rtg.exe "" PNR=3 ""',
    "rtg.exe\tPNR=4\r\nHWND=5\x01OUTDIR=C:\\Xray\\",
    "rtg.exe PNR=\u0661\u0662",
    "rtg.exe PNR=\uff11\uff12",
    "rtg.exe PNR=1\u06623",
    "rtg.exe HWND=\uff11",
    "rtg.exe PNR=\u00bd9",
]

ENTRY_NAMES = [
    "Rtg12_1.dcm", "Rtg12_2.dcm", "Rtg12_10.dcm", "Rtg7_20.dcm", "Rtg12_8.jpg", "RTG12_4.DCM",
    "rtg12_4.dcm", "Rtg12_30.old", "Rtg12_.dcm", "Rtg12_3", "Rtg_x.dcm", "Rtg12.dcm",
    "Rtg1.2_5.dcm", "Rtg12_3.5.dcm", "Rtg12_007.dcm", "Rtg12_ 9.dcm", "Rtg12_9 .dcm",
    "Rtg12_-3.dcm", "Rtg12_$1F.dcm", "Rtg12_x1F.dcm", "Rtg12_X1f.dcm", "Rtg12_0x1F.dcm",
    "Rtg12_99999999999.dcm", "Rtg12_2147483647.dcm", "Rtg12_2147483648.dcm",
    "Rtg12_-2147483648.dcm", "Rtg12_$FFFFFFFF.dcm", "Rtg12_-$80000000.dcm",
    "Rtg12_$100000000.dcm", "Rtg12_+5.dcm", "Rtg12_-.dcm", "Rtg12_$.dcm", "Rtg12_0x.dcm",
    "Rtg12_4", "Rtg__5.dcm", "Rtg12_\u0661.dcm", "Rtg12_\uff15.dcm",
    "C:\\Temp\\RTG_IO_tmp.dcm", "C:\\dir.d\\file", "C:\\a.b:stream", "C:\\Xray\\file.",
    "C:\\Xray", "",
]


def encode(text: str) -> bytes:
    out = bytearray()
    for ch in text:
        code = ord(ch)
        if code < 0xFF:
            out.append(code)
        else:
            out += bytes([0xFF, code & 0xFF, code >> 8])
    return bytes(out)


UNDEFINED = 0xFFFFFFFF
LONG_VRS = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}


def tag(group: int, element: int) -> bytes:
    return struct.pack("<HH", group, element)


def explicit_header(group: int, element: int, vr: str, length: int) -> bytes:
    if vr in LONG_VRS:
        return tag(group, element) + vr.encode() + struct.pack("<HI", 0, length)
    return tag(group, element) + vr.encode() + struct.pack("<H", length)


def explicit(group: int, element: int, vr: str, value: bytes) -> bytes:
    return explicit_header(group, element, vr, len(value)) + value


def implicit(group: int, element: int, value: bytes) -> bytes:
    return tag(group, element) + struct.pack("<I", len(value)) + value


def item(length: int) -> bytes:
    return tag(0xFFFE, 0xE000) + struct.pack("<I", length)


ITEM_DELIMITER = tag(0xFFFE, 0xE00D) + bytes(4)
SEQUENCE_DELIMITER = tag(0xFFFE, 0xE0DD) + bytes(4)


def dicom_start(transfer_syntax: str) -> bytes:
    uid = transfer_syntax.encode()
    if len(uid) % 2:
        uid += b"\0"
    rest = explicit(0x0002, 0x0001, "OB", b"\0\1") + explicit(0x0002, 0x0010, "UI", uid)
    return bytes(128) + b"DICM" + explicit(0x0002, 0x0000, "UL", struct.pack("<I", len(rest))) + rest


PIXELS = bytes(range(1, 9))

# Whole image files and a few cut or broken ones.
EXPLICIT_IMAGE = (dicom_start("1.2.840.10008.1.2.1") + explicit(0x0028, 0x0010, "US", b"\2\0")
                  + explicit(0x7FE0, 0x0010, "OW", PIXELS))
IMPLICIT_SEQUENCE_IMAGE = (dicom_start("1.2.840.10008.1.2") + tag(0x0008, 0x1140) + struct.pack("<I", UNDEFINED)
                           + item(UNDEFINED) + implicit(0x0008, 0x1150, b"1\0") + ITEM_DELIMITER
                           + SEQUENCE_DELIMITER + implicit(0x7FE0, 0x0010, PIXELS))
EXPLICIT_SEQUENCE_IMAGE = (dicom_start("1.2.840.10008.1.2.1") + explicit_header(0x0008, 0x1140, "SQ", UNDEFINED)
                           + item(10) + explicit(0x0008, 0x1150, "UI", b"1\0")
                           + item(UNDEFINED) + explicit_header(0x0008, 0x1199, "SQ", 18) + item(10)
                           + explicit(0x0008, 0x1155, "UI", b"2\0") + ITEM_DELIMITER + SEQUENCE_DELIMITER
                           + explicit(0x7FE0, 0x0010, "OW", PIXELS))
ENCAPSULATED_IMAGE = (dicom_start("1.2.840.10008.1.2.4.50") + explicit_header(0x7FE0, 0x0010, "OB", UNDEFINED)
                      + item(0) + item(4) + b"\xff\xd8\xff\xe0" + item(4) + b"\x00\x10\xff\xd9"
                      + SEQUENCE_DELIMITER)


def big_endian_header(group: int, element: int, vr: str, length: int) -> bytes:
    if vr in LONG_VRS:
        return struct.pack(">HH", group, element) + vr.encode() + struct.pack(">HI", 0, length)
    return struct.pack(">HH", group, element) + vr.encode() + struct.pack(">H", length)


# Explicit VR big endian with a private sequence as UN of undefined length (implicit VR little
# endian inside), a UN sequence in little endian, trailing padding and zeros, VRs the reader
# does not know, a private syntax.
BIG_ENDIAN_IMAGE = (dicom_start("1.2.840.10008.1.2.2") + big_endian_header(0x0028, 0x0010, "US", 2) + b"\0\2"
                    + big_endian_header(0x0009, 0x1002, "UN", UNDEFINED) + item(UNDEFINED) + implicit(0x0009, 0x1003, b"\5\6")
                    + ITEM_DELIMITER + SEQUENCE_DELIMITER + big_endian_header(0x7FE0, 0x0010, "OW", len(PIXELS)) + PIXELS)
UN_SEQUENCE_IMAGE = (dicom_start("1.2.840.10008.1.2.1") + explicit(0x0009, 0x0010, "LO", b"MARVESSA")
                     + explicit_header(0x0009, 0x1002, "UN", UNDEFINED) + item(10) + implicit(0x0009, 0x1003, b"\5\6")
                     + SEQUENCE_DELIMITER + explicit(0x7FE0, 0x0010, "OW", PIXELS))
PADDED_IMAGE = EXPLICIT_IMAGE + explicit(0xFFFC, 0xFFFC, "OB", bytes(4)) + bytes(3)
UNKNOWN_VR_IMAGE = (dicom_start("1.2.840.10008.1.2.1") + tag(0x0009, 0x1001) + b"ZV" + struct.pack("<HI", 0, 2) + b"\1\2"
                    + tag(0x0008, 0x0068) + b"UK" + struct.pack("<H", 4) + b"FOR " + tag(0x0009, 0x1002) + b"??"
                    + struct.pack("<H", 0) + explicit(0x7FE0, 0x0010, "OW", PIXELS))
PRIVATE_SYNTAX_IMAGE = dicom_start("1.2.840.113619.5.2") + implicit(0x0028, 0x0010, b"\2\0") + implicit(0x7FE0, 0x0010, PIXELS)
DEFLATED_IMAGE = dicom_start("1.2.840.10008.1.2.1.99") + bytes([0x63, 0x60, 0x80, 0x03, 0x00, 0x05, 0xF0, 0x01, 0x11])
DICOM_FILES = [
    EXPLICIT_IMAGE,
    IMPLICIT_SEQUENCE_IMAGE,
    EXPLICIT_SEQUENCE_IMAGE,
    ENCAPSULATED_IMAGE,
    BIG_ENDIAN_IMAGE,
    UN_SEQUENCE_IMAGE,
    PADDED_IMAGE,
    UNKNOWN_VR_IMAGE,
    PRIVATE_SYNTAX_IMAGE,
    DEFLATED_IMAGE,
    EXPLICIT_IMAGE[:-3],
    ENCAPSULATED_IMAGE[:-8],
    BIG_ENDIAN_IMAGE[:-5],
]


def write_bytes(folder: pathlib.Path, seeds):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for data in seeds:
        (folder / ("seed-" + hashlib.sha1(data).hexdigest()[:12])).write_bytes(data)


def write(folder: pathlib.Path, texts):
    write_bytes(folder, [encode(text) for text in texts])


here = pathlib.Path(__file__).resolve().parent
# The files a DICOM toolkit wrote for the unit tests (every encoding, private elements, padding).
WRITTEN_FILES = [path.read_bytes() for path in sorted((here.parent / "tests" / "unit" / "filing" / "data").glob("*.dcm"))]
write(here / "corpus" / "fuzz_command_line", COMMAND_LINES)
write(here / "corpus" / "fuzz_entry_number", ENTRY_NAMES)
write_bytes(here / "corpus" / "fuzz_whole_dicom", DICOM_FILES + WRITTEN_FILES)
