#pragma once

// multipart/form-data bodies (RFC 7578), as browser and JavaScript clients send uploads.

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::gateway {

struct FormPart {
    std::string name;
    std::optional<std::string> filename; // set for file parts
    QByteArray contentType;              // empty when the part has none
    QByteArray data;
};

// The boundary of a multipart/form-data content type, or empty for any other type.
QByteArray formBoundary(const QByteArray &contentType);

// The parts of a form; nullopt when the body is not a complete form with this boundary.
std::optional<std::vector<FormPart>> parseForm(const QByteArray &body, const QByteArray &boundary);

} // namespace quorvel::gateway
