// Where the organisation logos show: the logo component, the saved-account cards and the welcome
// of the sign-in screens, which are checked at both window sizes. With $QUORVEL_RENDER_DIR set,
// the screens with logos are also saved as pictures.

#include "branding/branding_fixture.h"
#include "signin/signin_fixture.h"
#include "support/window_fit.h"

#include "screens/auth/branded_welcome_view.h"
#include "screens/auth/login_transition_screen.h"
#include "screens/auth/saved_account_selection_screen.h"
#include "screens/launch/startup_with_org_screen.h"
#include "services/settings/display_settings_service.h"
#include "theme/app_theme.h"
#include "widgets/organization_logo_image.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The middle is taken from the grabbed picture and not from the widget's size, because on a scaled
// display the picture has more pixels than the widget has units.
QColor centreOf(QWidget *widget) {
    const QImage picture = widget->grab().toImage();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Accounts made here share the club's name and number and differ by member: "m1" gives the
// identifier "77-m1". The organisation id is passed in, so that accounts can belong to
// organisations with different logos.
SavedAccount clubAccount(const QString &memberId, const QString &name, const QString &organizationUuid) {
    SavedAccount account;
    account.identifier = QStringLiteral("77-") + memberId;
    account.memberName = name;
    account.memberNumber = account.identifier;
    account.organizationName = QStringLiteral("FC Demo 1911");
    account.organizationId = QStringLiteral("77");
    account.organizationUuid = organizationUuid;
    account.memberId = memberId;
    return account;
}

// The component goes from fallback to logo and back to fallback, and its box must stay 120 by 60
// so that the layout around it does not jump.
TEST(OrganizationLogoImage, ShowsTheFallbackUntilTheLogoIsThereWithoutChangingItsSize) {
    LogoCacheWorld world;
    world.http->answerWith(200, pngOf(Qt::red, QSize(80, 40)));
    // Holding the answer back gives the test a moment in which the logo is certainly not there
    // yet.
    world.http->hang = true;
    auto *fallback = new QLabel(QStringLiteral("AB"));
    widgets::OrganizationLogoImage logo(world.cache.get(), QSize(120, 60), 4, fallback);
    logo.setSource(kOrg, kPath);
    // A child counts as visible only while its window is shown, so the checks of the fallback need
    // this.
    logo.show();
    EXPECT_FALSE(logo.showsLogo());
    EXPECT_TRUE(fallback->isVisible());

    world.http->release();
    ASSERT_TRUE(pollUntil([&] { return logo.showsLogo(); }));
    EXPECT_FALSE(fallback->isVisible());
    EXPECT_EQ(logo.size(), QSize(120, 60));
    EXPECT_EQ(centreOf(&logo), QColor(Qt::red));
    // Fitted inside the margin: the corner stays clear.
    EXPECT_NE(logo.grab().toImage().pixelColor(1, 1), QColor(Qt::red));

    // Forgotten, the fallback returns.
    runTask(world.cache->remove(kOrg));
    EXPECT_FALSE(logo.showsLogo());
    EXPECT_TRUE(fallback->isVisible());
}

// Three accounts cover three outcomes: a logo that loads, one that the backend does not have, and
// one whose address lies on a foreign host. The last two must keep the fallback.
TEST(SavedAccountLogos, ACardShowsItsClubsLogoAndKeepsInitialsWhenThereIsNone) {
    LogoCacheWorld world;
    const QString otherOrg = QStringLiteral("6f1c2a7e-0000-4000-8000-00000000000b");
    const QString foreignOrg = QStringLiteral("6f1c2a7e-0000-4000-8000-00000000000c");
    supabase::HttpResponse logo;
    logo.status = 200;
    logo.body = pngOf(Qt::red, QSize(64, 64));
    // This answer is given for paths ending in kPath; other requests fall through to the 404 set
    // below.
    world.http->byPath.push_back({kPath, logo});
    world.http->answerWith(404, QByteArray("{\"statusCode\":\"404\"}"));
    const std::vector<SavedAccount> accounts{clubAccount(QStringLiteral("m1"), QStringLiteral("Dana Lead"), kOrg),
                                             clubAccount(QStringLiteral("m2"), QStringLiteral("Sam Steward"), otherOrg),
                                             clubAccount(QStringLiteral("m3"), QStringLiteral("Kai Gast"), foreignOrg)};
    SavedAccountSelectionScreen view(SavedAccountSelectionMode::loginPicker, {}, world.cache.get());
    view.setAccounts(accounts);
    // The references are matched to the cards by account key, so the order of the entries does not
    // matter.
    view.setOrganizationLogos({
        {SavedAccountValidationService::accountKey(accounts[0]), kPath},
        {SavedAccountValidationService::accountKey(accounts[1]), QStringLiteral("org_icons/78/missing.png")},
        {SavedAccountValidationService::accountKey(accounts[2]),
         QStringLiteral("https://logos.example.com/storage/v1/object/public/images/org_icons/79/79.png")},
    });
    view.resize(1280, 720);
    view.show();

    // The avatar is looked up anew at each call, so a card that was rebuilt in the meantime leaves
    // no stale pointer behind. Hidden cards are skipped.
    const auto avatarOf = [&](int index) {
        const QString key = SavedAccountValidationService::accountKey(accounts[index]);
        for (QWidget *card : view.findChildren<QWidget *>(QStringLiteral("savedAccountCard"))) {
            if (card->property("accountKey").toString() == key && card->isVisible()) {
                return card->findChild<widgets::OrganizationLogoImage *>();
            }
        }
        // The cast gives both return statements the same type; a bare nullptr would make the
        // lambda's return type ambiguous.
        return static_cast<widgets::OrganizationLogoImage *>(nullptr);
    };
    ASSERT_TRUE(pollUntil([&] { return avatarOf(0) && avatarOf(0)->showsLogo(); }));
    EXPECT_EQ(centreOf(avatarOf(0)), QColor(Qt::red));
    EXPECT_FALSE(avatarOf(0)->fallback()->isVisible());
    for (int other : {1, 2}) {
        ASSERT_TRUE(avatarOf(other));
        EXPECT_FALSE(avatarOf(other)->showsLogo());
        EXPECT_TRUE(avatarOf(other)->fallback()->isVisible());
    }
    // The foreign address was never asked for; the missing one once.
    EXPECT_EQ(world.http->requests.size(), 2);
    for (const QUrl &asked : world.http->requests) {
        EXPECT_EQ(asked.host(), kLogoBackend.host());
    }
}

// The local copy is green and the downloaded logo blue, so the colour in the middle tells which of
// the two is on show.
TEST(WelcomeLogo, TheMembersLocalCopyShowsFirstAndItsStoredLogoTakesOver) {
    SignInWorld signIn;
    LogoCacheWorld world;
    SignInContext ctx = signIn.context();
    ctx.branding = world.cache.get();
    const QString copy = signIn.dir.filePath(QStringLiteral("org_logo_m1.png"));
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pngOf(Qt::green));
    out.close();
    signIn.prefs.setString(QStringLiteral("org_logo_member_m1_path"), copy);
    // The stored reference has leading spaces, and the request must still end in the plain path.
    signIn.prefs.setString(QStringLiteral("org_logo_member_m1"), QStringLiteral("  ") + kPath);
    world.http->answerWith(200, pngOf(Qt::blue));
    world.http->hang = true;

    signin::BrandedWelcomeView view(false);
    LifetimeGuard lifetime;
    // The call must finish while the download is still held back. If it waited for the network,
    // the test would stop here, since the release comes later.
    runTask(showOrganizationLogo(ctx, &view, SignInTarget{kOrg, {}, QStringLiteral("m1"), {}, false}, false,
                                 lifetime.token()));
    ASSERT_TRUE(view.logoImage());
    EXPECT_EQ(view.logoImage()->size(), QSize(220, 72));
    ASSERT_TRUE(pollUntil([&] { return view.logoImage()->showsLogo(); }));
    EXPECT_EQ(centreOf(view.logoImage()), QColor(Qt::green));
    world.http->release();
    // Waiting for the colour and not for showsLogo, which is already true through the local copy.
    ASSERT_TRUE(pollUntil([&] { return centreOf(view.logoImage()) == QColor(Qt::blue); }));
    ASSERT_EQ(world.http->requests.size(), 1);
    EXPECT_TRUE(world.http->requests.first().path().endsWith(kPath));

    // A member with neither a copy nor a stored logo gets no logo box.
    signin::BrandedWelcomeView bare(false);
    // Nothing is stored for m9, so the view keeps a null logo image and leaves no empty space,
    // although the organisation's logo is already in the cache.
    runTask(showOrganizationLogo(ctx, &bare, SignInTarget{kOrg, {}, QStringLiteral("m9"), {}, false}, false,
                                 lifetime.token()));
    EXPECT_FALSE(bare.logoImage());
}

// The switch-account picker and the club's start screen with the crest, at both window sizes:
// the crest shows, the page drew, its texts are there and no button stands outside the window.
TEST(LogoRenders, SignInScreensWithLogos) {
    // An unset variable reads as empty text, which turns the saving of pictures off; the checks
    // run either way.
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
    }
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    // A wide club crest in the club's colours.
    QImage crest(240, 120, QImage::Format_ARGB32);
    crest.fill(QColor(0xC6, 0x28, 0x28));
    // Rows 40 to 79 of 120 become white, which leaves three bands of 40 rows in red, white and
    // red.
    for (int y = 40; y < 80; ++y) {
        for (int x = 0; x < 240; ++x) {
            crest.setPixelColor(x, y, Qt::white);
        }
    }
    QByteArray crestBytes;
    QBuffer buffer(&crestBytes);
    buffer.open(QIODevice::WriteOnly);
    crest.save(&buffer, "PNG");

    SignInWorld signIn;
    signIn.signedInAs("u1", "m1", kOrg);
    // Animations on, so the club's welcome waits for the fake clock instead of leaving at once.
    signIn.prefs.setBool(DisplaySettingsService::animationsPreferenceKey, true);
    // The service is made anew after the preference is written, and context() is called further
    // down, after this replacement, so the screens get the display settings with animations on.
    signIn.display = std::make_unique<DisplaySettingsService>(signIn.prefs);
    LogoCacheWorld world;
    world.http->answerWith(200, crestBytes);
    SignInContext ctx = signIn.context();
    ctx.branding = world.cache.get();
    signIn.prefs.setString(QStringLiteral("org_logo_member_m1"), kPath);
    const std::vector<SavedAccount> accounts{clubAccount(QStringLiteral("m1"), QStringLiteral("Dana Lead"), kOrg),
                                             clubAccount(QStringLiteral("m2"), QStringLiteral("Sam Steward"),
                                                         QStringLiteral("6f1c2a7e-0000-4000-8000-00000000000b"))};
    auto *picker = new SavedAccountSelectionScreen(SavedAccountSelectionMode::switchAccount, {}, world.cache.get());
    picker->setCurrentAccount(accounts[0]);
    picker->setAccounts({accounts[1]});
    // Only the current account has a logo here; showsCrest is content with one visible crest on
    // the page.
    picker->setOrganizationLogos({{SavedAccountValidationService::accountKey(accounts[0]), kPath}});
    Organization demo;
    demo.id = kOrg;
    demo.name = QStringLiteral("FC Demo 1911");
    auto *startup = new StartupWithOrgScreen(ctx, SignInTarget{kOrg, {}, QStringLiteral("m1"), demo, false});
    // Visibility is asked as well, because a logo that has loaded into a hidden part of the page
    // would not be seen.
    const auto showsCrest = [](QWidget *page) {
        for (auto *logo : page->findChildren<widgets::OrganizationLogoImage *>()) {
            if (logo->isVisible() && logo->showsLogo()) {
                return true;
            }
        }
        return false;
    };
    const struct {
        const char *name;
        QWidget *page;
        QStringList texts;
    } pages[] = {
        {"logo_switch_accounts", picker, {QStringLiteral("Dana Lead"), QStringLiteral("Sam Steward")}},
        {"logo_startup_with_org", startup, {QStringLiteral("FC Demo 1911")}},
    };
    for (const auto &shown : pages) {
        // The second page is pushed on top of the first, so the picker is still in the navigator
        // while the start screen is checked.
        signIn.navigator.push(shown.page);
        signIn.navigator.show();
        // The page stays the same and only the window changes, so the second round also covers
        // growing from the small size to the large one.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            signIn.navigator.resize(size);
            const std::string what =
                QStringLiteral("%1_%2").arg(QLatin1String(shown.name)).arg(size.width()).toStdString();
            // The crest is waited for before the picture is taken, since loading it runs through
            // the event loop.
            EXPECT_TRUE(pollUntil([&] { return showsCrest(shown.page); }, std::chrono::seconds(30))) << what;
            signIn.settle(10);
            drainEvents(std::chrono::milliseconds(300));
            // The start screen could move on by itself; if it did, the picture and the checks
            // below would be about another page.
            EXPECT_EQ(signIn.navigator.topPage(), shown.page) << what << ": the page did not stay";
            const QPixmap shot = signIn.navigator.grab();
            // A blank page has hardly more than its background colour, so more than three colours
            // means that something was drawn.
            EXPECT_GT(colourCount(shot.toImage()), 3) << what << ": the page drew nothing";
            EXPECT_EQ(cutOffControls(&signIn.navigator), QStringList()) << what;
            EXPECT_EQ(missingTexts(&signIn.navigator, shown.texts), QStringList()) << what;
            if (!folder.isEmpty()) {
                const QString file =
                    QStringLiteral("%1/%2_%3.png").arg(folder, QLatin1String(shown.name)).arg(size.width());
                EXPECT_TRUE(shot.save(file)) << file.toStdString();
            }
        }
    }
    // Whatever still waits for the fake clock ends before the world goes.
    signIn.clock.advance(std::chrono::minutes(1));
    signIn.settle(10);
    signIn.navigator.hide();
}

} // namespace
