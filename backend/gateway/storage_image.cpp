/*
 * Turns query parameters into a checked set of options, then decodes, scales and re-encodes an
 * image held in memory. Parsing reports a bad value through an error text, while the
 * transformation signals failure by returning empty bytes. The two share no state: the options
 * struct passed between them carries everything, including the defaults for parameters that were
 * not given.
 */
#include "storage_image.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace quorvel::gateway {

namespace {
constexpr int kMaxDimension = 2500;

// Accepts plain digits only, so a sign, space or decimal point gives nullopt. The six-digit cap
// keeps std::stoi from overflowing: the largest input is 999999.
std::optional<int> parseInt(const std::string &text) {
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::stoi(text);
}
} // namespace

// Stops at the first bad value and writes *error, which must not be null. Unknown keys are
// ignored. A repeated key overwrites the earlier one, except that a size of 0 leaves it standing:
// width=300 followed by width=0 stays 300.
std::optional<ImageTransform> parseImageTransform(const std::vector<std::pair<std::string, std::string>> &params,
                                                  std::string *error) {
    ImageTransform t;
    for (const auto &[key, value] : params) {
        if (key == "width" || key == "height") {
            const auto n = parseInt(value);
            if (!n || *n > kMaxDimension) {
                *error = key + " must be an integer between 0 and " + std::to_string(kMaxDimension);
                return std::nullopt;
            }
            // 0 means "keep the aspect ratio from the other side".
            if (*n > 0)
                (key == "width" ? t.width : t.height) = *n;
        } else if (key == "resize") {
            if (value != "cover" && value != "contain" && value != "fill") {
                *error = "resize must be one of cover, contain, fill";
                return std::nullopt;
            }
            t.resize = value;
        } else if (key == "quality") {
            const auto n = parseInt(value);
            if (!n || *n < 20 || *n > 100) {
                *error = "quality must be an integer between 20 and 100";
                return std::nullopt;
            }
            t.quality = *n;
        } else if (key == "format") {
            // Only the stored format is produced (no WebP/AVIF encoder here).
            if (value != "origin") {
                *error = "format must be origin";
                return std::nullopt;
            }
        }
    }
    return t;
}

TransformedImage transformImage(const QByteArray &input, const ImageTransform &t) {
    QBuffer in;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QByteArray sourceFormat = reader.format().toLower();
    QImage image = reader.read();
    if (image.isNull())
        return {};
    const int w0 = image.width();
    const int h0 = image.height();
    int w = t.width.value_or(0);
    int h = t.height.value_or(0);
    // A missing side follows the source ratio: 1600x900 with height 300 gives width 533. The
    // minimum of 1 keeps very narrow images from rounding to an empty side.
    if (w == 0 && h == 0) {
        w = w0;
        h = h0;
    } else if (w == 0) {
        w = std::max(1, int(std::lround(double(w0) * h / h0)));
    } else if (h == 0) {
        h = std::max(1, int(std::lround(double(h0) * w / w0)));
    }
    QImage out;
    if (t.resize == "fill") {
        out = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (t.resize == "contain") {
        // Fits inside the box without padding, so 400x200 into 100x100 comes out as 100x50.
        out = image.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        // Fills the box and crops the overhang evenly: 400x200 into 100x100 is scaled to 200x100,
        // then cut from x = 50.
        const QImage scaled = image.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        out = scaled.copy((scaled.width() - w) / 2, (scaled.height() - h) / 2, w, h);
    }
    const bool jpeg = sourceFormat == "jpeg" || sourceFormat == "jpg";
    TransformedImage result;
    QBuffer buffer(&result.bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    // Quality applies to JPEG alone; PNG output ignores the requested value.
    if (jpeg)
        writer.setQuality(t.quality);
    if (!writer.write(out))
        return {};
    result.contentType = jpeg ? "image/jpeg" : "image/png";
    return result;
}

} // namespace quorvel::gateway
