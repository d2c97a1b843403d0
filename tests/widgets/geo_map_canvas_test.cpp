// The stadium map canvas, its point markers, the live member pins and the initials and image
// ratio helpers.
#include "services/settings/display_settings_service.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;
using namespace quorvel::widgets;

namespace {

// Encodes through an in-memory buffer that writes into bytes. A failed save is reported with the
// format's name but does not stop the test, so the caller goes on with whatever was written, which
// may be nothing.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// RGB32 carries no transparency, so one source image suits PNG, JPEG and WebP alike and the
// encoded size is what the ratio tests read back.
QByteArray solidImage(int width, int height, const QColor &color, const char *format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, format);
}

// A plan of a stadium: stands around a pitch with its lines.
QByteArray stadiumPlan(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x9E, 0x9E, 0x9E));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pitch is given in fractions of the plan. At 1600 x 1000 it spans x 240 to 1360 and y 180
    // to 820, so markers at (0.15, 0.18) and (0.85, 0.18) sit on its upper corners and (0.5, 0.82)
    // on the middle of its lower side.
    const QRectF pitch(width * 0.15, height * 0.18, width * 0.7, height * 0.64);
    // The stands are filled first, because the pitch is painted over their middle.
    painter.fillRect(QRectF(width * 0.05, height * 0.06, width * 0.9, height * 0.88), QColor(0x60, 0x7D, 0x8B));
    painter.fillRect(pitch, QColor(0x38, 0x8E, 0x3C));
    // The line width grows with the plan, 4 px at 1600 wide, and never falls below 2 px on a small
    // one.
    painter.setPen(QPen(Qt::white, std::max(2, width / 400)));
    painter.drawRect(pitch);
    painter.drawLine(QPointF(pitch.center().x(), pitch.top()), QPointF(pitch.center().x(), pitch.bottom()));
    painter.drawEllipse(pitch.center(), pitch.height() * 0.15, pitch.height() * 0.15);
    // Ended before the encoding, so that all drawing is in the image when it is read.
    painter.end();
    return encoded(image, "PNG");
}

// The widget drawn over a transparent ground, without its window background.
QImage drawnAlone(QWidget &widget) {
    // The format needs an alpha channel: callers tell painted from unpainted pixels by their
    // alpha, and 0 means that the widget drew nothing there.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Sets the kit's language for the life of the object. The provider is shared by the whole process,
// and the destructor clears it instead of restoring an earlier one, so scopes must not be nested.
class LanguageScope {
public:
    explicit LanguageScope(const QString &language) {
        KitEnvironment::setLanguageProvider([language] { return language; });
    }
    ~LanguageScope() { KitEnvironment::setLanguageProvider({}); }
};

} // namespace

TEST(MarkerInitials, TakeTwoLettersOfOneWordOrTheFirstAndLastWord) {
    const struct {
        const char *label;
        const char *initials;
    } cases[] = {
        {"   ", "?"},
        {"", "?"},
        {"Ana", "AN"},
        {"jo", "JO"},
        {"x", "X"},
        {"maria de la cruz", "MC"},
        {"Max  Muster", "MM"},
        {"\tözil\n", "ÖZ"},
        {" lena  mara  ", "LM"},
        {"\xF0\x9D\x94\xB8lpha", "\xF0\x9D\x94\xB8L"}, // a letter outside the basic plane stays whole
    };
    // Both sides go through UTF-8, which keeps the umlaut and the four-byte letter intact. QString
    // counts UTF-16 units, so taking single units as letters would cut that last case in half.
    // Blank labels give "?", and words between the first and the last are passed over.
    for (const auto &c : cases) {
        EXPECT_EQ(initialsFromLabel(QString::fromUtf8(c.label)), QString::fromUtf8(c.initials)) << c.label;
    }
}

TEST(ImageAspect, ReadsTheRatioOfEveryStoredFormatAndFallsBackForUnreadableBytes) {
    // WebP comes from an image plugin. Stopping here names the real cause; otherwise the encoding
    // would fail and the WebP case would look like a wrong ratio.
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("webp")) << "the WebP image plugin is missing";
    // The last three cases share the fallback ratio of 1.5. The cut-off PNG keeps 10 bytes: the
    // 8-byte signature and the start of the header, so it is recognisable as PNG but holds no
    // size.
    const struct {
        const char *name;
        QByteArray bytes;
        double ratio;
    } cases[] = {
        {"PNG 1600 x 900", solidImage(1600, 900, Qt::red), 16.0 / 9.0},
        {"JPEG 900 x 1600", solidImage(900, 1600, Qt::red, "JPEG"), 9.0 / 16.0},
        {"WebP 1600 x 900", solidImage(1600, 900, Qt::red, "WEBP"), 16.0 / 9.0},
        {"empty", QByteArray(), 1.5},
        {"not an image", QByteArray("plain text"), 1.5},
        {"cut-off PNG", solidImage(1600, 900, Qt::red).left(10), 1.5},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(decodeImageAspect(c.bytes), c.ratio) << c.name;
    }
}

// The width is used in full unless the height that follows from it is too large. For 400 x 300 at
// ratio 2 the height is 200 and fits; for 400 x 150 it does not, so the height of 150 leads and
// the width becomes 300. An infinite or NaN height counts as no limit.
TEST(GeoMapCanvas, FitsTheImageByItsRatioIntoTheSpaceAndCentresIt) {
    const qreal unbounded = std::numeric_limits<qreal>::infinity();
    const struct {
        qreal width;
        qreal height;
        double aspect;
        QSizeF box;
    } cases[] = {
        {400, 300, 2.0, {400, 200}},
        {400, 150, 2.0, {300, 150}},
        {400, unbounded, 2.0, {400, 200}},
        {400, std::nan(""), 2.0, {400, 200}},
        {300, 600, 0.5, {300, 600}},
        {400, 400, 0.0, {400, 400.0 / 1.5}}, // no usable ratio: the landscape default
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GeoMapCanvas::fittedSize(c.width, c.height, c.aspect), c.box) << c.width << " x " << c.height;
    }
    // At 400 x 300 the image takes 400 x 200, and the 100 px left over are split into 50 above and
    // 50 below. The point (0.5, 1) is then x = 200 and y = 50 + 200 = 250.
    GeoMapCanvas canvas(solidImage(200, 100, Qt::blue), 2.0);
    canvas.resize(400, 300);
    EXPECT_EQ(canvas.imageRect(), QRectF(0, 50, 400, 200));
    EXPECT_EQ(canvas.pointOnImage(0.5, 1), QPointF(200, 250));
    canvas.resize(400, 150);
    // Now the height is the limit: the image is 300 wide and the spare 100 px go to its left and
    // right.
    EXPECT_EQ(canvas.imageRect(), QRectF(50, 0, 300, 150));
    EXPECT_EQ(canvas.heightForWidth(400), 200);
}

TEST(GeoMapCanvas, ATapOnTheImageGivesItsClampedPositionAndOnlyWithAHandler) {
    QList<QPointF> taps;
    // The handler writes into taps by reference, so the list is declared before the canvas and
    // outlives it.
    GeoMapCanvas canvas(solidImage(100, 100, Qt::blue), 1.0, [&](double x, double y) { taps << QPointF(x, y); });
    canvas.resize(400, 300); // the image is 300 x 300 from x = 50
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // Positions are fractions of the image, not of the widget. A click at (125, 225) gives (125 -
    // 50) / 300 = 0.25 and 225 / 300 = 0.75. The click at x = 350 lies on the right edge and still
    // counts, as exactly 1; x = 20 and x = 390 fall in the side margins.
    const struct {
        QPoint at;
        std::optional<QPointF> tap;
    } cases[] = {
        {{350, 150}, QPointF(1, 0.5)},                                // the right edge
        {{50, 0}, QPointF(0, 0)},                                     // the top-left corner
        {{125, 225}, QPointF(0.25, 0.75)}, {{20, 150}, std::nullopt}, // beside the image
        {{390, 299}, std::nullopt},
    };
    for (const auto &c : cases) {
        taps.clear();
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, c.at);
        if (c.tap) {
            // Stops the test on a missing tap, since the next lines index into the list.
            ASSERT_EQ(taps.size(), 1) << c.at.x() << "," << c.at.y();
            EXPECT_NEAR(taps[0].x(), c.tap->x(), 1e-9);
            EXPECT_NEAR(taps[0].y(), c.tap->y(), 1e-9);
        } else {
            EXPECT_TRUE(taps.isEmpty()) << c.at.x() << "," << c.at.y();
        }
    }
    taps.clear();
    QTest::mouseClick(&canvas, Qt::RightButton, {}, QPoint(200, 150));
    EXPECT_TRUE(taps.isEmpty());

    // The keyboard pointer goes on from the last tap, moves by 1 % (10 % with Shift), never leaves
    // the image, and Enter places the point.
    canvas.setFocus();
    // The last accepted tap was (0.25, 0.75); the later clicks beside the image and with the right
    // button left the pointer there. Shift+Right adds 0.1 and Up takes 0.01 off, which gives
    // (0.35, 0.74).
    QTest::keyClick(&canvas, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&canvas, Qt::Key_Up);
    QTest::keyClick(&canvas, Qt::Key_Return);
    ASSERT_EQ(taps.size(), 1);
    EXPECT_NEAR(taps[0].x(), 0.35, 1e-9);
    EXPECT_NEAR(taps[0].y(), 0.74, 1e-9);
    // Eight large steps from 0.35 would reach 1.15, so the exact 1.0 below shows that the pointer
    // stops at the edge.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(&canvas, Qt::Key_Right, Qt::ShiftModifier);
    }
    QTest::keyClick(&canvas, Qt::Key_Space);
    ASSERT_EQ(taps.size(), 2);
    EXPECT_DOUBLE_EQ(taps[1].x(), 1.0);

    // Without a handler the canvas takes neither clicks nor the focus.
    canvas.setOnTap({});
    taps.clear();
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::keyClick(&canvas, Qt::Key_Return);
    EXPECT_TRUE(taps.isEmpty());
    EXPECT_EQ(canvas.focusPolicy(), Qt::NoFocus);
}

// The image fills (0, 50) to (400, 250), so the markers lie at (100, 150) and (300, 100). The
// first carries red and must still be drawn teal. Pixels are read straight from the grab, which
// matches widget coordinates at a device pixel ratio of 1.
TEST(GeoMapCanvas, DrawsEveryPointMarkerTealOnItsPointAndRoundsTheImageCorners) {
    GeoMapCanvas canvas(solidImage(200, 100, QColor(0x19, 0x76, 0xD2)), 2.0, {},
                        {{QStringLiteral("p1"), 0.25, 0.5, QStringLiteral("1"), QColor(Qt::red)},
                         {QStringLiteral("p2"), 0.75, 0.25, QStringLiteral("2"), GeoMarkerWidget::kTeal}});
    canvas.resize(400, 300);
    const QImage frame = canvas.grab().toImage();
    // Allows a difference below 12 in each colour channel, so that smoothed edges do not fail the
    // comparison.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    };
    // Inside each disc, away from its label and rim: teal, whatever colour the marker carries.
    for (const QPoint centre : {QPoint(100, 150), QPoint(300, 100)}) {
        EXPECT_TRUE(near(frame.pixelColor(centre + QPoint(-9, -6)), GeoMarkerWidget::kTeal))
            << frame.pixelColor(centre + QPoint(-9, -6)).name().toStdString();
        EXPECT_TRUE(near(frame.pixelColor(centre + QPoint(0, -14)), Qt::white)) << "rim";
    }
    EXPECT_TRUE(near(frame.pixelColor(200, 200), QColor(0x19, 0x76, 0xD2)));
    // The image's corner is at (0, 50). One pixel inside it the rounding must have cut the image
    // away, while 14 pixels inside, at (14, 64), the image colour must be back; together they
    // bound the radius from both sides.
    EXPECT_FALSE(near(frame.pixelColor(1, 51), QColor(0x19, 0x76, 0xD2))) << "rounded corner";
    EXPECT_TRUE(near(frame.pixelColor(14, 64), QColor(0x19, 0x76, 0xD2)));
}

// Gives each test its own preferences file in a temporary folder. The service works on the store
// and the store on the folder, so the members are declared in that order and destroyed in reverse.
class LiveMemberMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        settings = std::make_unique<DisplaySettingsService>(*prefs);
    }
    // Runs the asynchronous setter through, so that the lines after a call can check its effect at
    // once.
    void setAnimations(bool enabled) { test::runTask(settings->setAnimationsEnabled(enabled)); }
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<DisplaySettingsService> settings;
};

TEST_F(LiveMemberMarkerTest, TheColourFollowsTheAgeAndOnlyAFreshOrFixedPinPulses) {
    const QColor own(0x00, 0x1A, 0x4D);
    // The ages sit on both sides of each limit: up to 15 is fresh, 16 to 300 recent, from 301 old
    // and stale. A fixed colour overrides the age, so even 3600 keeps that colour and is not
    // stale.
    const struct {
        int age;
        std::optional<QColor> color;
        QColor shown;
        bool stale;
    } cases[] = {
        {0, std::nullopt, LiveMemberMarker::kFresh, false},   {15, std::nullopt, LiveMemberMarker::kFresh, false},
        {16, std::nullopt, LiveMemberMarker::kRecent, false}, {300, std::nullopt, LiveMemberMarker::kRecent, false},
        {301, std::nullopt, LiveMemberMarker::kOld, true},    {3600, own, own, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LiveMemberMarker::markerColor(c.age, c.color), c.shown) << c.age;
        EXPECT_EQ(LiveMemberMarker::isStale(c.age, c.color), c.stale) << c.age;
        LiveMemberMarker marker(QStringLiteral("MM"), c.age, c.color, settings.get());
        EXPECT_EQ(marker.shownColor(), c.shown) << c.age;
        // Expected for stale pins too: pulsing() tells that the animation runs, while staleness
        // shows in the missing ring, which the pixel check below covers.
        EXPECT_TRUE(marker.pulsing()) << c.age;
        // The ring shows above the pin's head only while the pin is not stale.
        const QImage frame = drawnAlone(marker);
        EXPECT_EQ(frame.pixelColor(LiveMemberMarker::kWidth / 2, 1).alpha() > 0, !c.stale) << c.age;
    }
    // The pin's top left corner is 22 px to the left of the given point and 50 px above it.
    EXPECT_EQ(LiveMemberMarker::topLeftFor(QPointF(100, 200)), QPoint(78, 150));
}

TEST_F(LiveMemberMarkerTest, ThePulseAndColourChangesFollowTheAnimationSetting) {
    LiveMemberMarker marker(QStringLiteral("AN"), 10, std::nullopt, settings.get());
    ASSERT_TRUE(marker.pulsing());
    setAnimations(false);
    EXPECT_FALSE(marker.pulsing());
    // Stopping also puts the pulse back to its start, so no half-grown ring stays on the pin.
    EXPECT_EQ(marker.pulseValue(), 0.0);
    EXPECT_EQ(drawnAlone(marker).pixelColor(LiveMemberMarker::kWidth / 2, 1).alpha(), 0) << "no ring";
    // Without motion the colour changes at once.
    marker.setAge(301);
    EXPECT_EQ(marker.shownColor(), LiveMemberMarker::kOld);

    setAnimations(true);
    EXPECT_TRUE(marker.pulsing());
    // With motion a fresh location fades in from the colour on display.
    marker.setAge(0);
    // No event has run since setAge, so the fade is still at its first value, the old colour.
    // Reading the fresh colour here would mean a jump.
    EXPECT_EQ(marker.shownColor(), LiveMemberMarker::kOld);

    // The system's reduced motion stops it as well.
    settings->setSystemAnimationsDisabled(true);
    // Lets pending events run before the state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(marker.pulsing());
    // The fade begun above is ended at its target colour, not left halfway.
    EXPECT_EQ(marker.shownColor(), LiveMemberMarker::kFresh);

    // Without any display settings nothing moves.
    LiveMemberMarker still(QStringLiteral("AN"), 10, std::nullopt, nullptr);
    EXPECT_FALSE(still.motionAllowed());
    EXPECT_FALSE(still.pulsing());
    // Mouse events pass through the pin, so a tap on it can reach the map underneath.
    EXPECT_TRUE(still.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(GeoMapCanvas, AccessibilityWalkAndRenders) {
    // The pictures are saved only when this variable names a folder; the checks below run either
    // way.
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
    }
    const QByteArray plan = stadiumPlan(1600, 1000);
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the widgets are built, and cleared only after the windows of both sizes are
        // gone.
        const LanguageScope scope(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // The window is on the stack and owns the canvas and the pins, so each round starts
            // with new widgets.
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            // The handler does nothing but must be there: without one the canvas refuses the focus
            // that is set below.
            auto *canvas = new GeoMapCanvas(plan, decodeImageAspect(plan), [](double, double) {},
                                            {{QStringLiteral("c1"), 0.15, 0.18, QStringLiteral("1"), {}},
                                             {QStringLiteral("c2"), 0.85, 0.18, QStringLiteral("2"), {}},
                                             {QStringLiteral("c3"), 0.5, 0.82, QStringLiteral("3"), {}}});
            layout->addWidget(canvas);
            window.resize(size);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // The ages 5, 120 and 900 give one fresh, one recent and one old pin, and the fourth
            // has a fixed colour, so a single picture shows each look.
            const struct {
                const char *label;
                double x;
                double y;
                int age;
                std::optional<QColor> color;
            } members[] = {{"Max Muster", 0.3, 0.1, 5, std::nullopt},
                           {"Ana", 0.62, 0.9, 120, std::nullopt},
                           {"maria de la cruz", 0.08, 0.5, 900, std::nullopt},
                           {"Lena Berg", 0.7, 0.45, 3, QColor(0x00, 0x1A, 0x4D)}};
            for (const auto &m : members) {
                // Without display settings the pins do not move, which keeps the pictures free of
                // the pulse's phase.
                auto *pin = new LiveMemberMarker(initialsFromLabel(QString::fromUtf8(m.label)), m.age, m.color, nullptr,
                                                 canvas);
                // The place is worked out once from the canvas's present size, so the window must
                // be laid out first and must not be resized afterwards.
                pin->move(LiveMemberMarker::topLeftFor(canvas->pointOnImage(m.x, m.y)));
                pin->show();
            }
            canvas->setFocus();
            QApplication::processEvents();
            EXPECT_EQ(canvas->accessibleName(), language == QStringLiteral("de") ? QStringLiteral("Zudarivkarte")
                                                                                 : QStringLiteral("Stadium map"));
            EXPECT_FALSE(canvas->accessibleDescription().isEmpty());
            const QStringList faults = test::AccessibilityWalk{language, {}}.faults(&window);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            if (!folder.isEmpty()) {
                // Language and size are part of the name, as in geo_map_canvas_de_1280x720.png, so
                // the four pictures do not overwrite one another.
                window.grab().save(QStringLiteral("%1/geo_map_canvas_%2_%3x%4.png")
                                       .arg(folder, language)
                                       .arg(size.width())
                                       .arg(size.height()));
            }
        }
    }
}
