// The office screens' looks come from the application's sheet by property: a label's text look,
// a badge's tone, a state switched after the widget was shown.
#include "screens/settings/office_look.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace theme;

// Installs the application's theme for one test and puts the test program's look back after it.
class OfficeLookTest : public ::testing::Test {
protected:
    // The sheet and the palette are kept before lightTheme runs, since both belong to the whole
    // application and TearDown has to put them back. The cast needs the test program to run on a
    // QApplication, as a plain QCoreApplication would give null here.
    void SetUp() override {
        _sheet = qApp->styleSheet();
        _palette = QApplication::palette();
        AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }
    void TearDown() override {
        qApp->setStyleSheet(_sheet);
        QApplication::setPalette(_palette);
    }

    // ensurePolished makes the style sheet take effect on a widget that was never shown; without
    // it the palette could still hold the default colours. Asking for the widget's own foreground
    // role reads the colour its text is painted in.
    static QColor textColour(QWidget &widget) {
        widget.ensurePolished();
        return widget.palette().color(widget.foregroundRole());
    }

private:
    QString _sheet;
    QPalette _palette;
};

TEST_F(OfficeLookTest, ATextLookTakesItsColourAndSizeAndAChangedLookRepaintsInTheNewOne) {
    QWidget host;
    QLabel *status = office::officeLabel(QStringLiteral("02:00"), "error-15-heavy", QStringLiteral("status"), &host);
    EXPECT_EQ(textColour(*status), QColor(AppColors::errorNotice));
    EXPECT_EQ(status->font().pixelSize(), 15);
    // The QR code's countdown switches from expired back to running while shown.
    host.show();
    // Qt does not look at property selectors again by itself once a widget is polished, so this
    // checks that the change reaches a label already on screen.
    office::setOfficeText(status, "navy-15-heavy");
    EXPECT_EQ(textColour(*status), QColor(AppColors::brand));
    EXPECT_EQ(status->font().weight(), QFont::ExtraBold);
}

TEST_F(OfficeLookTest, EachBadgeToneAndInvitationStatusHasItsOwnColour) {
    struct Case {
        const char *property;
        const char *value;
        QRgb expected;
    };
    const Case cases[] = {
        {"guestBadgeTone", "navy", AppColors::brand},          {"guestBadgeTone", "green", AppColors::successStrong},
        {"guestBadgeTone", "gold", AppColors::warningMark},    {"guestBadgeTone", "grey", AppColors::neutralStatus},
        {"guestBadgeTone", "red", AppColors::destructive},     {"inviteStatus", "accepted", AppColors::successStrong},
        {"inviteStatus", "declined", AppColors::destructive},  {"inviteStatus", "expired", AppColors::warningMark},
        {"inviteStatus", "revoked", AppColors::neutralStatus}, {"inviteStatus", "pending", AppColors::brand},
        {"inviteStatus", "unknown", AppColors::brand},
    };
    // Each case gets a fresh label whose properties are set before textColour polishes it, so no
    // colour carries over from the case before. The inviteStatus rows also take the invite-chip
    // text look; the badge tones are checked without one.
    for (const Case &c : cases) {
        QLabel label(QStringLiteral("badge"));
        if (qstrcmp(c.property, "inviteStatus") == 0) {
            label.setProperty(office::kOfficeTextProperty, QStringLiteral("invite-chip"));
        }
        label.setProperty(c.property, QString::fromLatin1(c.value));
        EXPECT_EQ(textColour(label), QColor(c.expected)) << c.property << " " << c.value;
    }
}

TEST_F(OfficeLookTest, ASelectedFilterIsFilledAndGoesBackToOutlinedWhenAnotherIsChosen) {
    QPushButton button(QStringLiteral("All"));
    button.resize(120, 40);
    button.show();
    // Samples the rendered button halfway across and 4 pixels down, which for the 120 by 40 button
    // is (60, 4): above the centred caption, so the pixel shows the fill and not a letter.
    const auto fillOf = [&button] { return button.grab().toImage().pixelColor(button.width() / 2, 4); };
    AppTheme::setStyleProperty(&button, "privateFilter", QStringLiteral("selected"));
    EXPECT_EQ(fillOf(), QColor(AppColors::brand));
    AppTheme::setStyleProperty(&button, "privateFilter", QStringLiteral("plain"));
    EXPECT_EQ(fillOf(), QColor(Qt::white));
}

} // namespace
} // namespace quorvel
