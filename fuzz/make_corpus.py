#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The targets read bytes below 0xFF as the characters U+0000..U+00FE and 0xFF followed by two
bytes (low byte first) as any other UTF-16 unit; the seeds are written the same way.
Run it again after changing the lists; it replaces the seed folders."""
import hashlib
import pathlib
import shutil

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


def write(folder: pathlib.Path, texts):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for text in texts:
        data = encode(text)
        (folder / ("seed-" + hashlib.sha1(data).hexdigest()[:12])).write_bytes(data)


here = pathlib.Path(__file__).resolve().parent
write(here / "corpus" / "fuzz_command_line", COMMAND_LINES)
write(here / "corpus" / "fuzz_entry_number", ENTRY_NAMES)
