// The entry editor as a reader, a keyboard and an eye meet it: the walk in German and English
// with photos, a queued photo and clips shown, and, with $QUORVEL_RENDER_DIR set, the page rendered
// there at two window sizes.

#include "screens/protocol/edit_game_log_screen.h"
#include "support/accessibility_walk.h"
#include "support/sample_records.h"
#include "support/solid_png.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include "fake_edit_game_log_environment.h"

#include "../support/coro_test.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

const QString kScreenLog = QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666");
const QStringList kScreenData = {"Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert", "Nord", "Anna Berg",
                                 "004711 - Anna Berg"};

QByteArray pictureBytes(const QColor &colour) {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(20, 60, 80, 40, Qt::white);
    painter.end();
    return pngBytes(image);
}

class EditGameLogScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        env = std::make_unique<FakeEditGameLogEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        env->photoData = pictureBytes(QColor(0x1D, 0x4E, 0xD8));
        env->files = std::vector<Json>{Json{
            {"id", "f1"}, {"game_id", "g"}, {"game_log_id", kScreenLog.toStdString()}, {"file_path", "g/f1_tor.jpg"}}};
        const QString queuedCopy = dir.filePath(QStringLiteral("queued.png"));
        QFile copy(queuedCopy);
        copy.open(QIODevice::WriteOnly);
        copy.write(pictureBytes(QColor(0xEA, 0x58, 0x0C)));
        copy.close();
        env->operations = std::vector<Json>{Json{
            {"id", "p1"},
            {"type", "uploadGameFile"},
            {"payload",
             Json{{"gameLogId", kScreenLog.toStdString()}, {"uploadId", "u1"}, {"path", queuedCopy.toStdString()}}}}};
        env->audio =
            std::vector<Json>{Json{{"id", "a1"},
                                   {"storage_path", "game_logs/g/log_1.m4a"},
                                   {"duration_seconds", 12},
                                   {"transcript", "Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert"}}};
    }
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    std::unique_ptr<EditGameLogScreen> build(const QString &language, QSize size) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        EditGameLogArguments args;
        args.entry.id = kScreenLog;
        args.entry.gameId = QStringLiteral("g");
        args.entry.eventType = QStringLiteral("unit_log");
        args.entry.message = QStringLiteral("Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert");
        args.entry.unitId = QStringLiteral("u-nord");
        args.entry.memberId = QStringLiteral("m1");
        args.entry.occurredAt = occurredAt;
        args.entry.gameTimeSeconds = 12 * 60 + 5;
        args.units = {clubUnit(QStringLiteral("u-nord"), QStringLiteral("Nord"))};
        Member anna = namedMember(QStringLiteral("m1"), QStringLiteral("Anna"), QStringLiteral("Berg"));
        anna.memberNumber = QStringLiteral("004711");
        args.members = {anna};
        args.organizationId = QStringLiteral("org-1");
        auto screen = std::make_unique<EditGameLogScreen>(
            *env, std::move(args), [this](const GameLog &entry) { savedEntries.push_back(entry); });
        screen->resize(size);
        screen->show();
        drainEvents(60ms);
        return screen;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeEditGameLogEnvironment> env;
    std::vector<GameLog> savedEntries;
    Timestamp occurredAt = Timestamp::parse(u"2026-05-02T13:42:00Z");
};

TEST_F(EditGameLogScreenTest, PassesTheReaderWalkInBothLanguagesAndRenders) {
    const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            auto screen = build(language, size);
            const QStringList faults = AccessibilityWalk{language, kScreenData}.faults(screen.get());
            EXPECT_EQ(faults, QStringList()) << language.toStdString();
            EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("protocol_edit_retranscribe")));
            EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("protocol_edit_add_photo")));
            if (!out.isEmpty()) {
                QDir().mkpath(out);
                screen->grab().save(QStringLiteral("%1/protocol_editor_%2_%3x%4.png")
                                        .arg(out, language)
                                        .arg(size.width())
                                        .arg(size.height()));
            }
        }
    }
}

TEST_F(EditGameLogScreenTest, TheSaveButtonStoresTheFormAndClosesThePage) {
    auto screen = build(QStringLiteral("en"), QSize(1280, 720));
    bool closed = false;
    QObject::connect(screen.get(), &EditGameLogScreen::closeRequested, [&closed] { closed = true; });
    auto *message = screen->findChild<QPlainTextEdit *>(QStringLiteral("protocol_edit_message"));
    ASSERT_TRUE(message);
    message->setPlainText(QStringLiteral("Feuerwehr vor Ort"));
    auto *unit = screen->findChild<QComboBox *>(QStringLiteral("protocol_edit_unit"));
    ASSERT_EQ(unit->currentText(), QStringLiteral("Nord"));
    unit->setCurrentIndex(0);
    screen->findChild<QPushButton *>(QStringLiteral("protocol_edit_save"))->click();
    ASSERT_TRUE(pollUntil([&] { return closed; }, 2s));
    ASSERT_EQ(env->saved.size(), 1u);
    EXPECT_EQ(env->saved.front().entry.message, QStringLiteral("Feuerwehr vor Ort"));
    EXPECT_EQ(env->saved.front().entry.unitId, std::nullopt);
    EXPECT_EQ(env->saved.front().entry.memberId, QStringLiteral("m1"));
    ASSERT_EQ(savedEntries.size(), 1u);
}

TEST_F(EditGameLogScreenTest, AnEntryDatedPastTomorrowKeepsItsDateAndTime) {
    // The device clock says 2 May; the entry was logged on a device whose clock ran days ahead.
    occurredAt = Timestamp::parse(u"2026-05-09T13:42:30Z");
    auto screen = build(QStringLiteral("de"), QSize(1280, 720));
    EXPECT_EQ(screen->state().form().date, occurredAt.toQDateTime().toLocalTime().date());
    screen->findChild<QPushButton *>(QStringLiteral("protocol_edit_save"))->click();
    ASSERT_TRUE(pollUntil([&] { return !env->saved.empty(); }, 2s));
    EXPECT_EQ(env->saved.front().occurredAt, std::nullopt) << "nothing moved the time";
}

} // namespace
} // namespace quorvel::test
