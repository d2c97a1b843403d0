// The demo club's lead opens every page of the drawer, in German and in English, through the
// running application's window against the local backend: each page names its controls in the
// window's language for a screen reader (no text of the other language, none left without a
// name), and with $QUORVEL_RENDER_DIR set each page is saved at 1280x720 and 1920x1080.

#include "demo_window_test.h"
#include "window_steps.h"

#include "screens/home/home_frame.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class DrawerPagesWindowTest : public DemoWindowTest, public ::testing::WithParamInterface<const char *> {
protected:
    DrawerPagesWindowTest() {
        language = QString::fromLatin1(GetParam());
        closeAfter = std::chrono::milliseconds(2000);
    }
    void seed() override {
        DemoWindowTest::seed();
        // The club has accepted its newest terms, so no consent gate covers the dashboard.
        b.sql("INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, "
              "document_key, version_number) VALUES ('d0000000-0000-4000-8000-000000000001', "
              "'d0000000-0000-4000-8000-000000000981', 'terms', 2) ON CONFLICT DO NOTHING");
    }
    void TearDown() override {
        DemoWindowTest::TearDown();
        b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE document_key = 'terms' AND "
              "version_number = 2");
    }
    // The page on top once it has had a moment to fill in, checked and pictured.
    void checkPage(const QString &name, QStringList &faults) {
        drainEvents(std::chrono::milliseconds(2500));
        // The demo club's own words: its name, teams, places, people, units and positions.
        static const QStringList data{QStringLiteral("FC Demo Quorvel"),
                                      QStringLiteral("FCD"),
                                      QStringLiteral("SV Beispielstadt"),
                                      QStringLiteral("SVB"),
                                      QStringLiteral("TuS Seeufer"),
                                      QStringLiteral("TUS"),
                                      QStringLiteral("Rot-Weiß Musterhausen"),
                                      QStringLiteral("RWM"),
                                      QStringLiteral("Demo-Arena"),
                                      QStringLiteral("Stadion am See"),
                                      QStringLiteral("Dana Lead"),
                                      QStringLiteral("Sam Steward"),
                                      QStringLiteral("Dana"),
                                      QStringLiteral("Lead"),
                                      QStringLiteral("Sam"),
                                      QStringLiteral("Steward"),
                                      QStringLiteral("lead@demo.quorvel.test"),
                                      QStringLiteral("steward@demo.quorvel.test"),
                                      QStringLiteral("Regionalliga"),
                                      QStringLiteral("Landespokal"),
                                      QStringLiteral("Ordnungsdienst"),
                                      QStringLiteral("Sanitätsdienst"),
                                      QStringLiteral("Polizei"),
                                      QStringLiteral("Haupteingang"),
                                      QStringLiteral("Gästeblock"),
                                      QStringLiteral("Block A"),
                                      QStringLiteral("Administrator"),
                                      QStringLiteral("Ordner")};
        for (const QString &fault : AccessibilityWalk{language, data}.faults(app->window())) {
            faults << name + QStringLiteral(": ") + fault;
        }
        renderAtBothSizes(*app->window(), name + QLatin1Char('_') + language, ShotNaming::widthAndHeight,
                          [] { drainEvents(std::chrono::milliseconds(400)); });
    }
};

TEST_P(DrawerPagesWindowTest, EveryDrawerPageSpeaksTheWindowsLanguage) {
    home::HomeFrame *frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    ASSERT_TRUE(app->waitForQuietSync());
    QStringList faults;
    checkPage(QStringLiteral("dashboard"), faults);
    for (const char *entry : {"drawer_game_overview", "drawer_club_settings", "drawer_stadium", "drawer_my_tasks",
                              "drawer_protocol_archive", "drawer_general_settings"}) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(pressDrawerEntry(*frame, QString::fromLatin1(entry)));
        ASSERT_TRUE(pollUntil([&] { return app->topName() != QStringLiteral("homeFrame"); }, std::chrono::seconds(20)))
            << "the entry opened no page";
        checkPage(QString::fromLatin1(entry).mid(7), faults);
        ASSERT_TRUE(backToHomeFrame(*app)) << app->topName().toStdString();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DrawerPagesWindowTest, ::testing::Values("de", "en"));

} // namespace
