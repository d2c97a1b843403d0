#pragma once

#include "models/game.h"
#include "models/organization.h"
#include "services/home/home_screen_state.h"
#include "utils/clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

class OrganizationBrandingCache;

namespace widgets {
class AppBackgroundService;
class OrganizationLogoImage;
} // namespace widgets

namespace home {

// A club colour: "#rrggbb" opaque, eight digits with alpha first, anything else read as it is;
// blank or not hexadecimal gives fallback.
QColor parseDashboardColor(const QString &text, const QColor &fallback);
// Black on light colours (relative luminance above 0.5), white on dark ones.
QColor contrastingTextColor(const QColor &color);
// The status chip's text of a live status, or empty for statuses without a chip.
QString dashboardStatusLabel(const std::optional<QString> &status);
// The accent of the dashboard's cards and sections: the selected background's own colour for
// green, yellow, red and magenta, the navy for the others and without a background service.
QColor dashboardBackgroundAccent(const widgets::AppBackgroundService *background);

class ClubMatchBadges;
class DashboardGamesList;
class DashboardMatchClock;
// The dashboard's label of a shortcut, and the settings screen's.
QString dashboardShortcutLabel(DashboardShortcut shortcut);
QString dashboardShortcutSettingsLabel(DashboardShortcut shortcut);

// The club's card: its colours as a gradient, its name, the member line and the logo tile.
class DashboardClubCard : public QFrame {
    Q_OBJECT

public:
    DashboardClubCard(OrganizationBrandingCache *branding, QWidget *parent = nullptr);
    void display(const HomeScreenState &state);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    OrganizationBrandingCache *_branding;
    QColor _primary;
    QColor _secondary;
    QLabel *_title;
    QLabel *_line;
    QLabel *_initials;
    widgets::OrganizationLogoImage *_logo;
    QWidget *_identity;
};

// One game on the dashboard, drawn in one piece: a button that opens the game day.
class DashboardGameCard : public QAbstractButton {
    Q_OBJECT

public:
    DashboardGameCard(Game game, bool active, Clock &clock, QWidget *parent = nullptr);
    const Game &game() const { return _game; }
    // The status chip's text ("Status: …"), empty without a chip.
    QString statusText() const { return _status; }
    ClubMatchBadges *badges() const { return _badges; }
    // The running match clock beside the status chip (hidden while it does not run); none on
    // cards without a chip.
    DashboardMatchClock *matchClock() const { return _clock; }
    // The border's colour: the dashboard's accent.
    void setAccent(const QColor &accent);
    QColor accent() const { return _accent; }
    // The coloured left edge: none, open tasks (red) or all tasks done (green).
    enum class Stripe { none, open, done };
    void setStripe(Stripe stripe);
    Stripe stripe() const { return _stripe; }
    // The card's buttons: "Open gameday" in navy when allowed (grey otherwise, still pressable),
    // "Settings" when shown (navy when allowed), "Finish gameday" when shown.
    void setActions(bool canOpen, bool showSettings, bool settingsAllowed, bool showFinish);
    // Made when first shown or asked for.
    QPushButton *settingsButton();
    QPushButton *finishButton();
    bool openAllowed() const { return _canOpen; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void settingsRequested(const Game &game);
    void finishRequested(const Game &game);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void placeButtons();
    bool buttonsShown() const;
    // Where the status chip stands; its width follows the text.
    QRectF chipRect() const;

    Game _game;
    bool _active;
    QColor _accent;
    ClubMatchBadges *_badges;
    DashboardMatchClock *_clock = nullptr;
    Stripe _stripe = Stripe::none;
    QString _teams[2];
    QString _dateLine;
    QString _location;
    QString _status;
    bool _canOpen = true;
    // The settings button's look last set: -1 none yet, else whether it was allowed.
    int _settingsStyled = -1;
    QPushButton *_settings = nullptr;
    QPushButton *_finish = nullptr;
};

// The dashboard below the header: the club card and the organisation's states, then the active
// and the upcoming gamedays.
class DashboardView : public QWidget {
    Q_OBJECT

public:
    DashboardView(OrganizationBrandingCache *branding, Clock &clock, QWidget *parent = nullptr);

    // Shows state; game cards are made again only when the lists they draw changed.
    void render(const HomeScreenState &state);
    // The accent of the cards' and sections' borders (the selected background's).
    void setAccent(const QColor &accent);
    QColor accent() const { return _accent; }
    // The cards of the active gamedays, in order.
    QList<DashboardGameCard *> gameCards() const;
    // The upcoming gamedays: one list that paints its cards.
    DashboardGamesList *upcomingList() const { return _upcomingList; }
    // Adds a widget above the club card (the account entries while the frame has none).
    void addTopRow(QWidget *row);

    // The shortcut buttons shown, in slot order; the QR card.
    QList<QPushButton *> shortcutButtons() const;
    QPushButton *qrCard() const { return _qrCard; }
    QWidget *shortcutSection() const { return _shortcutSection; }
    QWidget *activeSection() const { return _activeSection; }
    QWidget *upcomingSection() const { return _upcomingSection; }

signals:
    void gameOpened(const Game &game);
    void gameSettingsRequested(const Game &game);
    void gameFinishRequested(const Game &game);
    void shortcutRequested(DashboardShortcut shortcut);
    void qrScanRequested();
    void reloadOrganizationRequested();
    void reloadGamesRequested();

protected:
    // A language switch sets the dashboard's texts again, at once.
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildSection(const QString &objectName, const QString &heading, const QColor &accent, QVBoxLayout *&cards);
    void fillCards(QVBoxLayout *layout, const std::vector<Game> &games);
    void applyStripes(const HomeScreenState &state);
    void showShortcuts(const HomeScreenState &state);
    // The notes made when first shown: a failed organisation read, no upcoming games, a failed games read.
    void showOrganizationFailed(bool shown);
    void showUpcomingNotes(bool empty, bool failed);

    Clock &_clock;
    QColor _accent;
    QVBoxLayout *_column;
    QWidget *_ready;
    QVBoxLayout *_readyColumn;
    DashboardClubCard *_clubCard;
    QPushButton *_qrCard;
    QWidget *_shortcutSection;
    QHBoxLayout *_shortcutRow;
    std::array<DashboardShortcut, 2> _shownShortcuts{DashboardShortcut::none, DashboardShortcut::none};
    bool _shortcutsBuilt = false;
    QWidget *_organizationWaiting;
    QWidget *_organizationFailed = nullptr;
    QLabel *_organizationError = nullptr;
    QWidget *_activeSection;
    QVBoxLayout *_activeCards = nullptr;
    QWidget *_upcomingSection;
    QVBoxLayout *_upcomingCards = nullptr;
    DashboardGamesList *_upcomingList = nullptr;
    QWidget *_upcomingWaiting;
    QLabel *_upcomingEmpty = nullptr;
    QWidget *_upcomingFailed = nullptr;
    std::vector<Game> _shownActive;
    std::vector<Game> _shownUpcoming;
    bool _cardsBuilt = false;
    QHash<QString, QPointer<DashboardGameCard>> _cards;
};

} // namespace home
} // namespace quorvel
