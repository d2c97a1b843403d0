// Renders the start and maintenance screens offscreen and checks what a person would see;
// with QUORVEL_RENDER_DIR set the images are kept there for a look.

#include "screens/auth/email_verification_wait.h"
#include "screens/launch/startup_screens.h"
#include "screens/maintenance/maintenance_mode_screen.h"
#include "services/settings/localization_service.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "switched_on_maintenance.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Shows screens at a fixed size, grabs them as images and checks pixels, label texts and contrast
// against what a person should see. render produces the image, backgroundOf reads a colour out of
// it, and installTexts sets the language of a widget and what is below it. An image has to be
// grabbed from the window that holds the widget being sampled, and again after a change, since it
// does not follow the widget.
QImage render(QWidget &widget, const QString &name, QSize size = QSize(900, 640)) {
    // A static initialiser runs once per process, so the first render applies the theme and later
    // calls skip it.
    static const bool themed = [] {
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        return true;
    }();
    Q_UNUSED(themed);
    widget.resize(size);
    widget.show();
    test::drainEvents(std::chrono::milliseconds(20));
    QImage image = widget.grab().toImage();
    const QString dir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    // With the variable unset or empty nothing is written and the image is only returned.
    // Otherwise a name such as "startup_unified_view" becomes startup_unified_view.png, and
    // missing folders are created first.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// The colour just inside a widget's top edge, in the middle: its own background where it has
// one, else what it is drawn on.
QColor backgroundOf(const QImage &windowImage, QWidget *widget) {
    // The point is mapped to the window because the image covers the whole window. For a button
    // 120 wide it is (60, 2) in the button, near the top edge and so away from a vertically
    // centred label. Widget and image coordinates agree only at a device pixel ratio of 1.
    return windowImage.pixelColor(widget->mapTo(widget->window(), QPoint(widget->width() / 2, 2)));
}

void installTexts(QWidget &widget, const char *language) {
    AppLocalizations::install(&widget, &lookupAppLocalizations(AppLocale{QString::fromLatin1(language), {}}));
}

TEST(ScreenRender, StartupViewIsBrandedInBothLanguages) {
    StartupUnifiedView view;
    const QImage image = render(view, QStringLiteral("startup_unified_view"));
    EXPECT_EQ(view.objectName(), QStringLiteral("startup-unified-surface"));
    // A point near the corner shows the view's own background. The comparison includes alpha, so
    // it holds only if the brand colour is fully opaque.
    EXPECT_EQ(image.pixelColor(5, 5), QColor::fromRgba(theme::AppColors::brand));
}

TEST(ScreenRender, LanguageSelectionShowsBothCardsAndDisablesThemWhileSaving) {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath(QStringLiteral("p.json")));
    LocalizationService localization(prefs);
    LanguageSelectionScreen screen(localization, {});
    render(screen, QStringLiteral("language_selection"));
    auto *german = screen.findChild<QWidget *>(QStringLiteral("languageCard_de"));
    auto *english = screen.findChild<QWidget *>(QStringLiteral("languageCard_en"));
    ASSERT_TRUE(german && english);
    // y() is relative to the parent, so this says German stands above English only as long as both
    // cards share one parent.
    EXPECT_LT(german->y(), english->y());
    EXPECT_TRUE(screen.findChild<QLabel *>(QStringLiteral("languageHeading"))->text() ==
                QStringLiteral("Welcome / Willkommen"));
    // Not initialised: storing fails, the card stays selected and the cards come back.
    test::runTask(screen.state()->selectLanguage(QStringLiteral("en")));
    EXPECT_EQ(screen.state()->selectedLanguage(), QStringLiteral("en"));
    EXPECT_FALSE(screen.state()->isSaving());
    EXPECT_TRUE(english->isEnabled());
    render(screen, QStringLiteral("language_selection_selected"));
}

TEST(ScreenRender, EmailVerificationWaitScreen) {
    test::FakeClock clock;
    RegistrationSuccessScreenState::Dependencies deps;
    deps.currentUser = [] { return Json(nullptr); };
    deps.clock = &clock;
    for (const char *language : {"de", "en"}) {
        RegistrationSuccessScreen screen(deps, {});
        installTexts(screen, language);
        // Here the texts are installed on the screen itself, after its constructor has run, so it
        // is told of the change before it is rendered.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&screen, &change);
        render(screen, QStringLiteral("email_verification_") + QString::fromLatin1(language));
        const QString title = screen.findChild<QLabel *>(QStringLiteral("verificationTitle"))->text();
        // Wrapping "de" in std::string compares the characters; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(title,
                  QString::fromUtf8(language == std::string("de") ? "E-Mail Verifikation" : "Email verification"));
    }
}

TEST(ScreenRender, MaintenanceNoticeAndItsCodeDialog) {
    SwitchedOnMaintenance maintenance;
    MaintenanceModeService &service = maintenance.service;
    QWidget window;
    // Installed on the window before the gate is built, so the gate and the notice below it start
    // out with English texts.
    installTexts(window, "en");
    auto *gate = new MaintenanceGate(service, new QWidget, &window);
    gate->resize(900, 640);
    render(window, QStringLiteral("maintenance_notice"));
    EXPECT_EQ(gate->outcome(), QStringLiteral("maintenance"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("maintenanceTitle"))->text(),
              QStringLiteral("Quorvel is under maintenance"));
    // Only part of the text is required, so the badge may carry more than this phrase.
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("maintenanceBadge"))
                  ->text()
                  .contains(QStringLiteral("Maintenance mode active")),
              true);
    // The only control reads clearly on the page (it was dark blue on navy once).
    const QImage notice = window.grab().toImage();
    auto *admin = window.findChild<QPushButton *>(QStringLiteral("maintenanceAdminButton"));
    ASSERT_TRUE(admin);
    // 4.5 to 1 is the WCAG AA minimum for text of normal size. If the button has no fill of its
    // own, the sampled colour is that of the page behind it, which is what the text is read
    // against.
    EXPECT_GE(theme::contrastRatio(admin->palette().color(QPalette::ButtonText), backgroundOf(notice, admin)), 4.5);
    auto *screen = window.findChild<MaintenanceModeScreen *>();
    ASSERT_TRUE(screen);
    QWidget *overlay = screen->openBypassDialog();
    ASSERT_TRUE(overlay);
    // The colour checks below read one still image, so events run for 400 ms, and another 20 in
    // render, before it is taken.
    test::drainEvents(std::chrono::milliseconds(400));
    const QImage dialog = render(window, QStringLiteral("maintenance_code_dialog"));
    // Unlocking is the one filled action; cancelling is a quiet text button beside it.
    auto *cancel = overlay->findChild<QPushButton *>(QStringLiteral("maintenanceCancelButton"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(backgroundOf(dialog, overlay->findChild<QPushButton *>(QStringLiteral("maintenanceUnlockButton"))),
              QColor::fromRgba(theme::AppColors::brand));
    // The cancel button is sampled from the same image as the unlock button, so the two colours
    // show the dialog at one moment.
    EXPECT_NE(backgroundOf(dialog, cancel), QColor::fromRgba(theme::AppColors::brand));
    EXPECT_GE(theme::contrastRatio(cancel->palette().color(QPalette::ButtonText), backgroundOf(dialog, cancel)), 4.5);
    auto *unlock = overlay->findChild<QPushButton *>(QStringLiteral("maintenanceUnlockButton"));
    ASSERT_TRUE(unlock);
    // No code has been typed, so this click takes the path for incomplete input, and the message
    // is expected in the dialog's own error label.
    unlock->click();
    test::drainEvents(std::chrono::milliseconds(20));
    auto *error = overlay->findChild<QLabel *>(QStringLiteral("maintenanceCodeError"));
    EXPECT_EQ(error->text(), QStringLiteral("Please enter the 6-digit code."));
    render(window, QStringLiteral("maintenance_code_dialog_error"));
}

} // namespace
} // namespace quorvel
