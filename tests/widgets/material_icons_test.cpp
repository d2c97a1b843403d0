// The icons are glyphs of the bundled Material Icons font, looked up by name: the table is read
// from the bundled codepoints, every name the screens ask for exists in it, and the glyph drawn is
// the font's own (a missing font would draw the same fallback box for every name).
#include "models/beta_feature.h"
#include "screens/beta/beta_widgets.h"
#include "screens/planning/guest_permission_groups.h"
#include "services/permissions/permission_keys.h"
#include "widgets/material_icons.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::widgets;

namespace {

// Both renderings compared in a test must share one pixel format, because QImage equality is false
// for differing formats even when the pictures look alike.
QImage rendered(const QString &name, const QColor &colour = Qt::black) {
    return iconPixmap(name, colour, 24, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels that are more than half opaque, so the faint antialiased rim of a glyph is left
// out; an alpha of exactly 128 does not count. Colour plays no part, which lets black and navy
// glyphs be measured alike.
int inkedPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST(MaterialIconsTest, TheCodepointTableKeepsOnlyWellFormedIconLines) {
    // Eight lines go in and three survive. The "close" line carries leading, doubled and trailing
    // spaces plus a carriage return, all of which must be stripped; "ascii 0041" is valid hex and
    // is turned down for its value alone.
    const QByteArray text = "check e5ca\n"
                            "  close   e5cd  \r\n"
                            "\n"
                            "no_code\n"
                            "not_hex zz12\n"
                            "ascii 0041\n"
                            " e5cd\n"
                            "zoom_out_map e56b";
    const QHash<QString, char32_t> table = parseMaterialCodepoints(text);
    // The count also covers the rejected lines that have no check of their own: the empty one,
    // "no_code" and the bare "e5cd". Accepting one of them would raise it above 3.
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(QStringLiteral("check")), 0xE5CAu);
    EXPECT_EQ(table.value(QStringLiteral("close")), 0xE5CDu);
    EXPECT_EQ(table.value(QStringLiteral("zoom_out_map")), 0xE56Bu); // the last line without a newline
    EXPECT_FALSE(table.contains(QStringLiteral("ascii")));           // outside the icon planes
    EXPECT_FALSE(table.contains(QStringLiteral("not_hex")));
}

TEST(MaterialIconsTest, NamesResolveWithTheirStyleSuffixDroppedAndNewerNamesAliased) {
    struct Case {
        const char *name;
        const char *sameAs; // nullptr: no glyph
    };
    // Each row pairs a requested name with the name whose glyph it must share. In the last row,
    // dropping the style suffix leaves an empty name, which must resolve to nothing just like the
    // empty row before it.
    const Case cases[] = {
        {"tune_outlined", "tune"},
        {"lock_rounded", "lock"},
        {"share_location_outlined", "share_location"},
        {"lock_outline", "lock_outline"}, // "_outline" is part of the name, not a style
        {"chat_bubble_outline", "chat_bubble_outline"},
        {"edit_document", "drive_file_rename_outline"}, // newer than the bundled font
        {"no_such_icon", nullptr},
        {"", nullptr},
        {"_outlined", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char32_t code = materialIconCodepoint(QString::fromLatin1(c.name));
        if (c.sameAs == nullptr) {
            EXPECT_EQ(code, 0u);
        } else {
            // Two names that both fail to resolve would give 0 and compare equal, so the code has
            // to be non-zero before the comparison below means anything.
            EXPECT_NE(code, 0u);
            EXPECT_EQ(code, materialIconCodepoint(QString::fromLatin1(c.sameAs)));
        }
    }
    // The "lock_outline" row above compares the name with itself and would pass even if "_outline"
    // were stripped. This check is the one that tells the two glyphs apart.
    EXPECT_NE(materialIconCodepoint(QStringLiteral("lock_outline")), materialIconCodepoint(QStringLiteral("lock")));
}

TEST(MaterialIconsTest, EveryIconTheScreensNameIsInTheFont) {
    // Names come from a fixed list and from the functions that choose icons for permissions, roles
    // and beta features. A key added to one of those sources is covered without touching this
    // test, while the fixed list has to be extended by hand. Repeated names do no harm.
    QStringList names;
    // The names of the kit's most used glyphs.
    for (const char *name : {"check_circle_outline",
                             "info_outline",
                             "error_outline",
                             "warning_amber",
                             "lock_outline",
                             "close",
                             "palette",
                             "search",
                             "arrow_back",
                             "more_vert",
                             "menu",
                             "chevron_right",
                             "add",
                             "logout",
                             "folder_open",
                             "calendar_today",
                             "person_outline",
                             "shield",
                             "refresh",
                             "delete_outline",
                             "sync_alt",
                             "cloud_done",
                             "mic_none",
                             "photo_camera",
                             "description",
                             "radio",
                             "sports_soccer",
                             "timer",
                             "play_circle_outline",
                             "outlined_flag",
                             "scoreboard",
                             "phone",
                             "emoji_events",
                             "settings",
                             "share",
                             "visibility",
                             "send",
                             "support_agent",
                             "qr_code",
                             "location_on"}) {
        names << QString::fromLatin1(name);
    }
    for (const QString &key : guest_permissions::gameGuestPermissionKeys()) {
        names << guest_permissions::permissionIcon(key);
    }
    // An unknown key must still lead to an icon the font has; an empty name returned here would
    // fail below, since it resolves to 0.
    names << guest_permissions::permissionIcon(QStringLiteral("unknown_key"));
    for (const auto group : guest_permissions::kGameInvitePermissionGroups) {
        names << guest_permissions::gameInvitePermissionGroupIcon(group);
    }
    for (const auto &section : rights::roleKeySections()) {
        names << section.icon;
    }
    for (const QString &key : rights::sectionRoleKeys()) {
        names << rights::roleKeyIcon(key);
    }
    names << rights::roleKeyIcon(QStringLiteral("unknown_key"));
    for (const BetaFeature &feature : betaFeatures()) {
        names << beta::betaFeatureIcon(feature);
    }
    names << beta::betaFeatureIcon(std::nullopt);
    for (const QString &name : names) {
        EXPECT_NE(materialIconCodepoint(name), 0u) << name.toStdString();
    }
}

TEST(MaterialIconsTest, TheGlyphIsDrawnFromTheBundledFontInTheGivenColour) {
    const QImage check = rendered(QStringLiteral("check"), QColor(0x00, 0x1A, 0x4D));
    const QImage close = rendered(QStringLiteral("close"));
    // These are fatal because the shape comparison that follows says little about blank images.
    ASSERT_GT(inkedPixels(check), 20);
    ASSERT_GT(inkedPixels(close), 20);
    // The two glyphs were drawn in different colours, so whole images would differ even for one
    // shared fallback box. Reducing them to alpha leaves only their shapes to compare.
    EXPECT_NE(check.convertToFormat(QImage::Format_Alpha8), close.convertToFormat(QImage::Format_Alpha8));
    // The ink is the colour asked for.
    bool navy = false;
    // One fully opaque pixel of the exact colour is enough, and both loops stop at it. Opacity is
    // tested separately because building a QColor from a QRgb ignores its alpha.
    for (int y = 0; y < check.height() && !navy; ++y) {
        for (int x = 0; x < check.width() && !navy; ++x) {
            const QRgb pixel = check.pixel(x, y);
            navy = qAlpha(pixel) == 255 && QColor(pixel) == QColor(0x00, 0x1A, 0x4D);
        }
    }
    EXPECT_TRUE(navy);
    // A name the font lacks shows the question mark rather than nothing.
    EXPECT_EQ(rendered(QStringLiteral("no_such_icon")), rendered(QStringLiteral("help_outline")));
    // The kit's names draw the same glyph.
    EXPECT_EQ(widgets::iconPixmap(QStringLiteral("close"), Qt::black, 24, 1.0)
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32),
              close);
}

TEST(MaterialIconsTest, ARepeatedRequestIsServedFromTheCache) {
    // Copies of a QPixmap share a cache key while a newly drawn one gets its own, so equal keys
    // show that nothing was redrawn. The next checks vary colour and size one at a time, as each
    // must be part of what the cache looks up by.
    const QPixmap first = iconPixmap(QStringLiteral("search"), Qt::red, 18);
    EXPECT_EQ(iconPixmap(QStringLiteral("search"), Qt::red, 18).cacheKey(), first.cacheKey());
    EXPECT_NE(iconPixmap(QStringLiteral("search"), Qt::blue, 18).cacheKey(), first.cacheKey());
    EXPECT_NE(iconPixmap(QStringLiteral("search"), Qt::red, 20).cacheKey(), first.cacheKey());
    EXPECT_EQ(first.deviceIndependentSize(), QSizeF(18, 18));

    const QIcon set = icon(QStringLiteral("search"), Qt::red, 18);
    EXPECT_FALSE(set.pixmap(18, 18, QIcon::Normal).isNull());
    // A disabled icon has to look different from the normal one, not merely exist.
    EXPECT_NE(set.pixmap(18, 18, QIcon::Disabled).toImage(), set.pixmap(18, 18, QIcon::Normal).toImage());
}
