#!/usr/bin/env python3
"""Dumps the exports and imports of PE files as pefile reads them: the
independent oracle for Vexilor's PE reader (tests/pe/pefile_oracle_test.cpp).

Usage: pefile_dump.py OUTPUT PATH...
A PATH that is a directory stands for the *.dll files in it, sorted by name.

OUTPUT holds one record per line, fields separated by tabs, numbers in
hexadecimal:
  F path              a file begins
  X message           pefile could not read the file
  N count             the export directory's NumberOfNames
  E index rva name    a named export, not forwarded, in name-table order,
                      with its position in the name table
  W index name        a named, forwarded export
  I library name rva  an import by name and its slot's RVA
  I library #ord rva  an import by ordinal (decimal) and its slot's RVA
"""
import os
import sys

import pefile

DIRECTORIES = [
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
    pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
]


def field(text):
    if b"\t" in text or b"\n" in text:
        raise ValueError("a name holds a tab or a line feed: %r" % text)
    return text


def records(path):
    yield b"F\t" + os.fsencode(path)
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=DIRECTORIES)
    except Exception as error:  # pefile raises several kinds
        yield b"X\t" + str(error).replace("\n", " ").encode()
        return
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exports is not None:
        yield b"N\t%x" % exports.struct.NumberOfNames
        ordinals = pe.get_offset_from_rva(exports.struct.AddressOfNameOrdinals)
        for symbol in exports.symbols:
            if symbol.name is None:
                continue
            index = (symbol.ordinal_offset - ordinals) // 2
            if symbol.forwarder is not None:
                yield b"W\t%x\t" % index + field(symbol.name)
            else:
                yield b"E\t%x\t%x\t" % (index, symbol.address) + field(symbol.name)
    base = pe.OPTIONAL_HEADER.ImageBase
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for imported in entry.imports:
            if imported.import_by_ordinal:
                what = b"#%d" % imported.ordinal
            else:
                what = field(imported.name)
            yield b"I\t" + field(entry.dll) + b"\t" + what + b"\t%x" % (imported.address - base)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    paths = []
    for argument in sys.argv[2:]:
        if os.path.isdir(argument):
            paths += sorted(os.path.join(argument, name) for name in os.listdir(argument)
                            if name.lower().endswith(".dll"))
        else:
            paths.append(argument)
    with open(sys.argv[1], "wb") as out:
        for path in paths:
            for record in records(path):
                out.write(record + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
