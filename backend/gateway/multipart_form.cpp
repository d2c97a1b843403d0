/*
 * Cuts a multipart/form-data body into its parts. formBoundary first takes the boundary out of the
 * content type, and parseForm then splits the body at it. The whole body has to be in memory, and
 * one malformed part fails the entire form, so a caller never gets half of one.
 */
#include "multipart_form.h"

#include <QList>

namespace quorvel::gateway {

namespace {

// The value of `key` in a header's parameters (name="x"; filename="y"), unquoted.
std::optional<std::string> parameter(const QByteArray &header, const QByteArray &key) {
    for (QByteArray param : header.split(';')) {
        param = param.trimmed();
        const qsizetype eq = param.indexOf('=');
        // The name found is lowered before the comparison, so key has to be passed in lower case.
        // The first match wins.
        if (eq <= 0 || param.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toStdString();
    }
    return std::nullopt;
}

} // namespace

QByteArray formBoundary(const QByteArray &contentType) {
    const qsizetype semi = contentType.indexOf(';');
    if ((semi < 0 ? contentType : contentType.left(semi)).trimmed().toLower() != "multipart/form-data")
        return {};
    const auto boundary = parameter(contentType.mid(semi + 1), "boundary");
    // RFC 2046 allows 1 to 70 characters.
    if (semi < 0 || !boundary || boundary->empty() || boundary->size() > 70)
        return QByteArray("-"); // a form without a usable boundary never parses
    return QByteArray::fromStdString(*boundary);
}

std::optional<std::vector<FormPart>> parseForm(const QByteArray &body, const QByteArray &boundary) {
    const QByteArray delimiter = "--" + boundary;
    std::vector<FormPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    // Text in front of the first delimiter is skipped. At the top of each round pos stands on the
    // two hyphens of a delimiter.
    if (pos < 0 || boundary.isEmpty())
        return std::nullopt;
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (headEnd < 0 || next < 0 || headEnd > next)
            return std::nullopt;
        FormPart part;
        bool named = false;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes
        // off below.
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray field = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (field == "content-disposition") {
                if (!value.toLower().startsWith("form-data"))
                    return std::nullopt;
                if (auto name = parameter(value, "name")) {
                    part.name = *name;
                    named = true;
                }
                part.filename = parameter(value, "filename");
            } else if (field == "content-type") {
                part.contentType = value;
            }
        }
        if (!named)
            return std::nullopt;
        // The data lies between the blank line and the line break that belongs to the next
        // delimiter. With headEnd 50 and next 60 it starts at 54 and has 6 bytes.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // Steps over that line break only, so the next round starts on the delimiter again.
        pos = next + 2;
    }
}

} // namespace quorvel::gateway
