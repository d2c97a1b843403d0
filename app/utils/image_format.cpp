/*
 * Recognises image formats by signature bytes at fixed offsets, either in a given view or in the
 * head of a file.
 */
#include "utils/image_format.h"

#include <QFile>

namespace quorvel {

std::optional<ImageFormat> imageFormatOf(QByteArrayView head) {
    const auto startsWith = [&](QByteArrayView signature, qsizetype at = 0) {
        // The length is checked first because sliced needs a range inside the view; input that is
        // too short or empty simply does not match.
        return head.size() >= at + signature.size() && head.sliced(at, signature.size()) == signature;
    };
    if (startsWith("\xFF\xD8\xFF")) {
        return ImageFormat{QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    }
    if (startsWith("\x89PNG\r\n\x1A\n")) {
        return ImageFormat{QStringLiteral("png"), QStringLiteral("image/png")};
    }
    if (startsWith("GIF87a") || startsWith("GIF89a")) {
        return ImageFormat{QStringLiteral("gif"), QStringLiteral("image/gif")};
    }
    // RIFF also wraps other kinds of data, so the type at offset 8 has to match too.
    if (startsWith("RIFF") && startsWith("WEBP", 8)) {
        return ImageFormat{QStringLiteral("webp"), QStringLiteral("image/webp")};
    }
    if (startsWith("ftyp", 4)) {
        for (const char *brand : {"heic", "heix", "heim", "heis", "mif1", "msf1"}) {
            if (startsWith(brand, 8)) {
                return ImageFormat{QStringLiteral("heic"), QStringLiteral("image/heic")};
            }
        }
    }
    return std::nullopt;
}

std::optional<ImageFormat> imageFormatOfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The furthest test ends at byte 12 (offset 8 plus four), so 16 bytes are enough.
    return imageFormatOf(file.read(16));
}

} // namespace quorvel
