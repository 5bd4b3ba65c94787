"""Opens forms with python-docx, independently of the component's engine.

usage: open_forms.py FORM.docx...
One line per form: its path, a tab, and a digest of its body's text (every paragraph of the
body and of its tables, in order), or "ERROR" and the reason when python-docx cannot open it.
"""
import hashlib
import sys

import docx
from docx.oxml.ns import qn


def main():
    for path in sys.argv[1:]:
        try:
            body = docx.Document(path).element.body
            texts = ["".join(t.text or "" for t in p.iter(qn("w:t"))) for p in body.iter(qn("w:p"))]
            digest = hashlib.sha256("\n".join(texts).encode("utf-8")).hexdigest()
            print("%s\t%s" % (path, digest))
        except Exception as error:  # any failure to open is the finding
            print("%s\tERROR %s" % (path, str(error).replace("\n", " ")))


main()
