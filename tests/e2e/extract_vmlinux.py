#!/usr/bin/env python3
"""Writes the uncompressed kernel ELF (vmlinux) out of an x86 bzImage.

usage: extract_vmlinux.py BZIMAGE VMLINUX

QEMU boots the ELF straight through its PVH entry note, which skips the
bzImage's own decompressor (several seconds under TCG). The boot header says
where the compressed payload sits (setup sectors, payload offset and
length); the payload is an xz or gzip stream of the ELF (Debian: xz).
"""
import gzip
import lzma
import struct
import sys


def payload(image: bytes) -> bytes:
    if image[0x202:0x206] != b"HdrS":
        sys.exit("extract_vmlinux: not a bzImage (no HdrS boot header)")
    setup_sectors = image[0x1F1] or 4
    offset, length = struct.unpack_from("<II", image, 0x248)
    start = (setup_sectors + 1) * 512 + offset
    return image[start:start + length]


def decompress(data: bytes) -> bytes:
    if data.startswith(b"\xfd7zXZ\x00"):
        # The kernel's xz stream is followed by its size; keep the stream only.
        return lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data)
    if data.startswith(b"\x1f\x8b"):
        return gzip.GzipFile(fileobj=__import__("io").BytesIO(data)).read()
    sys.exit("extract_vmlinux: payload compression %s is not handled" % data[:6].hex())


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        elf = decompress(payload(f.read()))
    if not elf.startswith(b"\x7fELF"):
        sys.exit("extract_vmlinux: the payload is no ELF image")
    with open(sys.argv[2], "wb") as f:
        f.write(elf)


if __name__ == "__main__":
    main()
