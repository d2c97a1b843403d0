#!/usr/bin/env python3
"""Writes the five bundled legal document PDFs: short placeholder texts of our own that stand in
until the operator's documents are published. Run from the repository root; the files go to
app/resources/docs/ and are committed."""

import os
import zlib

DOCUMENTS = [
    ("privacy_policy.pdf", "Datenschutzerklärung", "Privacy Policy"),
    ("dpa.pdf", "Auftragsverarbeitungsvertrag (AVV)", "Data Processing Agreement"),
    ("license_agreement.pdf", "Lizenzvereinbarung", "License Contract"),
    ("terms.pdf", "Allgemeine Geschäftsbedingungen (AGB)", "Terms & Conditions"),
    ("tom.pdf", "Technische und organisatorische Maßnahmen (TOM)", "Technical and Organizational Measures"),
]

BODY_DE = [
    "Dies ist ein Platzhalter, der mit der App ausgeliefert wird.",
    "Die verbindliche Fassung dieses Dokuments veröffentlicht der Betreiber;",
    "sobald eine Verbindung besteht, zeigt die App die aktuelle Version.",
]
BODY_EN = [
    "This is a placeholder that ships with the app.",
    "The binding version of this document is published by the operator;",
    "once a connection is available, the app shows the current version.",
]


def pdf_text(text):
    data = text.encode("cp1252")
    return b"(" + data.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def page_stream(title_de, title_en):
    lines = [(b"F2", 20, title_de), (b"F1", 11, "")]
    lines += [(b"F1", 11, line) for line in BODY_DE]
    lines += [(b"F1", 11, ""), (b"F2", 16, title_en), (b"F1", 11, "")]
    lines += [(b"F1", 11, line) for line in BODY_EN]
    out = [b"BT", b"72 770 Td"]
    for font, size, text in lines:
        out.append(b"/" + font + b" " + str(size).encode() + b" Tf")
        out.append(pdf_text(text) + b" Tj")
        out.append(b"0 -" + str(int(size * 1.6)).encode() + b" Td")
    out.append(b"ET")
    return zlib.compress(b"\n".join(out))


def write_pdf(path, title_de, title_en):
    stream = page_stream(title_de, title_en)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        b"<< /Length " + str(len(stream)).encode() + b" /Filter /FlateDecode >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        b"<< /Title " + pdf_text(title_de) + b" >>",
    ]
    body = b"%PDF-1.4\n"
    offsets = []
    for number, obj in enumerate(objects, start=1):
        offsets.append(len(body))
        body += str(number).encode() + b" 0 obj\n" + obj + b"\nendobj\n"
    xref = len(body)
    body += b"xref\n0 " + str(len(objects) + 1).encode() + b"\n0000000000 65535 f \n"
    for offset in offsets:
        body += ("%010d 00000 n \n" % offset).encode()
    body += (b"trailer\n<< /Size " + str(len(objects) + 1).encode() + b" /Root 1 0 R /Info "
             + str(len(objects)).encode() + b" 0 R >>\nstartxref\n" + str(xref).encode() + b"\n%%EOF\n")
    with open(path, "wb") as handle:
        handle.write(body)


def main():
    folder = os.path.join("app", "resources", "docs")
    os.makedirs(folder, exist_ok=True)
    for file_name, title_de, title_en in DOCUMENTS:
        write_pdf(os.path.join(folder, file_name), title_de, title_en)


if __name__ == "__main__":
    main()
