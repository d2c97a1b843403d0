// The share banner, the exit guard of sign-out and switching, and the share card.
#include "live_location_fakes.h"

#include "support/accessibility_walk.h"
#include "support/screen_look.h"

#include "screens/live_location/live_location_exit_guard.h"
#include "screens/live_location/live_location_share_card.h"
#include "screens/live_location/live_location_share_status_banner.h"
#include "widgets/app_dialog.h"
#include "widgets/kit_environment.h"
#include "widgets/switch_toggle.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Drives the share banner, the exit guard and the share card against one sharing service and a
// fake position source, and checks both what the widgets show and what the service holds. Each
// test works in one window, where a confirmation is looked up by object name, read as joined text
// and answered by clicking its buttons. A guard task is started first, its dialog answered next,
// and its result collected last. The language provider is static state, so it has to be reset
// after each test.
class LiveLocationWidgetsTest : public LiveLocationTest {
protected:
    void SetUp() override {
        LiveLocationTest::SetUp();
        addGame(kGameA);
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        new QVBoxLayout(window.get());
    }
    void TearDown() override {
        // The window takes the banner and card with it, and these were built on references to the
        // sharing service and the position source, so it goes before the base tears down.
        window.reset();
        drainEvents();
        // An empty provider keeps one test's language from reaching the next.
        widgets::KitEnvironment::setLanguageProvider({});
        LiveLocationTest::TearDown();
    }
    void setLanguage(const QString &language) {
        // The lambda keeps its own copy of the language, since the provider is called long after
        // the argument is gone.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    QWidget *dialog() const { return window->findChild<QWidget *>(QStringLiteral("app_confirm_dialog")); }
    // Without a dialog this gives an empty string, so a check for a text then fails instead of
    // crashing. The bar between texts keeps a match from running across two labels.
    QString dialogTexts() const {
        QStringList texts;
        if (QWidget *shown = dialog()) {
            for (QLabel *label : shown->findChildren<QLabel *>()) {
                texts << label->text();
            }
            for (QPushButton *button : shown->findChildren<QPushButton *>()) {
                texts << button->text();
            }
        }
        return texts.join(QLatin1Char('|'));
    }
    // The assertion leaves just this helper, not the calling test. The wait after the click lets
    // the waiting coroutine go on, so callers can check the outcome at once.
    void answer(bool confirm) {
        ASSERT_TRUE(dialog());
        dialog()
            ->findChild<QPushButton *>(confirm ? QStringLiteral("app_confirm_accept")
                                               : QStringLiteral("app_confirm_cancel"))
            ->click();
        drainEvents(400ms);
    }

    static widgets::SwitchToggle *cardSwitch(QWidget *card) {
        return card->findChild<widgets::SwitchToggle *>(QStringLiteral("liveLocationShareSwitch"));
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(LiveLocationWidgetsTest, TheGuardWithoutAShareGoesOnAtOnceWithoutADialog) {
    prefs->setString(LiveLocationSharingService::kSessionKey, QStringLiteral("{}"));
    window->show();
    LiveLocationShareExitGuard guard(*sharing);
    auto asking = guard.confirmAndStopIfNeeded(window.get(), LiveLocationExitGuard::Action::logout);
    // Asked before runTask gets a chance to run events: the guard must have finished without
    // suspending for an answer.
    EXPECT_TRUE(asking.isReady());
    EXPECT_TRUE(runTask(std::move(asking)));
    EXPECT_FALSE(dialog());
    // The stop ran all the same: nothing stored comes back after the sign-out.
    EXPECT_FALSE(prefs->contains(LiveLocationSharingService::kSessionKey));
}

TEST_F(LiveLocationWidgetsTest, TheGuardAsksWithTheActionsTextsAndStopsOnlyOnConfirmation) {
    setLanguage(QStringLiteral("en"));
    window->show();
    runTask(sharing->start(share(kGameA)));
    LiveLocationShareExitGuard guard(*sharing);

    // The task runs up to the dialog and suspends there. Waiting for it with runTask at this point
    // would hang, because the answer comes from the lines below.
    auto declining = guard.confirmAndStopIfNeeded(window.get(), LiveLocationExitGuard::Action::logout);
    drainEvents(400ms);
    EXPECT_TRUE(dialogTexts().contains(QStringLiteral("Signing out will stop location sharing.")));
    answer(false);
    EXPECT_FALSE(runTask(std::move(declining)));
    // The declined share must still be running, as the second question needs something to stop.
    EXPECT_TRUE(sharing->isSharingGame(kGameA));

    auto switching = guard.confirmAndStopIfNeeded(window.get(), LiveLocationExitGuard::Action::switchAccount);
    drainEvents(400ms);
    const QString texts = dialogTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Stop sharing your live location?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Switching accounts will stop location sharing.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Stop sharing and switch account")));
    answer(true);
    EXPECT_TRUE(runTask(std::move(switching)));
    EXPECT_FALSE(sharing->isSharing());
    EXPECT_FALSE(prefs->contains(LiveLocationSharingService::kSessionKey));
    // The expected prefix differs from the C++ enum's own name, so the string cannot be derived
    // from the type.
    EXPECT_EQ(LiveLocationShareExitGuard::actionName(LiveLocationExitGuard::Action::switchAccount),
              QStringLiteral("LiveLocationExitAction.switchAccount"));
}

TEST_F(LiveLocationWidgetsTest, TheBannerShowsOnlyWhileSharingAndOpensTheGameAfterAsking) {
    setLanguage(QStringLiteral("en"));
    QStringList opened;
    bool failOpen = false;
    // Both locals are captured by reference, so flipping failOpen later changes what the next
    // confirmed click does.
    auto *banner = new LiveLocationShareStatusBanner(
        *sharing, [&opened, &failOpen](QWidget *, LiveShareSession session) -> QCoro::Task<void> {
            if (failOpen) {
                // The co_return below makes this lambda a coroutine, so the exception is stored in
                // the task and surfaces where that is awaited, not at the call.
                throw AppException(QStringLiteral("offline"));
            }
            opened << session.gameId;
            co_return;
        });
    window->layout()->addWidget(banner);
    window->layout()->addWidget(new QWidget);
    window->show();
    drainEvents();
    EXPECT_TRUE(banner->isHidden());
    // A zero height keeps the hidden strip from claiming room in the column.
    EXPECT_EQ(banner->heightForWidth(1280), 0);

    LiveShareSession session = share(kGameA);
    // The banner names the game by these abbreviations, giving "A – B" in the texts below.
    session.homeAbbr = QStringLiteral("A");
    session.guestAbbr = QStringLiteral("B");
    runTask(sharing->start(session));
    drainEvents();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->shownText(), QStringLiteral("Location is being shared for game A \u2013 B"));
    EXPECT_GT(banner->height(), 0);
    // What the device really gives is on the strip: a refused access until a position comes.
    geo.fail(GeoSourceProblem::denied);
    drainEvents();
    EXPECT_EQ(banner->shownText(),
              QStringLiteral("Location access refused \u2013 nothing is shared for game A \u2013 B"));
    EXPECT_EQ(banner->accessibleName(), banner->shownText());
    // A position brings the first text back without a new start: the refusal changed the wording
    // but did not end the share.
    geo.move(52.5, 13.4);
    drainEvents();
    EXPECT_EQ(banner->shownText(), QStringLiteral("Location is being shared for game A \u2013 B"));

    // Keyboard: Space presses it; declining opens nothing.
    banner->setFocus();
    QTest::keyClick(banner, Qt::Key_Space);
    drainEvents(400ms);
    EXPECT_TRUE(dialogTexts().contains(QStringLiteral("Open location")));
    answer(false);
    EXPECT_TRUE(opened.isEmpty());

    // A failing opener must leave the banner visible, so that the same click can be tried again
    // below.
    failOpen = true;
    banner->click();
    drainEvents(400ms);
    answer(true);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(banner->isHidden());

    failOpen = false;
    banner->click();
    drainEvents(400ms);
    answer(true);
    EXPECT_EQ(opened, QStringList{kGameA});

    runTask(sharing->stop());
    drainEvents();
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(LiveLocationWidgetsTest, TheCardStartsTheShareOnlyWithPermissionAndShowsTheServicesState) {
    const Game game = clubGame(kGameA, kOrg, QStringLiteral("FC Home"), QStringLiteral("SV Gast"));
    auto *card = new LiveLocationShareCard(*sharing, geo, {game, kMember, QStringLiteral("Max Muster"), std::nullopt});
    window->layout()->addWidget(card);
    window->show();
    EXPECT_TRUE(card->findChild<QLabel *>(QStringLiteral("liveLocationNotCalibrated")));

    // Set before the click, because the card consults the permission when it is switched on. A
    // refusal puts the switch back and starts no session.
    geo.permission = LocationPermissionState::denied;
    cardSwitch(card)->click();
    drainEvents();
    EXPECT_FALSE(cardSwitch(card)->isChecked());
    EXPECT_FALSE(sharing->isSharing());

    geo.permission = LocationPermissionState::granted;
    cardSwitch(card)->click();
    drainEvents();
    // A hard assertion, since the lines below dereference the session.
    ASSERT_TRUE(sharing->session());
    EXPECT_TRUE(cardSwitch(card)->isChecked());
    EXPECT_EQ(sharing->session()->pairingLabel(), QStringLiteral("FC Home \u2013 SV Gast"));
    EXPECT_EQ(sharing->session()->memberLabel, QStringLiteral("Max Muster"));
    EXPECT_TRUE(persisted());

    cardSwitch(card)->click();
    // The switch follows the service once its stop, which removes the row on the database's
    // worker, reports the change.
    pollUntil([&] { return !cardSwitch(card)->isChecked(); });
    EXPECT_FALSE(sharing->isSharing());
    EXPECT_FALSE(cardSwitch(card)->isChecked());
}

TEST_F(LiveLocationWidgetsTest, BannerAndCardPassTheWalkAndRender) {
    const QString folder = renderFolder();
    const Game game = clubGame(kGameA, kOrg, QStringLiteral("FC Home"), QStringLiteral("SV Gast"));
    // The share and the refusal both exist before any widget does, so each new banner has to take
    // its state from the service rather than from a change signal.
    runTask(sharing->start(share(kGameA)));
    // The strip as it looks when the device refuses the position.
    geo.fail(GeoSourceProblem::denied);
    // Collected over two languages and two sizes, so one run reports the faults of all four
    // renderings together.
    QStringList faults;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        setLanguage(language);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            // Replacing the window destroys the previous one with its banner and card, while the
            // share itself runs on.
            window = std::make_unique<QWidget>();
            window->resize(size);
            auto *column = new QVBoxLayout(window.get());
            // No opener is needed, as the banner is not clicked here.
            column->addWidget(new LiveLocationShareStatusBanner(*sharing, {}));
            column->addWidget(new LiveLocationShareCard(*sharing, geo, {game, kMember, {}, std::nullopt}));
            column->addStretch(1);
            window->show();
            drainEvents();
            lookAt(*window, AccessibilityWalk{language, {QStringLiteral("FCH"), QStringLiteral("SVG")}}, language,
                   folder, shotName(QStringLiteral("live_location"), language, size), faults);
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

} // namespace
} // namespace quorvel::test
