// The positioning screen's tiles show a unit's uploaded image through the icon cache, and the
// built-in glyph for a unit without one or whose image cannot be read.

#include "recorded_downloads.h"
#include "screens/unit/unit_positioning_screen.h"
#include "services/repositories/unit_catalogue_icon_cache.h"
#include "widgets/kit_environment.h"
#include "widgets/unit_icon.h"

#include "../support/coro_test.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// A bucket that answers from a map of paths, and counts what it was asked.
class PositioningImageStorage final : public RecordedDownloads {
public:
    QHash<QString, QByteArray> objects;

protected:
    QCoro::Task<QByteArray> fetch(QString path) override {
        if (!objects.contains(path)) {
            throw std::runtime_error("object not found");
        }
        QByteArray bytes = objects.value(path);
        co_return bytes;
    }
};

QByteArray positioningImagePng() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(0xDC, 0x26, 0x26));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

GameUnit positioningImageEntry(const QString &id, qint64 position, std::optional<QString> iconUrl) {
    GameUnit entry;
    entry.id = id;
    entry.unitId = id;
    entry.gameId = QStringLiteral("temp-layout");
    entry.position = position;
    entry.unit = Unit{};
    entry.unit->id = id;
    entry.unit->organizationId = QStringLiteral("org-1");
    entry.unit->name = QStringLiteral("Einheit ") + id;
    entry.unit->icon = QStringLiteral("security");
    entry.unit->iconUrl = std::move(iconUrl);
    return entry;
}

TEST(PositioningImages, ATileShowsTheUploadedImageAndTheGlyphWithoutOneOrWhenItCannotBeRead) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    QTemporaryDir dir;
    PositioningImageStorage storage;
    storage.objects.insert(QStringLiteral("units_icons/org-1/unit_a.png"), positioningImagePng());
    UnitIconCache cache(
        storage, []() -> std::optional<QString> { return QStringLiteral("user-a"); }, dir.filePath("icons"));
    widgets::UnitIconHelper::installCache(&cache);

    QWidget window;
    window.resize(1280, 720);
    // The stored forms: a public address, a bucket path; a missing object; no image at all.
    const std::vector<GameUnit> entries{
        positioningImageEntry(QStringLiteral("a"), 0,
                              QStringLiteral("http://backend/storage/v1/object/public/images/units_icons/org-1/"
                                             "unit_a.png")),
        positioningImageEntry(QStringLiteral("b"), 1, QStringLiteral("units_icons/org-1/unit_a.png")),
        positioningImageEntry(QStringLiteral("c"), 2, QStringLiteral("units_icons/org-1/missing.png")),
        positioningImageEntry(QStringLiteral("d"), 3, std::nullopt),
    };
    UnitPositioningScreen::Actions actions;
    actions.close = [](QWidget *) {};
    auto *screen = new UnitPositioningScreen({QStringLiteral("temp-layout"), entries, 4}, std::move(actions), &window);
    screen->resize(window.size());
    window.show();

    const auto view = [&window](int position) {
        return window.findChild<widgets::UnitIconView *>(QStringLiteral("unit_positioning_image_%1").arg(position));
    };
    ASSERT_TRUE(view(0) && view(1) && view(2));
    EXPECT_FALSE(view(3)) << "a unit without an image keeps its glyph on the tile";
    ASSERT_TRUE(
        pollUntil([&] { return view(0)->loadSettled() && view(1)->loadSettled() && view(2)->loadSettled(); }, 30s));
    EXPECT_TRUE(view(0)->showsImage());
    EXPECT_TRUE(view(1)->showsImage());
    EXPECT_FALSE(view(2)->showsImage()) << "an image that cannot be read leaves the glyph";
    // Both stored forms ask the bucket for the same object.
    EXPECT_TRUE(storage.requests.contains(QStringLiteral("images/units_icons/org-1/unit_a.png")));

    // The tile paints the image, not the glyph: its centre is the image's red.
    const QImage shot = view(0)->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb(), QColor(0xDC, 0x26, 0x26).rgb());

    delete screen;
    widgets::UnitIconHelper::installCache(nullptr);
    widgets::KitEnvironment::setLanguageProvider({});
}

} // namespace
} // namespace quorvel::test
