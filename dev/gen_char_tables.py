#!/usr/bin/env python3
"""Writes pipeline/normalizers/char_tables.cpp: the character data the
normalizers and pre-tokenizers test per code point, each set in the Unicode
version that the reference behaviour was built with.

Three sources, each the data of one version:
  --ucd DIR         Unicode 18.0.0 character database: Debian's unicode-data
                    18.0.0-1 (dpkg-deb -x unicode-data_18.0.0-1_all.deb; DIR is
                    its usr/share/unicode). White_Space, Alphabetic, the
                    numeric categories and the lowercase mappings, the data of
                    the standard character methods (is_whitespace,
                    is_alphabetic, is_numeric, to_lowercase).
  --categories FILE src/tables.rs of the unicode_categories crate 0.1.1, as
                    Debian ships it (librust-unicode-categories-dev 0.1.1-2,
                    /usr/share/cargo/registry/unicode_categories-0.1.1): the
                    Unicode 8 category lists that BERT-style cleaning and
                    punctuation splitting test.
  unicodedata2 9.0.0.post4 (PyPI), importable: the Unicode 9 marks that
                    accent stripping removes. Its sdist builds on CPython 3.11
                    with two edits: a `ucnhash.h` that includes
                    "internal/pycore_ucnhash.h" under Py_BUILD_CORE, and
                    `Py_SET_TYPE(&UCD_Type, &PyType_Type)` in PyInit_unicodedata2.

Output: a two-stage table of 16-bit flags (blocks of 128 code points,
identical blocks shared) and the lowercase mappings, sorted by code point.

Usage: python3 dev/gen_char_tables.py --ucd DIR --categories FILE [output]
"""
import argparse
import re
from pathlib import Path

import unicodedata2

from two_stage_table import MAX, rows, two_stage

BLOCK = 128

# Flag bits, in the order of CharFlag in pipeline/normalizers/char_tables.h.
FLAGS = [
    "alphabetic", "numeric", "lowercase_changes",
    "cat_other", "cat_mark_nonspacing", "cat_mark", "cat_punctuation",
    "cat_decimal_digit", "cat_connector_punctuation", "mark_unicode9",
    "stable_nfd", "stable_nfc", "stable_nfkd", "stable_nfkc",
]


def ucd_ranges(path, wanted):
    """Code points of the `wanted` property in a PropList-style file."""
    members = set()
    for line in open(path, encoding="utf-8"):
        fields = [f.strip() for f in line.split("#")[0].split(";")]
        if len(fields) < 2 or fields[1] != wanted:
            continue
        first, _, last = fields[0].partition("..")
        members.update(range(int(first, 16), int(last or first, 16) + 1))
    return members


def unicode_data(path):
    """General category of every assigned code point, the simple lowercase
    mappings and the non-zero canonical combining classes."""
    category, lower, combining_class = {}, {}, {}
    rows = [line.split(";") for line in open(path, encoding="utf-8")]
    i = 0
    while i < len(rows):
        row = rows[i]
        cp = int(row[0], 16)
        if row[1].endswith("First>"):
            for c in range(cp, int(rows[i + 1][0], 16) + 1):
                category[c] = row[2]
            i += 2
            continue
        category[cp] = row[2]
        if row[3] != "0":
            combining_class[cp] = int(row[3])
        if row[13]:
            lower[cp] = [int(row[13], 16)]
        i += 1
    return category, lower, combining_class


def special_lowercase(path, lower):
    """Overrides `lower` with SpecialCasing's unconditional lowercase mappings."""
    for line in open(path, encoding="utf-8"):
        fields = [f.strip() for f in line.split("#")[0].split(";")]
        if len(fields) < 5 or fields[4]:  # empty line, or a conditional mapping
            continue
        cp = int(fields[0], 16)
        mapped = [int(x, 16) for x in fields[1].split()]
        if mapped == [cp]:
            lower.pop(cp, None)
        else:
            lower[cp] = mapped


def crate_table(text, name):
    body = re.search(r"pub static " + name + r" : &'static \[char\] = &\[(.*?)\];", text, re.S)
    return {int(x, 16) for x in re.findall(r"\\u\{([0-9A-Fa-f]+)\}", body.group(1))}


def crate_sets(path):
    text = Path(path).read_text(encoding="utf-8")
    private_use = set(range(0xE000, 0xF900)) | set(range(0xF0000, 0xFFFFE)) | set(range(0x100000, 0x10FFFE))
    private_use |= crate_table(text, "OTHER_PRIVATE_USE")
    other = crate_table(text, "OTHER_CONTROL") | crate_table(text, "OTHER_FORMAT") | private_use
    mark_nonspacing = crate_table(text, "MARK_NONSPACING")
    mark = mark_nonspacing | crate_table(text, "MARK_SPACE_COMBINING") | crate_table(text, "MARK_ENCLOSING")
    punctuation = set()
    for name in ("CONNECTOR", "DASH", "CLOSE", "FINAL_QUOTE", "INITIAL_QUOTE", "OTHER", "OPEN"):
        punctuation |= crate_table(text, "PUNCTUATION_" + name)
    return {
        "cat_other": other,
        "cat_mark_nonspacing": mark_nonspacing,
        "cat_mark": mark,
        "cat_punctuation": punctuation,
        "cat_decimal_digit": crate_table(text, "NUMBER_DECIMAL_DIGIT"),
        "cat_connector_punctuation": crate_table(text, "PUNCTUATION_CONNECTOR"),
    }


def flag_sets(ucd, categories):
    category, lower, combining_class = unicode_data(ucd / "UnicodeData.txt")
    special_lowercase(ucd / "SpecialCasing.txt", lower)
    sets = {
        "alphabetic": ucd_ranges(ucd / "DerivedCoreProperties.txt", "Alphabetic"),
        "numeric": {cp for cp, cat in category.items() if cat in ("Nd", "Nl", "No")},
        "lowercase_changes": set(lower),
    }
    sets.update(crate_sets(categories))
    # A code point whose quick check is Yes and whose combining class is 0
    # leaves every text it stands in unchanged under that form (nothing
    # decomposes, reorders or composes around it). Taken from Unicode 18, this
    # holds for the Unicode 17 forms too: a code point unassigned in 17 counts
    # as unstable here whenever 18 gave it a mapping or a class, which only
    # sends more text down the full normalisation.
    starters = {cp for cp in range(MAX) if combining_class.get(cp, 0) == 0}
    for form in ("NFD", "NFC", "NFKD", "NFKC"):
        not_yes = ucd_ranges(ucd / "DerivedNormalizationProps.txt", form + "_QC")
        sets["stable_" + form.lower()] = starters - not_yes - set(range(0xD800, 0xE000))
    assert unicodedata2.unidata_version == "9.0.0", unicodedata2.unidata_version
    sets["mark_unicode9"] = {
        cp for cp in range(MAX)
        if not 0xD800 <= cp <= 0xDFFF and unicodedata2.category(chr(cp)).startswith("M")
    }
    return sets, lower


def flags_of(sets):
    flags = [0] * MAX
    for bit, name in enumerate(FLAGS):
        for cp in sets[name]:
            flags[cp] |= 1 << bit
    return flags


def render(sets, lower):
    index, blocks = two_stage(flags_of(sets), BLOCK)
    single = sorted((cp, m[0]) for cp, m in lower.items() if len(m) == 1)
    multi = sorted((cp, m) for cp, m in lower.items() if len(m) > 1)
    assert all(len(m) <= 3 for _, m in multi)
    flat = [v for block in blocks for v in block]
    multi_rows = "\n".join(
        "    {0x%04x, {%s}}," % (cp, ", ".join("0x%04x" % x for x in m + [0] * (3 - len(m)))) for cp, m in multi)
    return f"""// Generated by dev/gen_char_tables.py; do not edit. Sources: Unicode 18.0.0 (Debian
// unicode-data 18.0.0-1), unicode_categories 0.1.1 tables (Unicode 8, Debian librust-unicode-categories-dev 0.1.1-2),
// unicodedata2 {unicodedata2.unidata_version} (Unicode 9 marks).
#include "pipeline/normalizers/char_tables.h"

#include <algorithm>

namespace normalizers::detail {{

const std::uint16_t kFlagBlockIndex[{len(index)}] = {{
{rows(index, 16, 2)}
}};

const std::uint16_t kFlagBlocks[{len(flat)}] = {{
{rows(flat, 16, 3)}
}};

const LowercasePair kLowercaseSingle[{len(single)}] = {{
{chr(10).join("    {0x%04x, 0x%04x}," % pair for pair in single)}
}};

const LowercaseMulti kLowercaseMulti[{len(multi)}] = {{
{multi_rows}
}};

const std::size_t kLowercaseSingleCount = {len(single)};
const std::size_t kLowercaseMultiCount = {len(multi)};

}}  // namespace normalizers::detail

namespace normalizers {{

std::size_t to_lowercase(char32_t c, char32_t* out) {{
  out[0] = c;
  if ((char_flags(c) & kLowercaseChanges) == 0) return 1;
  const auto* single_end = detail::kLowercaseSingle + detail::kLowercaseSingleCount;
  const auto* single = std::lower_bound(detail::kLowercaseSingle, single_end, c,
                                        [](const detail::LowercasePair& pair, char32_t key) {{ return pair.from < key; }});
  if (single != single_end && single->from == c) {{
    out[0] = single->to;
    return 1;
  }}
  const auto* multi_end = detail::kLowercaseMulti + detail::kLowercaseMultiCount;
  const auto* multi = std::lower_bound(detail::kLowercaseMulti, multi_end, c,
                                       [](const detail::LowercaseMulti& entry, char32_t key) {{ return entry.from < key; }});
  std::size_t count = 0;
  while (count < 3 && multi->to[count] != 0) {{
    out[count] = multi->to[count];
    ++count;
  }}
  return count;
}}

}}  // namespace normalizers
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ucd", type=Path, required=True)
    parser.add_argument("--categories", type=Path, required=True)
    parser.add_argument("output", nargs="?", type=Path,
                        default=Path(__file__).resolve().parent.parent / "pipeline/normalizers/char_tables.cpp")
    args = parser.parse_args()
    sets, lower = flag_sets(args.ucd, args.categories)
    args.output.write_text(render(sets, lower), encoding="utf-8")


if __name__ == "__main__":
    main()
