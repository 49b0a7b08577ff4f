"""Reads every N.xml of a folder with xml.etree and compares the tree, pictured as
name[attributes]{"text"child"tail"...}, with N.expected. Exits 1 on any difference."""
import os
import sys
import xml.etree.ElementTree as ElementTree

XML_NAMESPACE = "{http://www.w3.org/XML/1998/namespace}"


def quoted(text):
    out = '"'
    data = text.encode("utf-16-le")
    for i in range(0, len(data), 2):
        unit = data[i] | data[i + 1] << 8
        if 0x20 <= unit < 0x7F and unit not in (0x22, 0x5C):
            out += chr(unit)
        else:
            out += "\\u%04X" % unit
    return out + '"'


def describe(element):
    out = element.tag
    attributes = sorted(
        (name.replace(XML_NAMESPACE, "xml:").encode(), value) for name, value in element.attrib.items())
    if attributes:
        out += "[" + ",".join(name.decode() + "=" + quoted(value) for name, value in attributes) + "]"
    out += "{"
    if element.text:
        out += quoted(element.text)
    for child in element:
        out += describe(child)
        if child.tail:
            out += quoted(child.tail)
    return out + "}"


def main(folder):
    failures = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xml"):
            continue
        path = os.path.join(folder, name)
        with open(path[:-4] + ".expected", encoding="utf-8") as f:
            expected = f.read()
        try:
            actual = describe(ElementTree.parse(path).getroot())
        except ElementTree.ParseError as error:
            actual = "parse error: %s" % error
        if actual != expected:
            failures += 1
            print("%s\n  expected %s\n  actual   %s" % (name, expected, actual))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
