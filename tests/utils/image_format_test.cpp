/*
 * Feeds the first bytes of a file to imageFormatOf and checks which image format, if any, comes
 * back.
 */
#include "utils/image_format.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ImageFormat, TheSignatureDecidesNotTheName) {
    // The rows that begin with zero bytes pass their length, 12, because QByteArray would
    // otherwise stop at the first zero. Their literal is split in two so that the f of ftyp is not
    // read as one more hex digit of \x18.
    const struct {
        QByteArray head;
        const char *extension; // nullptr: not an image we know
    } cases[] = {
        {QByteArray("\xFF\xD8\xFF\xE0rest"), "jpg"},
        {QByteArray("\x89PNG\r\n\x1A\nrest"), "png"},
        {QByteArray("\x89PNG"), nullptr}, // cut short
        {QByteArray("GIF89a..."), "gif"},
        {QByteArray("RIFF\x10\x20\x30\x40WEBPVP8 "), "webp"},
        {QByteArray("RIFF\x10\x20\x30\x40WAVEfmt "), nullptr},
        {QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypmp42",
                    12),
         nullptr},
        {QByteArray(), nullptr},
    };
    for (const auto &c : cases) {
        const auto format = imageFormatOf(c.head);
        if (!c.extension) {
            EXPECT_FALSE(format) << c.head.toHex().toStdString();
            continue;
        }
        ASSERT_TRUE(format) << c.head.toHex().toStdString();
        EXPECT_EQ(format->extension, QString::fromLatin1(c.extension));
        EXPECT_TRUE(format->contentType.startsWith(QStringLiteral("image/")));
    }
}
