#!/usr/bin/env python3
"""A one-shot HTTP server on 127.0.0.1 for report tests: prints its port, then accepts
COUNT connections one after another, reads each request whole (head, then Content-Length
bytes of body), appends the raw bytes to OUT and answers "HTTP/1.0 200 OK".

Usage: record_server.py OUT COUNT"""
import socket
import struct
import sys


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(60)  # never outlive a test that forgot us
    print(listener.getsockname()[1], flush=True)
    with open(out, "wb") as record:
        for _ in range(count):
            conn, _ = listener.accept()
            with conn:
                conn.settimeout(30)
                request = read_request(conn)
                record.write(struct.pack(">I", len(request)) + request)
                record.flush()
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthanks")
    listener.close()


if __name__ == "__main__":
    main()
