"""Writes the fuzz targets' generated seeds: packages and archives made here and from the
built form templates, so that no binary seed is kept in the repository.

usage: make_seeds.py FORMS_DIR OUT_DIR
OUT_DIR/docx_package, OUT_DIR/docx_main_part and OUT_DIR/update_zip are made afresh.
"""
import os
import shutil
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
STAMP = (2024, 1, 1, 0, 0, 0)  # the same bytes on every build

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
DOCUMENT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/settings" Target="settings.xml"/></Relationships>')
SETTINGS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:settings xmlns:w="%s">'
            '<w:documentProtection w:edit="forms" w:enforcement="1" '
            'w:unprotectPassword="0000A5CC"/></w:settings>' % W)


def body(inner):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="%s">'
            '<w:body>%s<w:sectPr/></w:body></w:document>' % (W, inner))


SMALL_BODY = body(
    '<w:p><w:bookmarkStart w:id="1" w:name="ORVIK_A"/><w:r><w:t>a</w:t></w:r></w:p>'
    '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc><w:tc><w:p/></w:tc>'
    '<w:tc><w:p><w:r><w:t>&lt;XM/&gt;</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'
    '<w:p><w:bookmarkEnd w:id="1"/><w:pPr><w:sectPr><w:formProt/></w:sectPr></w:pPr></w:p>')


def package(path, parts, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w") as out:
        for name, data in parts:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = method
            out.writestr(info, data)


def main():
    forms, out = sys.argv[1], sys.argv[2]
    targets = {name: os.path.join(out, name)
               for name in ("docx_package", "docx_main_part", "update_zip")}
    for folder in targets.values():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    templates = sorted(f for f in os.listdir(forms) if f.endswith(".docx"))
    for number, name in enumerate(templates, start=1):
        source = os.path.join(forms, name)
        shutil.copyfile(source, os.path.join(targets["docx_package"], "template-%d.docx" % number))
        shutil.copyfile(source, os.path.join(targets["update_zip"], "template-%d.zip" % number))
        with zipfile.ZipFile(source) as form:
            main_part = form.read("word/document.xml")
        with open(os.path.join(targets["docx_main_part"], "template-%d.xml" % number), "wb") as f:
            f.write(main_part)

    small = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS),
             ("word/_rels/document.xml.rels", DOCUMENT_RELS), ("word/document.xml", SMALL_BODY),
             ("word/settings.xml", SETTINGS)]
    package(os.path.join(targets["docx_package"], "small-deflated.docx"), small)
    package(os.path.join(targets["docx_package"], "small-stored.docx"), small, zipfile.ZIP_STORED)

    # Regression seeds: nesting at and just over the engine's limit (the walks through nested
    # content once ran out of stack), a carriage return in a text (it read back as a line feed
    # after a save).
    for depth in (994, 996):
        nested = "<w:p>" + "<w:x>" * depth + "<w:r><w:t>deep</w:t></w:r>" + "</w:x>" * depth + "</w:p>"
        with open(os.path.join(targets["docx_main_part"], "nested-%d.xml" % depth), "w") as f:
            f.write(body(nested + "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"))
    with open(os.path.join(targets["docx_main_part"], "carriage-return.xml"), "w") as f:
        f.write(body("<w:p><w:r><w:t>a&#13;b&#13;&#10;c</w:t></w:r></w:p>"
                     "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"))

    base = b"\x00\x01\x02\x03\x04\x05\x06\x07SQLite format 3\x00" + bytes(range(256)) * 4
    package(os.path.join(targets["update_zip"], "base-stored.zip"), [("base.orv", base)],
            zipfile.ZIP_STORED)
    package(os.path.join(targets["update_zip"], "base-folders.zip"),
            [("data/", b""), ("data/readme.txt", b"update\r\n"), ("BASE.ORV", base),
             ("win\\style.txt", b"w")])
    # Regression seeds: more unpacked than the limits allow (a zip bomb once filled the disk), a
    # name that is a file and a folder (it failed with a foreign error).
    package(os.path.join(targets["update_zip"], "bomb.zip"), [("base.orv", bytes(8 << 20))])
    package(os.path.join(targets["update_zip"], "file-and-folder.zip"),
            [("a", b"file"), ("a/b", b"inside a file")])


main()
