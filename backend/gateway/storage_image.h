#pragma once

// Image transformations of the render path (thumbnails, map previews), done with QImage.

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::gateway {

struct ImageTransform {
    std::optional<int> width;
    std::optional<int> height;
    std::string resize = "cover"; // cover, contain, fill
    int quality = 80;
    std::string format = "origin";
};

// Reads width, height, resize, quality and format from query pairs; an error text on a bad value.
std::optional<ImageTransform> parseImageTransform(const std::vector<std::pair<std::string, std::string>> &params,
                                                  std::string *error);

struct TransformedImage {
    QByteArray bytes;
    QByteArray contentType;
};

// Scales the image; the output keeps the input's format (PNG, JPEG, GIF become PNG/JPEG/PNG).
// Empty bytes when the input is not an image Qt can read.
TransformedImage transformImage(const QByteArray &input, const ImageTransform &t);

} // namespace quorvel::gateway
