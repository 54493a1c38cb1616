#!/usr/bin/env python3
"""Writes HTTP reply seed inputs for the reply reader's fuzz target into OUTDIR: the hostile shapes
the client's tests send (a trickled or cut body, a huge announced length, chunks of one byte, header
lines without end, gzip that is cut, corrupt or a bomb) and the sound ones around them (chunked with
extensions and trailers, an interim answer, several gzip members, deflate with and without its zlib
wrapper). Each input starts with the byte that picks the size of the pieces the target feeds.

With --large the shapes are scaled up to just below 1 MiB, the fuzzers' large input limit.

usage: scripts/http-seeds.py [--large] OUTDIR
"""
import gzip
import os
import sys
import zlib

XML = b"<result><result_code>0</result_code></result>\n"


def head(*lines):
    return b"".join(line + b"\r\n" for line in (b"HTTP/1.1 200 OK",) + lines) + b"\r\n"


def length(body, *extra):
    return head(b"Content-Type: text/xml", *extra, b"Content-Length: %d" % len(body)) + body


def chunked(body, size, *extra):
    out = head(b"Transfer-Encoding: chunked", *extra)
    for i in range(0, len(body), size):
        part = body[i:i + size]
        out += b"%x\r\n" % len(part) + part + b"\r\n"
    return out + b"0\r\n\r\n"


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def seeds(scale):
    text = XML * (50 * scale)
    packed = gzip.compress(text, mtime=0)
    yield "sound", length(text)
    yield "trickle-cut", head(b"Content-Length: 100000") + b"x" * (1000 * scale)
    yield "huge-length", head(b"Content-Length: 104857600") + b"x" * (4096 * scale)
    yield "huge-chunked", chunked(b"x" * (16 * 1024 * scale), 4096)
    yield "one-byte-chunks", chunked(b"x" * (2000 * scale), 1)
    yield "endless-headers", b"HTTP/1.1 200 OK\r\n" + (b"X-Filler: " + b"a" * 100 + b"\r\n") * (8 * scale)
    yield "long-header-line", b"HTTP/1.1 200 OK\r\nX-Filler: " + b"a" * (8000 * scale)
    yield "gzip", length(packed, b"Content-Encoding: gzip")
    yield "gzip-cut", length(packed[:-12], b"Content-Encoding: gzip")
    yield "gzip-corrupt", length(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + b"\xa5" * 300, b"Content-Encoding: gzip")
    yield "gzip-bomb", length(gzip.compress(b"x" * (1024 * 1024 * min(scale, 4)), mtime=0), b"Content-Encoding: gzip")
    yield "gzip-members", chunked(packed + gzip.compress(XML, mtime=0), 7, b"Content-Encoding: x-gzip")
    yield "gzip-then-garbage", length(packed + b"garbage", b"Content-Encoding: gzip")
    yield "deflate-zlib", length(zlib.compress(text), b"Content-Encoding: deflate")
    yield "deflate-raw", length(raw_deflate(text), b"Content-Encoding: deflate")
    yield "deflate-raw-chunked", chunked(raw_deflate(text), 1, b"Content-Encoding: deflate")
    yield "unknown-encoding", length(text, b"Content-Encoding: br")
    yield "chunk-extensions-trailers", (head(b"Transfer-Encoding: chunked") + b"5;name=value\r\nhello\r\n"
                                        + b"0\r\nX-Trailer: 1\r\nX-Other: 2\r\n\r\n")
    yield "chunk-size-overflow", head(b"Transfer-Encoding: chunked") + b"ffffffffffffffffff\r\nx\r\n"
    yield "chunk-size-huge", head(b"Transfer-Encoding: chunked") + b"7fffffffffffffff\r\n" + b"x" * (100 * scale)
    yield "interim-then-reply", b"HTTP/1.1 100 Continue\r\n\r\n" * (1 + scale) + length(text)
    yield "switching-protocols", b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n"
    yield "no-content", b"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n"
    yield "until-close", b"HTTP/1.0 500 Internal Server Error\r\n\r\n" + b"<html>" * (100 * scale)
    yield "two-lengths", head(b"Content-Length: 5", b"Content-Length: 6") + b"hello!"
    yield "length-list", head(b"Content-Length: 5, 5") + b"hello"
    yield "bare-lf", b"HTTP/1.1 502 Bad Gateway\nContent-Length: 3\n\nbad"
    yield "status-short", b"HTTP/1.1 20\r\n\r\n"
    yield "status-no-reason", b"HTTP/1.1 429\r\nContent-Length: 0\r\n\r\n"


def main():
    args = sys.argv[1:]
    large = args[:1] == ["--large"]
    if large:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__.strip().splitlines()[-1])
    outdir = args[0]
    os.makedirs(outdir, exist_ok=True)
    scale = 60 if large else 1
    # Pieces of 1, 8 and 512 bytes: each shape with all three when large, one of them when small.
    for index, (name, reply) in enumerate(seeds(scale)):
        for piece in (0, 3, 9) if large else ((0, 3, 9)[index % 3],):
            data = bytes([piece]) + reply
            if len(data) >= 1024 * 1024:
                data = data[:1024 * 1024 - 1]
            with open(os.path.join(outdir, f"{name}-{1 << piece}"), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
