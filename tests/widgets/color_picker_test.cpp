/*
 * Drives the colour picker as a user would, by clicking a swatch, typing hex text and pressing the
 * apply button. Swatch, text field and preview are kept in step, and a text that does not parse
 * leaves the preview as it was.
 */
#include "theme/accent_manager.h"
#include "widgets/app_sheet.h"
#include "widgets/color_picker.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using quorvel::theme::AccentManager;
using quorvel::widgets::AppColorPickerContent;
using quorvel::widgets::ColorPickerConfig;

TEST(AppColorPickerContent, InvalidHexKeepsTheLastValidPreview) {
    std::optional<QColor> applied;
    ColorPickerConfig config;
    config.presets = AppColorPickerContent::standardPresets();
    config.initialColor = QColor::fromRgba(0xFF005CA9);
    config.applyLabel = QStringLiteral("Übernehmen");
    // QColor::name writes lower case with a hash, which is why the field later reads #e30613.
    config.toHex = [](const QColor &c) { return c.name(); };
    config.parseHex = &AccentManager::parseHex;
    config.onApply = [&applied](const QColor &c) { applied = c; };
    AppColorPickerContent picker(config);
    picker.resize(400, 400);
    picker.show();

    ASSERT_EQ(config.presets.size(), 12);
    EXPECT_TRUE(picker.swatchMarked(2)) << "white always has a border";
    EXPECT_TRUE(picker.swatchMarked(3)) << "the initial colour";
    EXPECT_FALSE(picker.swatchMarked(0));

    // Swatches are found by object name, which ends in the same index that swatchMarked takes.
    QTest::mouseClick(picker.findChild<QWidget *>(QStringLiteral("color_swatch_0")), Qt::LeftButton);
    EXPECT_EQ(picker.previewColor(), QColor::fromRgba(0xFFE30613));
    EXPECT_EQ(picker.hexField()->text(), QStringLiteral("#e30613"));
    EXPECT_TRUE(picker.swatchMarked(0));
    EXPECT_TRUE(picker.swatchMarked(3)) << "the initial colour stays marked while another is previewed";

    picker.hexField()->setText(QStringLiteral("#12"));
    EXPECT_EQ(picker.previewColor(), QColor::fromRgba(0xFFE30613));
    picker.hexField()->setText(QStringLiteral("1A2B3C"));
    EXPECT_EQ(picker.previewColor(), QColor::fromRgba(0xFF1A2B3C));
    // The trailing Z makes the text invalid, so the button must apply the last valid preview,
    // 1A2B3C, and not the text in the field.
    picker.hexField()->setText(QStringLiteral("1A2B3CZ"));
    picker.findChild<quorvel::widgets::AppSheetPrimaryButton *>()->click();
    EXPECT_EQ(applied, QColor::fromRgba(0xFF1A2B3C));
}
