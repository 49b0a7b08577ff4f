#!/usr/bin/env python3
"""End-to-end tests of the brisko tool: its links decode back to every parameter, JSON
output parses, registry keys, values and the consent setting change through the
library's registry below a moved root, registry documents show and convert, reports
reach a local server only with consent, bad input fails with a clear message, and the
program holds one copy of the library.

Usage: tool_test.py BRISKO_TOOL KB_HOST"""
import base64
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

TOOL = None
HOST = None
LANG = "C.UTF-8"

OPEN_RECORD = "0x40011@core/file/unix/posixsp:Open:671"
POSIX_CODE = 0xFFF1


def run(*args, lang=LANG):
    env = dict(os.environ, LANG=lang)
    return subprocess.run([TOOL, *args], capture_output=True, env=env, timeout=60)


def ok(*args, **kw):
    r = run(*args, **kw)
    if r.returncode != 0:
        raise AssertionError(f"brisko {args} exited {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def decoded(link):
    doc = json.loads(ok("decode", "--json", link).decode("utf-8"))  # strict UTF-8 as well as JSON
    return doc["params"]


def by_key(params):
    return {p["key"]: p for p in params}


def chain_param(record, name):
    return next(p["value"] for p in record["params"] if p["name"] == name)


class LinkRoundTrip(unittest.TestCase):
    def test_link_has_the_knowledge_base_address_and_a_url_safe_token(self):
        link = ok("link", OPEN_RECORD).decode().strip()
        prefix = f"https://{HOST}/errorcode/"
        self.assertTrue(link.startswith(prefix), link)
        token = link[len(prefix):]
        self.assertTrue(token)
        self.assertFalse(set(token) - set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="))

    def test_decode_recovers_every_parameter(self):
        link = ok("link", "--product", 'Quenlor "Home"; edition', "--extra", "trial", "--version", "12.3",
                  "--build", "0xA71C", "--number", "7", "--log",
                  "0xBE0005@core/common/registry/linux/reg_linux:RegKey::Open:120",
                  OPEN_RECORD, "errno=13").decode().strip()
        params = decoded(link)
        keys = [p["key"] for p in params]
        # system facts, the chain, then the product in the order the library writes them
        self.assertEqual(keys[-7:], [11, 8, 9, 5, 6, 10, 18])
        p = by_key(params)
        self.assertEqual(p[4]["value"], LANG)
        self.assertEqual(p[5]["value"], 'Quenlor "Home"; edition')
        self.assertEqual(p[6]["value"], "trial")
        self.assertEqual(p[8]["value"], "12.3")
        self.assertEqual(p[9]["value"], str(0xA71C))
        self.assertEqual(p[10]["value"], "7")
        self.assertEqual(p[18]["value"], "Log")
        self.assertEqual(len(p[14]["value"]), 36)

        records = p[11]["records"]
        self.assertEqual([r["code"] for r in records], [0xBE0005, 0x40011, POSIX_CODE])
        expected_sites = [("core/common/registry/linux/reg_linux", "RegKey::Open", 120),
                          ("core/file/unix/posixsp", "Open", 671),
                          ("core/common/error", "AddPosixError", 346)]
        for record, (file, function, line) in zip(records, expected_sites):
            self.assertEqual(chain_param(record, "$file"), file)
            self.assertEqual(chain_param(record, "$func"), function)
            self.assertEqual(chain_param(record, "$line"), line)
        # The chain in a link carries codes and places only: the errno shows in parameter 15
        # of the compact form.

    def test_long_chain_falls_back_to_codes_and_location_ids(self):
        file = "core/file/unix/" + "deep/" * 40 + "posixsp"
        records = [f"0x40011@{file}:Open:{line}" for line in range(1, 6)]
        p = by_key(decoded(ok("link", *records, "errno=13").decode().strip()))
        self.assertNotIn(11, p)
        self.assertEqual(p[15]["value"], "+".join(["0x00040011"] * 5 + ["0x0000FFF1", "0x0000000D"]))
        self.assertEqual(len(p[16]["value"].split("+")), 6)

    def test_same_chain_gives_the_same_location_ids_as_rawinfo(self):
        args = [OPEN_RECORD, "errno=2"]
        raw = json.loads(ok("rawinfo", "--json", *args))
        records = by_key(decoded(ok("link", *args).decode().strip()))[11]["records"]
        self.assertEqual([s["id"] for s in raw["sites"]], [r["id"] for r in records])

    def test_success_value_has_no_error_parameters(self):
        p = by_key(decoded(ok("link").decode().strip()))
        self.assertFalse({11, 15, 16} & set(p))
        self.assertEqual(p[5]["value"], "Quenlor MirrovanHome")

    def test_pasted_link_reads_as_the_link(self):
        link = ok("link", OPEN_RECORD, "errno=2").decode().strip()
        expected = decoded(link)
        for pasted in [f"  {link}\n", f"{link}?utm_source=mail", f"{link}#section", f"\t{link}?a=/b#c/d \r\n",
                       link.rsplit("/", 1)[1] + "?"]:
            with self.subTest(pasted=pasted):
                self.assertEqual(decoded(pasted), expected)

    def test_text_output_names_the_parameters(self):
        link = ok("link", OPEN_RECORD, "errno=2").decode().strip()
        text = ok("decode", link).decode()
        self.assertIn('"Quenlor MirrovanHome"', text)
        self.assertIn("0x00040011", text)
        self.assertIn("$func = \"Open\"", text)
        self.assertIn("$line = 346", text)


class RawInfoOutput(unittest.TestCase):
    def test_json_holds_params_sites_and_codes(self):
        raw = json.loads(ok("rawinfo", "--json", "--version", "7.1", OPEN_RECORD, "errno=2").decode("utf-8"))
        self.assertEqual(raw["params"]["8"], "7.1")
        self.assertEqual(raw["params"]["4"], LANG)
        self.assertEqual(raw["codes"], "0x00040011+0x0000FFF1+0x00000002")
        self.assertEqual([(s["code"], s["file"], s["function"], s["line"]) for s in raw["sites"]],
                         [(0x40011, "core/file/unix/posixsp", "Open", 671),
                          (POSIX_CODE, "core/common/error", "AddPosixError", 346)])

    def test_json_stays_valid_for_any_bytes(self):
        product = b'bad \xff utf-8, "quotes", \\ and \x1b[2J control'
        raw = json.loads(ok("rawinfo", "--json", "--product", product, "40011h").decode("utf-8"))
        self.assertEqual(raw["params"]["5"], 'bad \ufffd utf-8, "quotes", \\ and \x1b[2J control')
        self.assertEqual(raw["sites"][0]["file"], None)
        self.assertNotIn(b"\x1b", ok("rawinfo", "--product", product))  # text output escapes it


class Failures(unittest.TestCase):
    def setUp(self):
        self.link = ok("link", OPEN_RECORD).decode().strip()
        self.token = self.link.rsplit("/", 1)[1]

    def assertFails(self, args, status, message):
        r = run(*args)
        self.assertEqual(r.returncode, status, r.stderr)
        self.assertIn(message, r.stderr.decode())
        self.assertEqual(r.stdout, b"")

    def test_damaged_tokens(self):
        flipped = ("B" if self.token[10] != "B" else "C")
        cases = [
            (self.token[:10] + flipped + self.token[11:], "digest does not match"),
            (self.token[:-4], "bytes; a token is whole 16-byte blocks"),
            (self.token[:-1], "not whole groups of four"),
            (self.token[:8] + "+" + self.token[9:], "character '+' at position 9 is not in its alphabet"),
            (self.link.replace("/errorcode/", "/errorcode/ "), "character 0x20 at position 1"),
            ("A=" + self.token[2:], "character '=' at position 2 is padding before the end"),
            ("https://" + HOST + "/errorcode/", "empty"),
            ("QUJD", "bytes; a token is whole 16-byte blocks"),
        ]
        for token, message in cases:
            with self.subTest(token=token):
                self.assertFails(["decode", token], 1, message)

    @unittest.skipUnless(shutil.which("openssl"), "needs the openssl program")
    def test_token_made_with_another_key(self):
        text = b'18="Log";'
        text += b"\0" * (-len(text) % 16)
        cipher = subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", "00" * 16],
                                input=text, capture_output=True, check=True).stdout
        token = base64.urlsafe_b64encode(cipher + hashlib.md5(cipher).digest()).decode()
        self.assertFails(["decode", token], 1, "another query key")

    def test_usage_errors_name_the_argument(self):
        cases = [
            (["decode"], "missing LINK_OR_TOKEN"),
            (["decode", self.token, "extra"], "'extra'"),
            (["decode", "--bogus", self.token], "'--bogus'"),
            (["link", "nonsense"], "'nonsense'"),
            (["link", "0"], "code 0"),
            (["link", "0x100000000"], "'0x100000000'"),
            (["link", "0x40011@file:671"], "'0x40011@file:671'"),
            (["link", "0x40011@f:Open:x"], "'0x40011@f:Open:x'"),
            (["link", "errno=2"], "'errno=2'"),
            (["link", "0x40011", "errno=two"], "'errno=two'"),
            (["link", "--version", "7"], "'7'"),
            (["link", "--build"], "'--build'"),
            (["link", "--log=yes"], "'--log'"),
            (["rawinfo", "--number", "-1"], "'-1'"),
            # the facts carry neither the extra text nor the log marker
            (["rawinfo", "--extra", "trial"], "'--extra'"),
            (["rawinfo", "--log"], "'--log'"),
            (["frobnicate"], "'frobnicate'"),
            (["help", "frobnicate"], "'frobnicate'"),
            (["help", "link", "decode"], "'decode'"),
            (["--version", "link"], "--version"),
            (["report", "--wait", "soon"], "'soon'"),
            (["report", "--wait", "86401"], "'86401'"),
            (["report", "--wait"], "'--wait'"),
            (["report", "--root"], "'--root'"),
            (["report", "--connect", "127.0.0.1"], "'127.0.0.1'"),
            (["report", "--connect", ":80"], "':80'"),
            (["report", "--connect", "127.0.0.1:http"], "'http'"),
            (["report", "--connect", "127.0.0.1:0"], "'127.0.0.1:0'"),
            (["report", "--connect", "127.0.0.1:65536"], "'65536'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFails(args, 2, message)

    def test_unwritable_output_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([TOOL, "link", "0x40011"], stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot write the output", r.stderr.decode())

    def test_every_command_has_help(self):
        for command in [[], ["link"], ["rawinfo"], ["decode"], ["report"], ["xml"], ["reg"], ["consent"]]:
            with self.subTest(command=command):
                out = ok(*command, "--help").decode()
                self.assertIn("Usage: brisko", out)
                self.assertEqual(ok("help", *command).decode(), out)

    def test_overview_lists_the_exit_statuses(self):
        out = ok("--help").decode()
        statuses = re.findall(r"^  ([0-9])  ", out.split("Exit status:")[1], re.MULTILINE)
        self.assertEqual(statuses, ["0", "1", "2"])

    def test_version_names_the_build_and_the_host_but_never_the_key(self):
        out = ok("--version").decode()
        self.assertRegex(out, r"^brisko [0-9]+\.[0-9]+\.[0-9]+\nbuild [0-9]+\nknowledge base (.*)\n$")
        self.assertIn(f"knowledge base {HOST}\n", out)
        self.assertIsNone(re.search(r"[0-9A-F]{16}", out))


def registry_with_consent(root, value):
    """A settings document under root holding the DWORD "CEP" = value, as the registry writes it."""
    os.makedirs(os.path.join(root, "etc", "Quenlor"))
    with open(os.path.join(root, "etc", "Quenlor", "MirrovanHome.config"), "w") as f:
        f.write('<registry name="MirrovanHome"><key name="Settings">'
                f'<value name="CEP" type="Tdword">"{value}"</value></key></registry>')


class LocalServer:
    """A loopback listener on a thread of its own: takes connections, reads each request
    whole and answers it with `answer` (None: stays silent until stopped)."""

    def __init__(self, answer):
        self.answer = answer
        self.requests = []
        self.accepted = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.listener.settimeout(0.1)
        while not self.stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.accepted += 1
            with conn:
                data = b""
                conn.settimeout(10)
                while b"\r\n\r\n" not in data or len(data) < data.index(b"\r\n\r\n") + 4 + self.length(data):
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                self.requests.append(data)
                if self.answer is None:
                    self.stop.wait()
                else:
                    conn.sendall(self.answer)

    @staticmethod
    def length(data):
        m = re.search(rb"\r\nContent-Length:([0-9]+)\r\n", data)
        return int(m.group(1)) if m else 0

    def close(self):
        self.stop.set()
        self.thread.join()
        self.listener.close()


class Report(unittest.TestCase):
    def report(self, root, *options):
        return run("report", "--root", root, *options, OPEN_RECORD, "errno=2")

    def report_with_consent(self, port, *options):
        """brisko report with consent given, connecting to port on the loopback address."""
        with tempfile.TemporaryDirectory() as root:
            registry_with_consent(root, 1)
            return self.report(root, *options, "--connect", f"127.0.0.1:{port}")

    def test_without_consent_nothing_is_sent(self):
        server = LocalServer(b"HTTP/1.0 200 OK\r\n\r\n")
        try:
            for value in [None, "0"]:
                with self.subTest(value=value), tempfile.TemporaryDirectory() as root:
                    if value is not None:
                        registry_with_consent(root, value)
                    r = self.report(root, "--wait", "1", "--connect", f"127.0.0.1:{server.port}")
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stdout, b"not sent: no consent to the customer experience programme\n")
                    self.assertEqual(r.stderr, b"")
        finally:
            server.close()
        self.assertEqual(server.accepted, 0)

    def test_with_consent_the_status_line_is_printed(self):
        server = LocalServer(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        try:
            r = self.report_with_consent(server.port)
        finally:
            server.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, f"sent to 127.0.0.1:{server.port}: HTTP/1.1 200 OK\n".encode())
        self.assertEqual(len(server.requests), 1)
        head = server.requests[0].split(b"\r\n\r\n")[0].decode().split("\r\n")
        # Only the connection moved: the request still names the knowledge-base host.
        self.assertEqual(head[0], f"POST https://{HOST}/errorcode/ HTTP/1.0")
        self.assertEqual(head[-1], f"Host:{HOST}")

    def test_with_consent_a_refused_connection_is_named(self):
        closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        closed.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
        port = closed.getsockname()[1]
        try:
            r = self.report_with_consent(port)
        finally:
            closed.close()
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout, f"not sent: connection to 127.0.0.1:{port} refused or timed out\n".encode())

    def test_with_consent_a_silent_server_runs_out_the_wait(self):
        server = LocalServer(None)
        try:
            started = time.monotonic()
            r = self.report_with_consent(server.port, "--wait", "1")
            took = time.monotonic() - started
        finally:
            server.close()
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stdout, b"not delivered within 1 s (time-out); the report is dropped\n")
        self.assertEqual(server.accepted, 1)
        # The wait, then at most the bounded stop of the worker at exit.
        self.assertGreaterEqual(took, 1)
        self.assertLess(took, 6)


# A registry document as another program lays it out: two-space indentation, a
# declaration without the blank, references and non-ASCII text.
REGISTRY_DOCUMENT = """<?xml version="1.0" encoding="UTF-8"?>
<registry name="Settings"><value name="CEP" type="Tdword">"1"</value><key name="Sub &lt;x&gt;">
<value name="s" type="TString">"a &amp; b &#xe9; \u6f22 &#x1F600;"</value><key name="Empty"/></key>
<value name="bin" type="TBinaryValue">"QUI="</value></registry>
"""


def xmllint(*args):
    return subprocess.run(["xmllint", *args], capture_output=True, check=True).stdout


@unittest.skipUnless(shutil.which("xmllint"), "needs the xmllint program")
class XmlDocuments(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        source = self.path("source.xml")
        with open(source, "w", encoding="utf-8") as f:
            f.write(REGISTRY_DOCUMENT)
        self.formatted = self.path("formatted.xml")
        with open(self.formatted, "wb") as f:
            f.write(xmllint("--format", source))

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def canonical(self, path):
        return xmllint("--noblanks", "--c14n", path)

    def test_show_prints_the_same_document_indented(self):
        shown = ok("xml", "show", self.formatted)
        self.assertTrue(shown.startswith(b'<?xml version="1.0" encoding="UTF-8" ?>\r\n<registry name="Settings">\r\n'
                                         b'\t<value name="CEP" type="Tdword">"1"</value>\r\n'), shown)
        self.assertEqual(self.canonical(self.write("shown.xml", shown)), self.canonical(self.formatted))

    def test_convert_between_the_forms_keeps_the_document(self):
        shown = ok("xml", "show", self.formatted)
        binary = self.path("doc.bin")
        ok("xml", "convert", "--to", "binary", self.formatted, binary)
        with open(binary, "rb") as f:
            self.assertEqual(f.read(4), b"BXML")
        self.assertEqual(ok("xml", "show", binary), shown)
        # back to text in place, as the registry writes its documents
        ok("xml", "convert", "--to=text", binary, binary)
        with open(binary, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"\xef\xbb\xbf<?xml"), text[:8])
        self.assertEqual(self.canonical(binary), self.canonical(self.formatted))
        self.assertEqual(ok("xml", "show", binary), shown)

    def test_unreadable_documents_give_the_reason_and_position(self):
        binary = self.path("whole.bin")
        ok("xml", "convert", "--to", "binary", self.formatted, binary)
        with open(binary, "rb") as f:
            whole = f.read()
        cases = [
            ("open.xml", b"<registry>\n  <key></registry>", "at line 2, column 8: it is not well-formed XML"),
            ("empty.xml", b"", "at line 1, column 1: it is not well-formed XML"),
            ("deep.xml", b"<k>" * 300 + b"</k>" * 300, "nest deeper than 256 levels"),
            ("cut.bin", whole[:len(whole) // 2], "(binary XML): it cannot be read to its end"),
            ("version.bin", b"BXML\x09\x09", "(binary XML): its binary form cannot be decoded"),
        ]
        for name, data, message in cases:
            with self.subTest(name=name):
                for args in (["show"], ["convert", "--to", "binary"]):
                    out = self.path("out")
                    r = run("xml", *args, self.write(name, data), *([out] if "convert" in args else []))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(f"'{self.path(name)}'", r.stderr.decode())
                    self.assertIn(message, r.stderr.decode())
                    self.assertEqual(r.stdout, b"")
                    self.assertFalse(os.path.exists(out))

    def test_missing_and_unwritable_files_are_named(self):
        cases = [
            (["show", self.path("absent.xml")], "cannot open '" + self.path("absent.xml") + "'"),
            (["convert", "--to", "text", self.formatted, self.path("no/such/dir.xml")],
             "cannot write '" + self.path("no/such/dir.xml") + "'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run("xml", *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr.decode())
                self.assertIn("(No such file or directory)", r.stderr.decode())

    def test_usage_errors(self):
        f = self.formatted
        cases = [
            ([], "missing show or convert"),
            (["print", f], "unknown xml command 'print'"),
            (["show"], "missing FILE"),
            (["show", f, f], "unexpected argument"),
            (["show", "--to", "text", f], "'--to' belongs to convert"),
            (["convert", f, f], "convert needs --to"),
            (["convert", "--to", "json", f, f], "'json'"),
            (["convert", "--to", "text", f], "missing IN or OUT"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run("xml", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr.decode())


KEY = "HKLM\\Software\\Quenlor\\Tool"


class RegistryCommands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.root = self.dir.name

    def reg(self, *args):
        return run("reg", "--root", self.root, *args)

    def document(self, name="Tool"):
        return os.path.join(self.root, "etc", "Quenlor", name + ".config")

    def test_each_type_is_stored_and_read_back(self):
        cases = [
            ("TString", ['say "hi" \u00e9'], 'say "hi" \u00e9', '(TString) = "say \\"hi\\" \u00e9"'),
            ("TMultiString", ["one", "", "two words"], ["one", "", "two words"],
             '(TMultiString) = ["one", "", "two words"]'),
            # no texts are stored as the empty text, which reads as one empty text
            ("TMultiString", [], [""], '(TMultiString) = [""]'),
            ("Tdword", ["0x2A"], 42, "(Tdword) = 42 (0x0000002A)"),
            ("Tdword", ["4294967295"], 4294967295, "(Tdword) = 4294967295 (0xFFFFFFFF)"),
            ("Tqword", ["10h"], 16, "(Tqword) = 16 (0x0000000000000010)"),
            ("TBinaryValue", ["0a1bFF"], "0a1bff", "(TBinaryValue) = 0a1bff"),
            ("TBinaryValue", [""], "", "(TBinaryValue) = (no bytes)"),
            ("TTypedBinaryValue", ["7", "00ff"], {"type": 7, "data": "00ff"},
             "(TTypedBinaryValue) = type 7 (0x00000007), 00ff"),
        ]
        for n, (kind, values, expected, text) in enumerate(cases):
            name = f"Value{n}"
            with self.subTest(kind=kind, values=values):
                self.assertEqual(self.reg("set", "--type", kind, KEY, name, *values).returncode, 0)
                # Names match without regard to case and show as stored.
                self.assertEqual(ok("reg", "--root", self.root, "query", KEY, name.upper()).decode(),
                                 f"{name} {text}\n")
                shown = json.loads(ok("reg", "--root", self.root, "query", "--json", "--type", kind, KEY, name))
                self.assertEqual(shown, {"name": name, "type": kind, "value": expected})
        listed = json.loads(ok("reg", "--root", self.root, "list", "--json", KEY))
        self.assertEqual(listed["keys"], [])
        self.assertEqual([v["name"] for v in listed["values"]], [f"Value{n}" for n in range(len(cases))])
        # The document on disk is the registry's own, and other parsers read it.
        self.assertTrue(os.path.exists(self.document()))
        if shutil.which("xmllint"):
            xmllint("--noout", self.document())
        self.assertIn(b'<value name="Value3" type="Tdword">"42"</value>', ok("xml", "show", self.document()))

    def test_command_lines_in_order(self):
        sub = KEY + "\\Sub\\Deeper"
        steps = [
            # args, exit status, exact stdout (None: not checked), text in stderr
            (["list", KEY], 1, b"", "cannot open key 'HKLM\\Software\\Quenlor\\Tool': The subkey cannot be found."),
            (["set", sub, "Greeting", "hello"], 0, b"", ""),
            (["list", "hklm\\software\\quenlor\\tool"], 0,
             b"Keys of hklm\\software\\quenlor\\tool:\n  Sub\nValues: (none)\n", ""),
            (["query", sub, "greeting"], 0, b'Greeting (TString) = "hello"\n', ""),
            (["query", sub, "Missing"], 1, b"", "cannot read value 'Missing' of '" + sub + "': The value cannot be found."),
            (["query", "--type", "Tdword", sub, "Greeting"], 1, b"", "is a TString, not a Tdword"),
            (["set", "HKLM\\Software", "x", "y"], 1, b"", "This operation on Linux registry is not supported."),
            (["delete", sub, "Missing"], 1, b"", "cannot delete value 'Missing'"),
            (["delete", sub, "GREETING"], 0, b"", ""),
            (["list", sub], 0, b"Keys of " + sub.encode() + b": (none)\nValues: (none)\n", ""),
            (["delete", KEY + "\\Sub"], 0, b"", ""),
            (["query", sub, "Greeting"], 1, b"", "The subkey cannot be found."),
            (["delete", KEY + "\\Sub"], 1, b"", "cannot delete key"),
            (["delete", "HKCU"], 1, b"", "'HKCU' is a root key, which cannot be deleted"),
            (["delete", KEY], 0, b"", ""),
        ]
        for args, status, out, message in steps:
            with self.subTest(args=args):
                r = self.reg(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                if out is not None:
                    self.assertEqual(r.stdout, out)
                self.assertIn(message, r.stderr.decode())
        self.assertFalse(os.path.exists(self.document()))

    def test_consent_is_what_the_library_reads(self):
        steps = [
            (["consent", "show"], b"off\n"),
            (["consent", "on"], b""),
            (["consent", "show"], b"on\n"),
            (["reg", "query", "HKLM\\Software\\Quenlor\\MirrovanHome\\Settings", "CEP"],
             b"CEP (Tdword) = 1 (0x00000001)\n"),
            (["consent", "off"], b""),
            (["consent", "show"], b"off\n"),
            # a value of another kind is no consent
            (["reg", "set", "--type", "TString", "HKLM\\Software\\Quenlor\\MirrovanHome\\Settings", "CEP", "1"], b""),
            (["consent", "show"], b"off\n"),
            (["reg", "set", "--type", "Tqword", "HKLM\\Software\\Quenlor\\MirrovanHome\\Settings", "CEP", "1"], b""),
            (["consent", "show"], b"off\n"),
            (["consent", "on"], b""),
            (["consent", "show"], b"on\n"),
        ]
        for args, out in steps:
            with self.subTest(args=args):
                self.assertEqual(ok(args[0], "--root", self.root, *args[1:]), out)
        self.assertTrue(os.path.exists(self.document("MirrovanHome")))

    def test_usage_errors(self):
        cases = [
            (["reg"], "missing query, set, delete or list"),
            (["reg", "show", KEY], "unknown reg command 'show'"),
            (["reg", "query", KEY], "missing KEYPATH or NAME"),
            (["reg", "query", KEY, "a", "b"], "unexpected argument 'b'"),
            (["reg", "list", "HKEY_CLASSES_ROOT\\x"], "does not start with HKEY_LOCAL_MACHINE"),
            (["reg", "list", "Software\\Quenlor"], "'Software\\Quenlor'"),
            (["reg", "set", "--type", "REG_SZ", KEY, "v", "x"], "unknown type 'REG_SZ'"),
            (["reg", "set", "--type", "tdword", KEY, "v", "1"], "unknown type 'tdword'"),
            (["reg", "set", "--type", "Tdword", KEY, "v"], "a Tdword needs a VALUE"),
            (["reg", "set", "--type", "Tdword", KEY, "v", "4294967296"], "larger than 4294967295"),
            (["reg", "set", "--type", "Tqword", KEY, "v", "ten"], "'ten' is not a number"),
            (["reg", "set", "--type", "TBinaryValue", KEY, "v", "abc"], "odd number of digits"),
            (["reg", "set", "--type", "TBinaryValue", KEY, "v", "zz"], "'zz' is not hexadecimal bytes"),
            (["reg", "set", "--type", "TTypedBinaryValue", KEY, "v", "1", "00", "11"], "unexpected VALUE '11'"),
            (["reg", "set", KEY, "v", "a", "b"], "unexpected VALUE 'b' for a TString"),
            (["reg", "set", "--type", "TMultiString", KEY, "v", "a\nb"], "cannot hold a line feed"),
            (["reg", "set", "--json", KEY, "v", "a"], "'--json' belongs to query and list"),
            (["reg", "delete", "--type", "TString", KEY], "'--type' belongs to query and set"),
            (["reg", "--root", "", "list", KEY], "--root needs a directory"),
            (["consent", "--root", "/nonexistent/registry", "on"], "'/nonexistent/registry' is not a directory"),
            (["consent"], "missing on, off or show"),
            (["consent", "yes"], "unknown consent command 'yes'"),
            (["consent", "on", "now"], "unexpected argument 'now'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                # Below the moved root, so that a line taken by mistake cannot reach /etc.
                moved = args if "--root" in args else [args[0], "--root", self.root, *args[1:]]
                r = run(*moved)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr.decode())
                self.assertEqual(r.stdout, b"")
        self.assertEqual(os.listdir(self.root), [])


class OneCopy(unittest.TestCase):
    def test_the_tool_holds_one_copy_of_the_library(self):
        dynamic = subprocess.run(["readelf", "-d", TOOL], capture_output=True, text=True, check=True).stdout
        self.assertNotRegex(dynamic, r"NEEDED.*\[libbrisko\.so")
        undefined = subprocess.run(["nm", "-D", "-C", "--undefined-only", TOOL],
                                   capture_output=True, text=True, check=True).stdout
        self.assertNotIn("Brisko::", undefined)
        # Every named symbol of the library is defined once (by its mangled name, which
        # tells a constructor's variants apart); helpers in unnamed namespaces are private
        # to their source file and may share a name, as may the compiler's local copies of
        # an inline function (".isra.0", ".part.0", ".cold": a suffix after a dot).
        defined = subprocess.run(["nm", "--defined-only", TOOL], capture_output=True, text=True, check=True).stdout
        names = [line.split(" ", 2)[2] for line in defined.splitlines() if line.count(" ") >= 2]
        library = [n for n in names if re.match(r"_Z(T[VIS])?NK?6(Brisko|Common)", n) and "_GLOBAL__N" not in n
                   and "." not in n]
        self.assertIn("_ZN6Brisko14GetLinkByErrorERKN6Common5ErrorERNSt7__cxx1112basic_stringIcSt11char_traitsIcE"
                      "SaIcEEERKNS_15ProductPropertyEb", library)
        twice = sorted({n for n in library if library.count(n) > 1})
        self.assertEqual(twice, [])


if __name__ == "__main__":
    TOOL, HOST = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
