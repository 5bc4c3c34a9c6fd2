#!/usr/bin/env python3
"""The Japanese guide for Windows authors, as the kit ships it.

The guide (docs/windows-guide-ja.html) must open as UTF-8 on any Windows: a byte order mark,
strict UTF-8, the charset declared, no script, an ASCII file name, every picture and every
anchor it points at there. It quotes the maker's window (spans of class "ui") and the
patcher's boxes (spans of class "box"): each quote must be a text of
app/updmake/maker_texts.cpp or ui/texts.cpp (a format's %s and %d stand for any text), and
every labelled control, column and note of the window, and the boxes an end user meets,
must be quoted, so that neither a changed label nor a new option leaves the guide behind
unnoticed.

The kit's layouts are those of cmake/kit.cmake's install rules: the source tree is
configured afresh in a temporary folder, with stand-ins for the Windows programs and for the
host programs (nothing needs to be built), and its components "windows" (the .zip) and
"kit" (the .deb) are installed there. The guide must lie at the top of the .zip, beside updmake.exe, and in the .deb's
doc folder, and pass the same checks in each place.

usage: check_windows_guide.py SOURCE_DIR BUILD_DIR CMAKE GENERATOR HOST_PROGRAM...
  HOST_PROGRAM: the programs the "kit" component installs, as paths in BUILD_DIR (they
  need not be built: stand-ins take their places in the fresh tree)
"""
import html
import html.parser
import os
import re
import subprocess
import sys
import tempfile

GUIDE = "windows-guide-ja.html"
BOM = b"\xef\xbb\xbf"

# The patcher's texts an end user meets, which the guide must show (ui/texts.cpp).
BOXES_SHOWN = [
    "kTextFinished", "kTextFinalCaption", "kTextChecking", "kTextSpecifySource",
    "kTextDialogTitle", "kTextSourceNotFound", "kTextSourceSizeDiffers",
    "kTextSourceVersionDiffers", "kTextLeftOutQuestion", "kTextNotTheProductsFolder",
    "kTextNothingChanged", "kTextLeftOut", "kTextAlreadyRestored",
    "kTextAnotherRun", "kTextSpaceShort", "kTextUndoCaption", "kTextUndoFinished", "kTextNotTakenBack", "kTextFolderNotWritable",
    "kTextContinue",
]

problems = []


def problem(text):
    problems.append(text)


def c_literals(path):
    """Each `const char kName[] = "..." "...";` of a source, decoded, by its name; and
    every other string literal of the file under a name of its own."""
    with open(path, encoding="utf-8") as source:
        text = source.read()
    literal = r'"(?:[^"\\\n]|\\.)*"'
    found = {}
    for match in re.finditer(r"const char (k\w+)\[\]\s*=\s*((?:%s\s*)+);" % literal, text):
        found[match.group(1)] = decode_c(match.group(2))
    for index, match in enumerate(re.finditer(r"return\s+((?:%s\s*)+);" % literal, text)):
        found["return#%d" % index] = decode_c(match.group(1))
    if not found:
        problem("%s: no texts found in it" % path)
    return found


def decode_c(pieces):
    escapes = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "0": "\0", "'": "'"}
    out = []
    for piece in re.findall(r'"((?:[^"\\\n]|\\.)*)"', pieces):
        at = 0
        while at < len(piece):
            if piece[at] == "\\":
                out.append(escapes[piece[at + 1]])
                at += 2
            else:
                out.append(piece[at])
                at += 1
    return "".join(out)


class Source:
    """The texts of one source file, matched the way the guide quotes them."""

    def __init__(self, path):
        self.path = path
        self.texts = c_literals(path)
        self.shapes = {}
        for name, text in self.texts.items():
            # A filter's parts are separate texts; an accelerator shows as its letter.
            for part in text.split("\0"):
                for form in {part, part.replace("&", "")}:
                    form = form.strip("\r\n")
                    if form:
                        self.shapes.setdefault(name, []).append(form)

    def matches(self, quote):
        """The names of the texts the quote is taken from: a piece of a text between its
        format fields, or the whole text with its fields filled in."""
        names = set()
        for name, forms in self.shapes.items():
            for form in forms:
                pieces = re.split(r"%[sd]", form)
                if any(quote in piece for piece in pieces):
                    names.add(name)
                    continue
                pattern = "".join(
                    re.escape(piece) if i % 2 == 0 else (r"[0-9]+" if piece == "%d" else r".+")
                    for i, piece in enumerate(re.split(r"(%[sd])", form)))
                if re.fullmatch(pattern, quote, re.S):
                    names.add(name)
        return names


class GuideParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.quotes = []  # (class, text)
        self.open_quote = None
        self.images = []
        self.ids = set()
        self.links = []
        self.scripts = 0
        self.charset_meta = False

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if "id" in attributes:
            self.ids.add(attributes["id"])
        if tag == "script" or any(name.startswith("on") for name in attributes):
            self.scripts += 1
        if tag == "meta":
            content = (attributes.get("content") or "").lower().replace(" ", "")
            if (attributes.get("charset") or "").lower() == "utf-8" or "charset=utf-8" in content:
                self.charset_meta = True
        if tag == "img":
            self.images.append(attributes.get("src", ""))
        if tag == "a" and attributes.get("href", "").startswith("#"):
            self.links.append(attributes["href"][1:])
        if self.open_quote is not None:
            if tag == "br":
                self.open_quote[1].append("\n")
            else:
                problem("a quote holds a tag <%s>: %s" % (tag, "".join(self.open_quote[1])))
            return
        if tag == "span" and attributes.get("class") in ("ui", "box"):
            self.open_quote = (attributes["class"], [])

    def handle_endtag(self, tag):
        if tag == "span" and self.open_quote is not None:
            kind, parts = self.open_quote
            self.quotes.append((kind, "".join(parts)))
            self.open_quote = None

    def handle_data(self, data):
        if self.open_quote is not None:
            self.open_quote[1].append(data)

    def handle_entityref(self, name):
        self.handle_data(html.unescape("&%s;" % name))

    def handle_charref(self, name):
        self.handle_data(html.unescape("&#%s;" % name))


def check_guide(path, where, window, boxes):
    """The guide at `path`, as `where` carries it; its pictures relative to it."""
    if not os.path.isfile(path):
        problem("%s: the guide is missing (%s)" % (where, path))
        return
    name = os.path.basename(path)
    if not name.isascii():
        problem("%s: the guide's name %r is not ASCII" % (where, name))
    with open(path, "rb") as guide:
        data = guide.read()
    if not data.startswith(BOM):
        problem("%s: the guide does not begin with the UTF-8 byte order mark" % where)
    try:
        text = data[len(BOM):].decode("utf-8", errors="strict") if data.startswith(BOM) \
            else data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as error:
        problem("%s: the guide is not valid UTF-8: %s" % (where, error))
        return
    # A browser looks for the declaration in the first 1024 bytes.
    head = data[:1024].decode("utf-8", errors="replace").lower()
    if "charset=utf-8" not in head.replace(" ", "") and 'charset="utf-8"' not in head:
        problem("%s: no charset declared in the first 1024 bytes" % where)
    parser = GuideParser()
    parser.feed(text)
    parser.close()
    if not parser.charset_meta:
        problem("%s: no <meta> declares the charset utf-8" % where)
    if parser.scripts:
        problem("%s: the guide holds a script, which a browser blocks in a downloaded file"
                % where)
    if not parser.images:
        problem("%s: the guide shows no picture" % where)
    folder = os.path.dirname(path)
    for source in parser.images:
        if not source or "\\" in source or not os.path.isfile(os.path.join(folder, source)):
            problem("%s: the picture %r is not there beside the guide" % (where, source))
    for link in parser.links:
        if link not in parser.ids:
            problem("%s: the link #%s goes nowhere" % (where, link))

    quoted = {"ui": set(), "box": set()}
    counts = {"ui": 0, "box": 0}
    for kind, quote in parser.quotes:
        counts[kind] += 1
        source = window if kind == "ui" else boxes
        names = source.matches(quote)
        if not names:
            problem("%s: the quote %r is no text of %s" % (where, quote, source.path))
        quoted[kind] |= names
    # The window's controls with an accelerator, its columns and notes, all quoted.
    required = [name for name, value in window.texts.items()
                if "(&" in value or name.startswith(("kMakerColumn", "kMakerNote"))]
    if len(required) < 10:
        problem("only %d controls, columns and notes found in %s" % (len(required), window.path))
    for name in required:
        if name not in quoted["ui"]:
            problem("%s: the window's %s (%r) is not quoted" % (where, name, window.texts[name]))
    for name in BOXES_SHOWN:
        if name not in boxes.texts:
            problem("%s no longer has %s" % (boxes.path, name))
        elif name not in quoted["box"]:
            problem("%s: the patcher's %s (%r) is not quoted" % (where, name, boxes.texts[name]))
    print("%s: %s, %d quotes of the window and %d of the boxes, %d pictures" %
          (where, path, counts["ui"], counts["box"], len(parser.images)))


def run(command, log):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        problem("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout))
        return False
    log.write(result.stdout)
    return True


def install_layouts(source_dir, build_dir, cmake, generator, host_programs, work):
    """The tree configured afresh in `work`, its "windows" and "kit" components installed;
    returns the two prefixes, or None."""
    win32 = os.path.join(work, "win32")
    os.makedirs(os.path.join(win32, "app", "win32"))
    for program in ("upd.exe", "updpkg.exe", "updmake.exe"):
        with open(os.path.join(win32, "app", "win32", program), "wb") as stand_in:
            stand_in.write(b"MZ stand-in\n")
    tree = os.path.join(work, "tree")
    with open(os.path.join(work, "log.txt"), "w") as log:
        if not run([cmake, "-S", source_dir, "-B", tree, "-G", generator,
                    "-DUPD_BUILD_TESTS=OFF", "-DUPD_WIN32_BUILD_DIR=" + win32], log):
            return None
        # Stand-ins for the host programs, where the fresh tree would build them.
        for program in host_programs:
            relative = os.path.relpath(program, build_dir)
            if relative.startswith(".."):
                problem("%s lies outside %s" % (program, build_dir))
                return None
            stand_in = os.path.join(tree, relative)
            os.makedirs(os.path.dirname(stand_in), exist_ok=True)
            with open(stand_in, "wb") as written:
                written.write(b"#!/bin/sh\n")
        prefixes = {}
        for component in ("windows", "kit"):
            prefix = os.path.join(work, component)
            if not run([cmake, "--install", tree, "--component", component, "--prefix", prefix],
                       log):
                return None
            prefixes[component] = prefix
    return prefixes


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, build_dir, cmake, generator = sys.argv[1:5]
    host_programs = sys.argv[5:]
    window = Source(os.path.join(source_dir, "app", "updmake", "maker_texts.cpp"))
    boxes = Source(os.path.join(source_dir, "ui", "texts.cpp"))
    guide = os.path.join(source_dir, "docs", GUIDE)
    check_guide(guide, "docs/", window, boxes)

    with tempfile.TemporaryDirectory(prefix="upd-guide-") as work:
        prefixes = install_layouts(source_dir, build_dir, cmake, generator, host_programs, work)
        if prefixes is not None:
            zip_top = prefixes["windows"]
            zip_guide = os.path.join(zip_top, GUIDE)
            check_guide(zip_guide, "the .zip", window, boxes)
            if not os.path.isfile(os.path.join(zip_top, "updmake.exe")):
                problem("the .zip's top holds no updmake.exe for the guide to lie beside")
            if os.path.exists(os.path.join(zip_top, "docs", GUIDE)):
                problem("the .zip carries the guide twice (docs/ too)")
            deb_guide = os.path.join(prefixes["kit"], "share", "doc", "upd", GUIDE)
            check_guide(deb_guide, "the .deb", window, boxes)
            if os.path.isfile(deb_guide):
                with open(deb_guide, "rb") as shipped, open(guide, "rb") as written:
                    if shipped.read() != written.read():
                        problem("the .deb's guide is not the guide of docs/")
            if os.path.isfile(zip_guide):
                # The .zip's copy differs in where its pictures are, and nowhere else.
                with open(zip_guide, "rb") as shipped, open(guide, "rb") as written:
                    if shipped.read().replace(b' src="docs/', b' src="') != written.read():
                        problem("the .zip's guide is not the guide of docs/ with its "
                                "pictures in docs/")

    if problems:
        for text in problems:
            print("check_windows_guide: " + text, file=sys.stderr)
        return 1
    print("check_windows_guide: the guide is in both kits, valid UTF-8, true to the window "
          "and the boxes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
