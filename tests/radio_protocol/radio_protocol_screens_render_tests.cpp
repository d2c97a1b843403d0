// Every radio log screen in both languages and both window sizes: the accessibility walk, and
// pictures when QUORVEL_RENDER_DIR is set.
#include "radio_protocol_screen_fixture.h"
#include "screens/radio_protocol/radio_protocol_aliases_screen.h"
#include "screens/radio_protocol/radio_protocol_hub_screen.h"
#include "screens/radio_protocol/radio_protocol_recording_screen.h"
#include "screens/radio_protocol/radio_protocol_session_screen.h"
#include "screens/radio_protocol/radio_protocol_voice_profiles_screen.h"
#include "support/accessibility_walk.h"
#include "widgets/kit_environment.h"

namespace quorvel {
namespace {

// Goes through 2 languages, 2 window sizes and 5 screens, so 20 windows, and gathers the faults of
// all of them before the single check at the end. One run therefore reports each broken screen
// with its language instead of stopping at the first.
TEST_F(RadioLogScreensTest, TheScreensPassTheAccessibilityWalkAndRender) {
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    // Texts that come from the backend's data or are formatted from it, not from a translation, so
    // they are the same in both language rounds. The walk gets them together with the language; a
    // new value in the scripted data that shows on a screen has to be added here too.
    const QStringList data{"FC Demo \u2013 SV Gast",
                           "Jonas Weber",
                           "Lea Brandt",
                           "200",
                           "Testaufnahme vom 01.05.2026 18:29",
                           "01.05.2026 18:29 \u00b7 uploaded",
                           "18:30:23",
                           "18:31:00",
                           "Zentrale an 200, bitte kommen",
                           "Hier 200, verstanden",
                           "Sprecher 1.2",
                           "final",
                           "02:30",
                           "00:00"};
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before the screens are built. The lambda keeps its own copy of the language, because
        // the provider outlives this round of the loop.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // Factories rather than finished widgets: each screen is built only when its turn
            // comes, under the language and size of that round.
            const std::pair<const char *, std::function<QWidget *()>> screens[] = {
                {"hub", [&] { return new RadioProtocolScreen(context, "org-1", QStringLiteral("member-1"), true); }},
                {"recording",
                 [&] {
                     RadioProtocolRecordingScreen::Arguments arguments;
                     arguments.attachOnly = true;
                     return new RadioProtocolRecordingScreen(context, arguments);
                 }},
                {"session",
                 [&] {
                     return new RadioProtocolSessionScreen(
                         context, RadioProtocolSession::fromJson(Json::parse(ScriptedRadioHttp::kSession)),
                         QStringLiteral("member-1"));
                 }},
                {"names", [&] { return new RadioProtocolAliasesScreen(context, "org-1", "member-1"); }},
                {"voices", [&] { return new RadioProtocolVoiceProfilesScreen(context, "org-1", "member-1"); }},
            };
            for (const auto &[name, make] : screens) {
                QWidget window;
                window.resize(size);
                QWidget *screen = make();
                // The window takes ownership, so both go at the end of the round. Parenting comes
                // before show(), since a child added to a visible window stays hidden until it is
                // shown itself.
                screen->setParent(&window);
                // No layout ties the screen to the window, so it needs the size as well.
                screen->resize(size);
                window.show();
                // Every screen's first load answers at once from the scripted backend.
                test::drainEvents(300ms);
                for (const QString &fault : test::AccessibilityWalk{language, data}.faults(&window)) {
                    faults << language + QLatin1Char(' ') + QString::fromLatin1(name) + QStringLiteral(": ") + fault;
                }
                if (!folder.isEmpty()) {
                    QDir().mkpath(folder);
                    // The width in the name keeps the two sizes apart, as in radio_hub_de_1280.png
                    // and radio_hub_de_1920.png.
                    window.grab().save(QStringLiteral("%1/radio_%2_%3_%4.png")
                                           .arg(folder, QString::fromLatin1(name), language)
                                           .arg(size.width()));
                }
            }
        }
    }
    // The provider is shared by the whole process; without this reset later tests would go on in
    // English, the last language of the loop.
    widgets::KitEnvironment::setLanguageProvider({});
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace quorvel
