/*
 * Builds the home dashboard and keeps it in step with HomeScreenState. DashboardView::render is
 * the way in: it shows a spinner, a failure note or the holder with the club card, the shortcuts
 * and the games. Active games get one DashboardGameCard widget each, upcoming games become rows of
 * a DashboardGamesList. Both are rebuilt when the games differ from those last shown or a language
 * change cleared _cardsBuilt; marks and buttons are then updated in place by applyStripes, which
 * therefore has to run after the rebuild. User actions leave the view as signals.
 */
#include "screens/home/dashboard_view.h"

#include "models/member.h"
#include "screens/home/club_identity_badge.h"
#include "screens/home/dashboard_games_list.h"
#include "screens/home/dashboard_headings.h"
#include "services/home/dashboard_game_rules.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_background.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/organization_display.h"
#include "widgets/organization_logo_image.h"
#include "widgets/styled_box.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel::home {

namespace {

QString homeText(const char *key) {
    return widgets::kitText(key);
}

// Besides being the default accent, this value is what setAccent compares with to decide whether
// the sections keep the application sheet's own border.
const QColor kDashboardNavy(theme::AppColors::brand);
const QColor kInk(theme::AppColors::textPrimary);
const QColor kMuted(theme::AppColors::textBody);

// Undoes the sRGB curve for one channel between 0 and 1, as the luminance formula needs linear
// light: 0.5 becomes about 0.21.
double linearChannel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Goes through the ISO text to a QDate, so 2031-03-09 is shown as 09.03.2031. A missing or invalid
// date gives an empty text.
QString dashboardDate(const Game &game) {
    if (!game.gameDate) {
        return {};
    }
    const QDate day = QDate::fromString(game.gameDate->toIsoDate(), Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A badge shows the abbreviation as it is; a game without one passes the club's name.
QString badgeAbbreviation(const std::optional<QString> &abbreviation, const QString &name) {
    const QString shortName = abbreviation.value_or(QString()).trimmed();
    return shortName.isEmpty() ? name : shortName;
}

// Two badges stand one above the other with 6 px between them, so the column is 2 * 34 + 6 = 74
// high. sizeHint, chipRect and paintEvent of the game card all count with it.
constexpr int kBadgeDiameter = 34;

QString rgba(const QColor &colour, double opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(opacity);
}

QProgressBar *busyIndicator(const QString &objectName, QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    // An empty range makes Qt show the bar as busy, without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    return bar;
}

QLabel *homeLabel(const QString &text, const QString &objectName, QWidget *parent = nullptr) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

// The signs of the cards, painted once per sign, colour and size: each card has several and
// every render of the home sets them again, and painting them was a good part of the first paint.
QIcon cachedIconSet(QString icon, const QColor &color, int size) {
    // Lives as long as the program and has no lock, so it is meant for the GUI thread. Size and
    // colour are in the key because the same sign is used in navy, grey and white.
    static QHash<QString, QIcon> painted;
    const QString key = QStringLiteral("%1/%2/%3").arg(icon).arg(size).arg(color.rgba());
    auto found = painted.constFind(key);
    if (found == painted.constEnd()) {
        // The iterator is taken from insert() because the old one still points at the end of the
        // table.
        found = painted.insert(key, widgets::icon(icon, color, size));
    }
    return *found;
}

// The club card is shown again on every change of the home's state; a style sheet set again, even
// the same one, re-polishes its widget, so only a changed one is set.
void setChangedStyleSheet(QWidget *widget, const QString &css) {
    if (widget->styleSheet() != css) {
        widget->setStyleSheet(css);
    }
}

QPushButton *cardButton(const QString &text, QString icon, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setIcon(cachedIconSet(icon, kDashboardNavy, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    // Hidden explicitly, so that showing the card does not show its button too. setActions()
    // decides on that, and reads the same hidden flag to see what is on the card now.
    button->hide();
    return button;
}

} // namespace

// Differs from the settings label for the season's games alone; the other shortcuts read the same
// in both places.
QString dashboardShortcutLabel(DashboardShortcut shortcut) {
    return shortcut == DashboardShortcut::gamesCurrentSeason ? homeText("homeDashShortcutGames")
                                                             : dashboardShortcutSettingsLabel(shortcut);
}

// The texts are looked up on each call, so a caller that asks again after a language change gets
// the new language. A number outside the enum, for instance from a cast, gives an empty text.
QString dashboardShortcutSettingsLabel(DashboardShortcut shortcut) {
    switch (shortcut) {
    case DashboardShortcut::none:
        return homeText("homeDashShortcutNone");
    case DashboardShortcut::gamesCurrentSeason:
        return homeText("homeDashShortcutGamesSeason");
    case DashboardShortcut::organizationSettings:
        return homeText("homeDashShortcutClubData");
    case DashboardShortcut::radioPartners:
        return homeText("homeDashShortcutRadioPartners");
    case DashboardShortcut::stadiumSettings:
        return homeText("homeDashShortcutStadium");
    case DashboardShortcut::offlineMode:
        return homeText("homeDashShortcutOfflineMode");
    case DashboardShortcut::notifications:
        return homeText("homeDashShortcutNotifications");
    case DashboardShortcut::settings:
        return homeText("homeDashShortcutSettings");
    }
    return {};
}

// Reads a club colour stored as hex text, with or without #, and gives the fallback for empty or
// unreadable text. "#1af" grows to "11aaff" and then to "FF11aaff"; eight digits are taken as
// alpha, red, green, blue.
QColor parseDashboardColor(const QString &text, const QColor &fallback) {
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    if (digits.isEmpty()) {
        return fallback;
    }
    if (digits.size() == 3) {
        // The short form #rgb, as the web reads it; read as a number it would be invisible.
        QString expanded;
        for (const QChar c : digits) {
            expanded += QString(2, c);
        }
        digits = expanded;
    }
    if (digits.size() == 6) {
        // Without this the number would have alpha 0 and the colour would be fully transparent.
        digits.prepend(QStringLiteral("FF"));
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // The length is checked as well, because a longer text with leading zeros would still fit into
    // 32 bits.
    if (!ok || digits.size() > 8) {
        return fallback;
    }
    return QColor::fromRgba(value);
}

// Green weighs most in the luminance and blue least, as the eye sees them: pure green comes to
// 0.7152 and gets black text, pure red to 0.2126 and gets white. Exactly 0.5 still gets white.
QColor contrastingTextColor(const QColor &color) {
    const double luminance = 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF()) +
                             0.0722 * linearChannel(color.blueF());
    return luminance > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

// The table holds text keys and not texts, so it can be built once and still follow the language.
// A status that is not in it, or none at all, gives an empty label, and the game card then has
// neither chip nor clock.
QString dashboardStatusLabel(const std::optional<QString> &status) {
    static const QHash<QString, const char *> labels{
        {QStringLiteral("preparation"), "homeStatusPreparation"},
        {QStringLiteral("first_half"), "homeStatusFirstHalf"},
        {QStringLiteral("halftime"), "homeStatusHalftime"},
        {QStringLiteral("second_half"), "homeStatusSecondHalf"},
        {QStringLiteral("regular_time_ended"), "homeStatusRegularTimeEnded"},
        {QStringLiteral("extra_time_first_half"), "homeStatusExtraTimeFirstHalf"},
        {QStringLiteral("extra_time_halftime"), "homeStatusExtraTimeHalftime"},
        {QStringLiteral("extra_time_second_half"), "homeStatusExtraTimeSecondHalf"},
        {QStringLiteral("extra_time_ended"), "homeStatusExtraTimeEnded"},
        {QStringLiteral("penalty_shootout"), "homeStatusPenaltyShootout"},
    };
    const auto key = labels.constFind(status.value_or(QString()));
    return key == labels.constEnd() ? QString() : homeText(*key);
}

// Without a background service the dashboard stays navy.
QColor dashboardBackgroundAccent(const widgets::AppBackgroundService *background) {
    return background ? widgets::listAccentFor(background->selected()) : kDashboardNavy;
}

// ---- club card ----

DashboardClubCard::DashboardClubCard(OrganizationBrandingCache *branding, QWidget *parent)
    : QFrame(parent), _branding(branding), _primary(kDashboardNavy), _secondary(Qt::white) {
    setObjectName(QStringLiteral("homeClubCard"));
    auto *frame = widgets::newLayout<QVBoxLayout>(this, {20, 18, 20, 18}, 0);
    // The initials label is handed to the logo widget below, and display() keeps its text and
    // colours up to date along with the logo's source.
    _initials = new QLabel;
    _initials->setObjectName(QStringLiteral("homeClubInitials"));
    _initials->setAlignment(Qt::AlignCenter);
    _logo = new widgets::OrganizationLogoImage(_branding, QSize(64, 64), 4, _initials);
    _logo->setObjectName(QStringLiteral("homeClubLogo"));
    // The fixed size matters to DashboardIdentityLayout, which takes a logo's size from equal
    // bounds before it asks for the size hint.
    _logo->setFixedSize(64, 64);
    auto *data = new QWidget;
    auto *lines = widgets::newLayout<QVBoxLayout>(data, {0, 0, 0, 0}, 4);
    _title = homeLabel(QString(), QStringLiteral("homeClubName"));
    _line = homeLabel(QString(), QStringLiteral("homeMemberLine"));
    // The stretches above and below keep the two lines in the middle when the logo is taller than
    // they are.
    lines->addStretch(1);
    lines->addWidget(_title);
    lines->addWidget(_line);
    lines->addStretch(1);
    _identity = new DashboardIdentityLayout(_logo, data);
    frame->addWidget(_identity);
}

// Sets colours, texts and logo from the state and can be called as often as the state changes.
// Missing or unreadable club colours become navy and white.
void DashboardClubCard::display(const HomeScreenState &state) {
    const std::optional<Organization> &organization = state.organization();
    _primary = parseDashboardColor(organization ? organization->primaryColor : QString(), kDashboardNavy);
    _secondary = parseDashboardColor(organization ? organization->secondaryColor : QString(), Qt::white);
    // The card is a gradient from the first colour to the second, so the text colour is judged by
    // their mean. Black and white give (127, 127, 127), a luminance of about 0.21, and therefore
    // white text.
    const QColor middle((_primary.red() + _secondary.red()) / 2, (_primary.green() + _secondary.green()) / 2,
                        (_primary.blue() + _secondary.blue()) / 2);
    const QColor text = contrastingTextColor(middle);
    const bool isPrivate = state.isPrivateAccount();
    // A private account is titled with the member's name. If that is blank, the organisation's
    // name stands in, as it does for club accounts.
    const QString title = isPrivate && !state.memberName().trimmed().isEmpty()
                              ? state.memberName().trimmed()
                              : (organization ? widgets::organizationDisplayName(*organization) : QString());
    _title->setText(title);
    // The club card's colours are the club's own (its stored colours); the sheet sets the rest.
    setChangedStyleSheet(_title, QStringLiteral("color: %1;").arg(text.name()));
    // Name and number must both be there; with one of them missing the line still says that it is
    // loading, in a fainter colour.
    const bool known = !state.memberName().isEmpty() && !state.memberNumber().isEmpty();
    QString line;
    if (isPrivate) {
        line = homeText("homePrivateAccount");
    } else if (known) {
        line = homeText("homeMemberLine").arg(Member::formatMemberNumber(state.memberNumber()), state.memberName());
    } else {
        line = homeText("homeLoading");
    }
    QColor lineColor = text;
    lineColor.setAlphaF(isPrivate || known ? 0.7 : 0.3);
    _line->setText(line);
    setChangedStyleSheet(_line, QStringLiteral("color: rgba(%1, %2, %3, %4);")
                                    .arg(lineColor.red())
                                    .arg(lineColor.green())
                                    .arg(lineColor.blue())
                                    .arg(lineColor.alphaF()));
    const QString logoUrl = organization ? organization->logoUrl.value_or(QString()).trimmed() : QString();
    const QColor initialsColor = contrastingTextColor(_primary);
    _initials->setText(organization ? organization->abbreviation.trimmed().toUpper() : QString());
    setChangedStyleSheet(_initials,
                         QStringLiteral("background: %1; color: %2;").arg(_primary.name(), initialsColor.name()));
    const bool whiteTile = !isPrivate && !logoUrl.isEmpty();
    theme::AppTheme::setStyleProperty(_logo, "whiteTile", whiteTile);
    if (organization) {
        // The logo is looked up by id, with organizationId in its place when id is empty. A blank
        // address is passed as no address at all.
        _logo->setSource(organization->id.isEmpty() ? organization->organizationId : organization->id,
                         logoUrl.isEmpty() ? std::nullopt : std::optional<QString>(logoUrl));
    }
    // The gradient is painted by the card itself, so new colours need a repaint even when no label
    // changed.
    update();
}

void DashboardClubCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, _primary);
    gradient.setColorAt(1, _secondary);
    QPainterPath path;
    // Moved in by half a pixel, so that the one pixel wide edge lies on whole pixels and is not
    // cut off by the widget's border.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(path, gradient);
    QColor edge(theme::AppColors::shade);
    edge.setAlpha(24);
    painter.setPen(edge);
    painter.drawPath(path);
}

// ---- game card ----

DashboardGameCard::DashboardGameCard(Game game, bool active, Clock &clock, QWidget *parent)
    : QAbstractButton(parent), _game(std::move(game)), _active(active), _accent(kDashboardNavy) {
    // The texts are worked out here, once, from the card's own copy of the game. A changed game or
    // language therefore needs a new card, which fillCards() makes; the setters below change
    // marks, buttons and colours.
    setObjectName(QStringLiteral("homeGameCard"));
    _badges =
        new ClubMatchBadges(_game.homeTeam, badgeAbbreviation(_game.homeAbbreviation, _game.homeTeam), _game.guestTeam,
                            badgeAbbreviation(_game.guestAbbreviation, _game.guestTeam), kBadgeDiameter, this);
    // The card is one button: a click on a badge opens the game day too.
    _badges->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Matches the origin that paintEvent and chipRect use, 1.5 + 18 and 1.5 + 14, rounded to whole
    // pixels.
    _badges->move(20, 16);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _teams[0] = homeText("homeVersus").arg(_game.homeTeam);
    _teams[1] = _game.guestTeam;
    const QString time = formatDashboardTime(_game.gameTime);
    _dateLine = homeText("homeDateTime").arg(dashboardDate(_game), time.isEmpty() ? homeText("homeNoTime") : time);
    const QString location = _game.location.value_or(QString()).trimmed();
    // An active card leaves a missing place out, while another card says that there is none. An
    // empty _location means one text line less in sizeHint, chipRect and paintEvent.
    _location = location.isEmpty() && !_active ? homeText("homeNoLocation") : location;
    const QString status = _active ? dashboardStatusLabel(_game.status) : QString();
    _status = status.isEmpty() ? QString() : homeText("homeStatusChip").arg(status);
    // The clock stands to the right of the status chip, so it is made just for a card that has
    // one. It hides itself while no period is running.
    if (!_status.isEmpty()) {
        QColor tint(theme::AppColors::success);
        tint.setAlphaF(0.10);
        _clock = new DashboardMatchClock(_game, tint, clock, this);
        _clock->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The button's own text is not painted by paintEvent; it serves as the accessible name and is
    // worked into the names of the two buttons.
    setText(homeText("homeGameCardName").arg(_game.homeTeam, _game.guestTeam, _dateLine));
    setAccessibleName(text());
    setToolTip(homeText("homeOpenGameday"));
}

// Makes the button on the first call and returns the same one afterwards. It comes back hidden the
// first time, and setActions() shows it.
QPushButton *DashboardGameCard::settingsButton() {
    if (!_settings) {
        _settings = cardButton(homeText("homeDashGameSettings"), QStringLiteral("settings"),
                               QStringLiteral("homeGameSettings"), this);
        _settings->setAccessibleName(homeText("homeDashGameManagement").arg(text()));
        connect(_settings, &QPushButton::clicked, this, [this] { emit settingsRequested(_game); });
        // Made later than the cards, it would come last on the tab path; it follows its card.
        setTabOrder(this, _settings);
        // If the finish button came first, it is moved behind this one, so the tab path is card,
        // settings, finish whichever was made first.
        if (_finish) {
            setTabOrder(_settings, _finish);
        }
    }
    return _settings;
}

QPushButton *DashboardGameCard::finishButton() {
    if (!_finish) {
        _finish = cardButton(homeText("homeDashFinishGameday"), QStringLiteral("check_circle_outline"),
                             QStringLiteral("homeFinishGameday"), this);
        _finish->setIcon(cachedIconSet(QStringLiteral("check_circle_outline"), Qt::white, 18));
        _finish->setAccessibleName(homeText("homeDashGameFinish").arg(text()));
        connect(_finish, &QPushButton::clicked, this, [this] { emit finishRequested(_game); });
        // The cast gives both branches of the choice one common type. Without a settings button,
        // this one follows the card directly.
        setTabOrder(_settings ? static_cast<QWidget *>(_settings) : this, _finish);
    }
    return _finish;
}

// Asks isHidden() and not isVisible(): the latter is false for each child while the card itself is
// not on screen, and sizeHint() would then leave out the button row.
bool DashboardGameCard::buttonsShown() const {
    return (_settings && !_settings->isHidden()) || (_finish && !_finish->isHidden());
}

// Compares the wanted state with the buttons as they stand and returns early when nothing differs.
// The style counts just while the settings button is to be shown, so a hidden button does not
// defeat the shortcut.
void DashboardGameCard::setActions(bool canOpen, bool showSettings, bool settingsAllowed, bool showFinish) {
    // Every change of the home's state passes here for every card; most change nothing.
    const bool settingsShown = _settings && !_settings->isHidden();
    const bool finishShown = _finish && !_finish->isHidden();
    if (canOpen == _canOpen && showSettings == settingsShown && showFinish == finishShown &&
        (!showSettings || _settingsStyled == int(settingsAllowed))) {
        return;
    }
    // Both buttons share one row, so the height changes when the first appears or the last goes.
    // Going from settings alone to settings and finish leaves it as it was.
    const bool grew = (showSettings || showFinish) != (settingsShown || finishShown);
    _canOpen = canOpen;
    // A button is made when it is first shown: most cards never show one, and a styled button
    // was most of a card's making.
    if (showSettings || _settings) {
        settingsButton()->setVisible(showSettings);
    }
    // Every render of the home passes here: a style sheet set again re-polishes the button.
    if (_settings && _settingsStyled != int(settingsAllowed)) {
        _settingsStyled = int(settingsAllowed);
        theme::AppTheme::setStyleProperty(_settings, "settingsAllowed", settingsAllowed);
        _settings->setIcon(cachedIconSet(QStringLiteral("settings"),
                                         settingsAllowed ? kDashboardNavy : QColor(theme::AppColors::textFaint), 18));
    }
    if (showFinish || _finish) {
        finishButton()->setVisible(showFinish);
    }
    if (grew) {
        updateGeometry();
    }
    // Showing a button does not resize the card when the row is already there, so resizeEvent
    // cannot be relied on to place it.
    placeButtons();
    update();
}

void DashboardGameCard::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeButtons();
}

void DashboardGameCard::setAccent(const QColor &accent) {
    if (accent != _accent) {
        _accent = accent;
        update();
    }
}

QRectF DashboardGameCard::chipRect() const {
    QFont bold = font();
    bold.setPixelSize(15);
    bold.setBold(true);
    QFont small = font();
    small.setPixelSize(13);
    const QFontMetricsF boldMetrics(bold);
    const QFontMetricsF smallMetrics(small);
    const qreal left = 1.5 + 18;
    const qreal top = 1.5 + 14;
    qreal y = top + std::max<qreal>(2 * boldMetrics.height() + 8, 2 * kBadgeDiameter + 6 + 8);
    y += (smallMetrics.height() + 4) * (_location.isEmpty() ? 1 : 2);
    return {left, y + 2, smallMetrics.horizontalAdvance(_status) + 20, smallMetrics.height() + 6};
}

// Places the children that have no layout: the clock 8 px right of the chip, centred on it, and
// the buttons from the bottom right corner leftwards. On a card 520 wide the settings button ends
// at 504; if it is 100 wide, the finish button ends at 394.
void DashboardGameCard::placeButtons() {
    if (_clock) {
        const QRectF chip = chipRect();
        const QSize size = _clock->sizeHint();
        _clock->setGeometry(int(chip.right()) + 8, int(chip.center().y() - size.height() / 2.0), size.width(),
                            size.height());
    }
    int right = width() - 16;
    const int bottom = height() - 12;
    for (QPushButton *button : {_settings, _finish}) {
        // Either button may not have been made yet, and a hidden one must not leave a gap.
        if (!button || button->isHidden()) {
            continue;
        }
        const QSize size = button->sizeHint();
        button->setGeometry(right - size.width(), bottom - size.height(), size.width(), size.height());
        right -= size.width() + 10;
    }
}

void DashboardGameCard::setStripe(Stripe stripe) {
    if (stripe != _stripe) {
        _stripe = stripe;
        // The stripe is nothing but a colour, so its meaning is also given as a description for
        // screen readers.
        setAccessibleDescription(stripe == Stripe::open   ? homeText("homeTasksOpen")
                                 : stripe == Stripe::done ? homeText("homeTasksDone")
                                                          : QString());
        update();
    }
}

// Adds up fixed steps: badge column and margins come to 74 + 8 + 30 = 112, each text line to 20,
// the chip to 30 and the button row to 44. An active card with a place, a status and a button is
// 112 + 40 + 30 + 44 = 226 high.
QSize DashboardGameCard::sizeHint() const {
    const int buttons = buttonsShown() ? 44 : 0;
    const int lines = _location.isEmpty() ? 1 : 2;
    return {520, 2 * kBadgeDiameter + 6 + 8 + 30 + 20 * lines + (_status.isEmpty() ? 0 : 30) + buttons};
}

QSize DashboardGameCard::minimumSizeHint() const {
    // The card may become narrower, as long texts are elided, but not lower than its contents.
    return {280, sizeHint().height()};
}

void DashboardGameCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the border, which is 2 px wide with the keyboard focus and would
    // otherwise be cut off.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(box, 14, 14);
    painter.fillPath(path, QColor(Qt::white));
    if (_stripe != Stripe::none) {
        painter.save();
        // The clip lets the straight stripe follow the rounded corners. save() and restore()
        // around it keep it from cutting the border painted next.
        painter.setClipPath(path);
        painter.fillRect(QRectF(box.left(), box.top(), 6, box.height()),
                         QColor(_stripe == Stripe::open ? theme::AppColors::danger : theme::AppColors::success));
        painter.restore();
    }
    QColor border = _accent;
    border.setAlphaF(hasFocus() || underMouse() ? 0.6 : 0.26);
    painter.setPen(QPen(border, hasFocus() ? 2 : 1));
    painter.drawPath(path);

    // The club badges are children at the card's top left; the team names stand beside them.
    const qreal left = box.left() + 18;
    const qreal top = box.top() + 14;
    const qreal textLeft = left + kBadgeDiameter + 14;
    const qreal right = box.right() - 16;
    QFont bold = font();
    bold.setPixelSize(15);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(kInk);
    const QFontMetricsF boldMetrics(bold);
    QFont small = font();
    small.setPixelSize(13);
    const QFontMetricsF smallMetrics(small);
    const QString open = homeText("homeOpenGameday");
    const qreal openWidth = smallMetrics.horizontalAdvance(open) + 8;
    // The names end 12 px before the "open" text on the right. On a very narrow card they still
    // get 40 px.
    const qreal teamWidth = std::max<qreal>(40, right - openWidth - 12 - textLeft);
    // The names centred on the badge column.
    const qreal namesTop = top + std::max<qreal>(0, (2 * kBadgeDiameter + 6 - 2 * boldMetrics.height()) / 2);
    painter.drawText(QPointF(textLeft, namesTop + boldMetrics.ascent()),
                     boldMetrics.elidedText(_teams[0], Qt::ElideRight, teamWidth));
    painter.drawText(QPointF(textLeft, namesTop + boldMetrics.height() + boldMetrics.ascent()),
                     boldMetrics.elidedText(_teams[1], Qt::ElideRight, teamWidth));
    painter.setFont(small);
    painter.setPen(_canOpen ? kDashboardNavy : QColor(theme::AppColors::textFaint));
    painter.drawText(QRectF(right - openWidth, top, openWidth, smallMetrics.height()), Qt::AlignRight, open);

    qreal y = top + std::max<qreal>(2 * boldMetrics.height() + 8, 2 * kBadgeDiameter + 6 + 8);
    const qreal lineWidth = right - left - 22;
    // Paints one line and moves y down for the next, so the order of the calls is the order on the
    // card. chipRect() repeats this step of one small line plus 4.
    const auto iconLine = [&](QString icon, const QString &line) {
        widgets::paintIcon(painter, icon, QRectF(left, y, 15, 15), kMuted);
        painter.setPen(kMuted);
        painter.drawText(QPointF(left + 22, y + smallMetrics.ascent()),
                         smallMetrics.elidedText(line, Qt::ElideRight, lineWidth));
        y += smallMetrics.height() + 4;
    };
    iconLine(QStringLiteral("calendar_today"), _dateLine);
    if (!_location.isEmpty()) {
        iconLine(QStringLiteral("location_on"), _location);
    }
    if (!_status.isEmpty()) {
        // Taken from chipRect() and not from y, so that the chip and the clock, which is placed by
        // the same rectangle, stay side by side.
        const QRectF chip = chipRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(theme::AppColors::successSurface));
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter.setPen(QColor(theme::AppColors::successText));
        painter.drawText(chip, Qt::AlignCenter, _status);
    }
}

// ---- the dashboard ----

DashboardView::DashboardView(OrganizationBrandingCache *branding, Clock &clock, QWidget *parent)
    : QWidget(parent), _clock(clock), _accent(kDashboardNavy) {
    // Builds the parts that exist in each state; the notes for failures and for an empty list are
    // made when first needed. Nothing is filled in yet, as that is left to the first render().
    setObjectName(QStringLiteral("homeDashboard"));
    // Every part is made inside its parent: under the application's style sheet a part given its
    // parent afterwards works out the style of its whole subtree again.
    _column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 16);
    _organizationWaiting = new QWidget(this);
    auto *waiting = new QVBoxLayout(_organizationWaiting);
    waiting->addWidget(busyIndicator(QStringLiteral("homeOrganizationProgress"), _organizationWaiting), 0,
                       Qt::AlignCenter);
    _column->addWidget(_organizationWaiting);
    // The parts shown once the organisation is known sit in one holder, which the spinner and the
    // failure note never share the page with: shown at once, the page is laid out once, where each
    // part shown on its own laid out the whole dashboard again.
    _ready = new QWidget(this);
    _ready->hide();
    _readyColumn = widgets::newLayout<QVBoxLayout>(_ready, {0, 0, 0, 0}, 16);
    _column->addWidget(_ready);
    _clubCard = new DashboardClubCard(branding, _ready);
    _readyColumn->addWidget(_clubCard);

    _qrCard = new QPushButton(homeText("homeDashScanQr"), _ready);
    _qrCard->setObjectName(QStringLiteral("homeQrScanCard"));
    _qrCard->setIcon(widgets::icon(QStringLiteral("photo_camera"), kDashboardNavy, 22));
    _qrCard->setAccessibleName(homeText("homeDashScanQr"));
    _qrCard->setCursor(Qt::PointingHandCursor);
    _qrCard->setMinimumHeight(54);
    connect(_qrCard, &QPushButton::clicked, this, &DashboardView::qrScanRequested);
    _readyColumn->addWidget(_qrCard);

    _shortcutSection = new QFrame(_ready);
    _shortcutSection->setObjectName(QStringLiteral("homeShortcutSection"));
    _shortcutSection->setAccessibleName(homeText("homeDashShortcutsSection"));
    _shortcutRow = widgets::newLayout<QHBoxLayout>(_shortcutSection, {14, 12, 14, 12}, 12);
    // Stays hidden until a render finds at least one chosen shortcut.
    _shortcutSection->hide();
    _readyColumn->addWidget(_shortcutSection);

    // buildSection also sets the layout passed as its last argument. _activeCards and
    // _upcomingCards are null before these calls, or at least not usable, so the list can be made
    // only afterwards.
    _activeSection = buildSection(QStringLiteral("homeActiveSection"), homeText("homeActiveGamedays"),
                                  QColor(theme::AppColors::success), _activeCards);
    _readyColumn->addWidget(_activeSection);
    _upcomingSection = buildSection(QStringLiteral("homeUpcomingSection"), homeText("homeUpcomingGamedays"),
                                    kDashboardNavy, _upcomingCards);
    _upcomingList = new DashboardGamesList(_upcomingCards->parentWidget());
    _upcomingCards->addWidget(_upcomingList);
    // The list's signals carry the game and are passed on unchanged, so a listener cannot tell a
    // list row from an active card.
    connect(_upcomingList, &DashboardGamesList::opened, this, &DashboardView::gameOpened);
    connect(_upcomingList, &DashboardGamesList::settingsRequested, this, &DashboardView::gameSettingsRequested);
    auto *upcoming = static_cast<QVBoxLayout *>(_upcomingSection->layout());
    _upcomingWaiting = busyIndicator(QStringLiteral("homeGamesProgress"), _upcomingSection);
    upcoming->addWidget(_upcomingWaiting, 0, Qt::AlignCenter);
    // The notes of no games and of a failed read follow the spinner when they are first shown.
    _readyColumn->addWidget(_upcomingSection);
    // The organisation's failure note is made when it is first needed, in its place after the spinner.
    _column->addStretch(1);
}

// Hiding a note that was never made does nothing, so a dashboard that loads normally never builds
// it.
void DashboardView::showOrganizationFailed(bool shown) {
    if (!shown && !_organizationFailed) {
        return;
    }
    if (!_organizationFailed) {
        _organizationFailed = new QWidget(this);
        _organizationFailed->setObjectName(QStringLiteral("homeOrganizationFailed"));
        auto *failed = new QVBoxLayout(_organizationFailed);
        auto *icon = new QLabel(_organizationFailed);
        icon->setPixmap(widgets::iconPixmap(QStringLiteral("error_outline"), QColor(theme::AppColors::danger), 40));
        failed->addWidget(icon, 0, Qt::AlignCenter);
        _organizationError = homeLabel(QString(), QStringLiteral("homeOrganizationError"), _organizationFailed);
        _organizationError->setAlignment(Qt::AlignCenter);
        failed->addWidget(_organizationError);
        auto *reload = widgets::outlinedButton(homeText("homeReload"), QStringLiteral("homeReloadOrganization"));
        connect(reload, &QPushButton::clicked, this, &DashboardView::reloadOrganizationRequested);
        failed->addWidget(reload, 0, Qt::AlignCenter);
        // The position is looked up, since addTopRow() may have moved the spinner down: with one
        // row above, the spinner is at 1 and the note goes to 2.
        _column->insertWidget(_column->indexOf(_organizationWaiting) + 1, _organizationFailed);
    }
    if (shown) {
        // Set on each showing and not when the note is made, so it is in the current language.
        _organizationError->setText(homeText("homeErrorPrefix").arg(homeText("homeOrganizationLoadFailed")));
    }
    _organizationFailed->setVisible(shown);
}

// Makes a note when it is first wanted and from then on merely shows or hides it. The two are
// independent here; render() sees to it that at most one is asked for.
void DashboardView::showUpcomingNotes(bool empty, bool failed) {
    auto *upcoming = static_cast<QVBoxLayout *>(_upcomingSection->layout());
    if (empty && !_upcomingEmpty) {
        _upcomingEmpty = homeLabel(homeText("homeNoUpcomingGames"), QStringLiteral("homeNoUpcoming"), _upcomingSection);
        // Placed directly after the spinner, so it stays above the failure row even if that was
        // made earlier.
        upcoming->insertWidget(upcoming->indexOf(_upcomingWaiting) + 1, _upcomingEmpty);
    }
    if (failed && !_upcomingFailed) {
        _upcomingFailed = new QWidget(_upcomingSection);
        auto *failedRow = widgets::newLayout<QHBoxLayout>(_upcomingFailed, {0, 0, 0, 0});
        failedRow->addWidget(
            homeLabel(homeText("homeErrorLoadingGames"), QStringLiteral("homeGamesFailed"), _upcomingFailed), 1);
        auto *retry = new QPushButton(_upcomingFailed);
        retry->setObjectName(QStringLiteral("homeReloadGames"));
        retry->setIcon(widgets::icon(QStringLiteral("refresh"), kDashboardNavy, 20));
        retry->setToolTip(homeText("homeErrorLoadingGames"));
        retry->setAccessibleName(homeText("homeErrorLoadingGames"));
        retry->setFlat(true);
        connect(retry, &QPushButton::clicked, this, &DashboardView::reloadGamesRequested);
        failedRow->addWidget(retry);
        upcoming->addWidget(_upcomingFailed);
    }
    if (_upcomingEmpty) {
        _upcomingEmpty->setVisible(empty);
    }
    if (_upcomingFailed) {
        _upcomingFailed->setVisible(failed);
    }
}

void DashboardView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) {
        return;
    }
    // The texts set once when the dashboard was built; the next render sets the rest.
    _qrCard->setText(homeText("homeDashScanQr"));
    _qrCard->setAccessibleName(homeText("homeDashScanQr"));
    _shortcutSection->setAccessibleName(homeText("homeDashShortcutsSection"));
    // Pairs an object name with its text key. The two headings get their names in buildSection; a
    // note that has not been made yet is not found and is skipped, as it will be made with the new
    // language.
    const std::pair<const char *, const char *> labels[] = {{"homeActiveSectionHeading", "homeActiveGamedays"},
                                                            {"homeUpcomingSectionHeading", "homeUpcomingGamedays"},
                                                            {"homeNoUpcoming", "homeNoUpcomingGames"},
                                                            {"homeGamesFailed", "homeErrorLoadingGames"}};
    for (const auto &[name, key] : labels) {
        // Headings are tried first because their title goes through setTitle(), which also
        // measures again; the notes are plain labels.
        if (auto *heading = findChild<DashboardSectionHeading *>(QLatin1String(name))) {
            heading->setTitle(homeText(key));
        } else if (auto *label = findChild<QLabel *>(QLatin1String(name))) {
            label->setText(homeText(key));
        }
    }
    if (auto *reload = findChild<QPushButton *>(QStringLiteral("homeReloadOrganization"))) {
        reload->setText(homeText("homeReload"));
        reload->setAccessibleName(homeText("homeReload"));
    }
    if (auto *retry = findChild<QPushButton *>(QStringLiteral("homeReloadGames"))) {
        retry->setToolTip(homeText("homeErrorLoadingGames"));
        retry->setAccessibleName(homeText("homeErrorLoadingGames"));
    }
    // Game cards and shortcut buttons hold the texts they were built with: the next render builds them anew.
    _cardsBuilt = false;
    _shortcutsBuilt = false;
}

// Hands the accent to everything that draws a border with it. Cards made later get it from
// fillCards().
void DashboardView::setAccent(const QColor &accent) {
    if (accent == _accent) {
        return;
    }
    _accent = accent;
    // The cards keep the sheet's looks; only their border follows the background (the QR card's
    // border is its focus ring too, so it keeps the sheet's).
    const std::pair<QWidget *, double> bordered[] = {
        {_activeSection, 0.34}, {_upcomingSection, 0.34}, {_shortcutSection, 0.27}};
    // For navy the widget's sheet is emptied, so the application's border applies again. The rule
    // names the section's object, because a bare QFrame rule would also put a border around the
    // labels inside, which are frames too.
    for (const auto &[card, opacity] : bordered) {
        setChangedStyleSheet(
            card,
            accent == kDashboardNavy
                ? QString()
                : QStringLiteral("QFrame#%1 { border: 1px solid %2; }").arg(card->objectName(), rgba(accent, opacity)));
    }
    for (DashboardGameCard *card : gameCards()) {
        card->setAccent(accent);
    }
    _upcomingList->cardDelegate()->setAccent(accent);
    // The delegate only stores the colour, so the visible rows have to be repainted from here.
    _upcomingList->viewport()->update();
}

void DashboardView::addTopRow(QWidget *row) {
    // Each new row goes to the very top, so the one added last stands first. It lies outside the
    // ready holder and is there during loading and after a failure too.
    _column->insertWidget(0, row);
}

// Builds a framed section with a heading and an empty column for its cards. The section is
// returned, the column comes back through the cards reference.
QWidget *DashboardView::buildSection(const QString &objectName, const QString &heading, const QColor &accent,
                                     QVBoxLayout *&cards) {
    auto *section = new QFrame(_ready);
    section->setObjectName(objectName);
    auto *layout = widgets::newLayout<QVBoxLayout>(section, {16, 14, 16, 16}, 10);
    // Chosen by object name, and copied into the painter function below, which outlives this call.
    // A renamed active section would silently get the calendar sign.
    const QString glyph =
        objectName == u"homeActiveSection" ? QStringLiteral("play_arrow") : QStringLiteral("calendar_month");
    auto *head = new DashboardSectionHeading(
        heading,
        [glyph](QPainter &painter, const QRectF &box, const QColor &colour) {
            widgets::paintIcon(painter, glyph, box, colour);
        },
        accent, accent, kInk, section);
    head->setObjectName(objectName + QStringLiteral("Heading"));
    layout->addWidget(head);
    auto *holder = new QWidget(section);
    cards = widgets::newLayout<QVBoxLayout>(holder, {0, 0, 0, 0}, 10);
    layout->addWidget(holder);
    return section;
}

// Replaces all cards of a layout. The layout may hold nothing but DashboardGameCard widgets, as
// they are cast without a check. New cards have no stripe and no buttons until applyStripes() has
// run.
void DashboardView::fillCards(QVBoxLayout *layout, const std::vector<Game> &games) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Taken out of the index first, because the key is read from the card and the index
            // must not keep a deleted one.
            _cards.remove(static_cast<DashboardGameCard *>(widget)->game().id);
            delete widget;
        }
        delete item;
    }
    for (const Game &game : games) {
        auto *card = new DashboardGameCard(game, true, _clock);
        card->setAccent(_accent);
        // The card's own copy of the game is sent, so the signal does not depend on the list
        // passed in, which may be gone by then.
        connect(card, &QAbstractButton::clicked, this, [this, card] { emit gameOpened(card->game()); });
        connect(card, &DashboardGameCard::settingsRequested, this, &DashboardView::gameSettingsRequested);
        connect(card, &DashboardGameCard::finishRequested, this, &DashboardView::gameFinishRequested);
        layout->addWidget(card);
        _cards.insert(game.id, card);
    }
}

// Brings marks and buttons of both kinds of cards up to date without rebuilding them. It runs on
// each render, so it relies on the setters to leave unchanged cards alone.
void DashboardView::applyStripes(const HomeScreenState &state) {
    const auto stripeOf = [&state](const QString &gameId) {
        const auto todos = state.todosByGame().constFind(gameId);
        // No mark when task information is switched off, when the game has no entry, or when its
        // entry has no tasks. An empty task list thus does not count as done.
        if (!state.showTodoInfo() || todos == state.todosByGame().constEnd() || todos->todos.empty()) {
            return DashboardGameRow::Stripe::none;
        }
        return todos->hasOpen ? DashboardGameRow::Stripe::open : DashboardGameRow::Stripe::done;
    };
    // One answer for all games: whether the settings button is there at all. Whether it may be
    // used is asked per game, and a refusal turns the button grey.
    const bool showSettings = state.isPrivateAccount() || state.permissionAccess().canManageGames;
    for (auto it = _cards.cbegin(); it != _cards.cend(); ++it) {
        if (!*it) {
            continue;
        }
        (*it)->setStripe(DashboardGameCard::Stripe(stripeOf(it.key())));
        const Game &game = (*it)->game();
        (*it)->setActions(state.canOpenDashboardGameday(game), showSettings, state.canOpenDashboardGameSettings(game),
                          game.status == u"fulltime" && state.permissionAccess().canFinishGameday);
    }
    // The upcoming list's cards: marks and buttons change in place, the rows stay.
    DashboardGamesModel *upcoming = _upcomingList->games();
    bool changed = false;
    bool heights = false;
    for (int i = 0; i < upcoming->rowCount(); ++i) {
        const DashboardGameRow &row = *upcoming->rowAt(i);
        // Read before setActions(), which changes this row in the model; afterwards the old value
        // would be lost.
        const bool hadSettings = row.showSettings;
        if (upcoming->setActions(i, stripeOf(row.game.id), state.canOpenDashboardGameday(row.game), showSettings,
                                 state.canOpenDashboardGameSettings(row.game))) {
            changed = true;
            // The settings button adds to a card's height, while a new stripe or colour does not.
            // So the list measures again just when that button came or went in some row.
            heights = heights || hadSettings != showSettings;
        }
    }
    // Told once after the loop, so that many changed rows cost one repaint and at most one new
    // measuring.
    if (changed) {
        _upcomingList->actionsChanged(heights);
    }
}

// Rebuilds the buttons when the choice differs from the one shown or a language change cleared
// _shortcutsBuilt. A slot set to none gets no button, so the row can end up with two, one or none.
void DashboardView::showShortcuts(const HomeScreenState &state) {
    const std::array<DashboardShortcut, 2> &chosen = state.dashboardShortcuts();
    if (!_shortcutsBuilt || chosen != _shownShortcuts) {
        widgets::clearLayoutNow(_shortcutRow);
        for (DashboardShortcut shortcut : chosen) {
            if (shortcut == DashboardShortcut::none) {
                continue;
            }
            auto *button = new QPushButton(dashboardShortcutLabel(shortcut));
            button->setObjectName(QStringLiteral("homeShortcutButton"));
            button->setAccessibleName(dashboardShortcutLabel(shortcut));
            button->setCursor(Qt::PointingHandCursor);
            button->setMinimumHeight(48);
            button->setIcon(
                widgets::icon(shortcut == DashboardShortcut::gamesCurrentSeason ? QStringLiteral("sports_soccer")
                              : shortcut == DashboardShortcut::notifications    ? QStringLiteral("info_outline")
                              : shortcut == DashboardShortcut::settings         ? QStringLiteral("settings")
                              : shortcut == DashboardShortcut::radioPartners    ? QStringLiteral("radio")
                              : shortcut == DashboardShortcut::stadiumSettings  ? QStringLiteral("shield")
                                                                                : QStringLiteral("folder_open"),
                              Qt::white, 20));
            connect(button, &QPushButton::clicked, this, [this, shortcut] { emit shortcutRequested(shortcut); });
            // Equal stretch shares the width evenly: a single button fills the row, two take half
            // each.
            _shortcutRow->addWidget(button, 1);
        }
        _shownShortcuts = chosen;
        _shortcutsBuilt = true;
    }
}

// Read from the layout rather than from a list kept beside it, so the answer is right immediately
// after showShortcuts() has changed the row.
QList<QPushButton *> DashboardView::shortcutButtons() const {
    QList<QPushButton *> buttons;
    for (int i = 0; i < _shortcutRow->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(_shortcutRow->itemAt(i)->widget())) {
            buttons << button;
        }
    }
    return buttons;
}

// Shows the given state in full and may be called for any change. The order matters: cards first,
// then their marks, then the shortcuts whose count decides on their section, and the ready holder
// near the end.
void DashboardView::render(const HomeScreenState &state) {
    const auto load = state.organizationLoad();
    // A finished load without an organisation is not ready. As it has not failed either, the
    // spinner stays.
    const bool ready = load == HomeScreenState::OrganizationLoad::ready && state.organization();
    _organizationWaiting->setVisible(!ready && load != HomeScreenState::OrganizationLoad::failed);
    showOrganizationFailed(load == HomeScreenState::OrganizationLoad::failed);
    if (ready) {
        _clubCard->display(state);
    }
    const std::vector<Game> &active = state.activeGames();
    const std::vector<Game> &upcoming = state.upcomingGames();
    // Comparing with the games last shown spares the cards, and with them the keyboard focus, when
    // something else in the state changed.
    if (!_cardsBuilt || !sameDashboardGames(_shownActive, active)) {
        fillCards(_activeCards, active);
        _shownActive = active;
    }
    if (!_cardsBuilt || !sameDashboardGames(_shownUpcoming, upcoming)) {
        std::vector<DashboardGameRow> rows;
        rows.reserve(upcoming.size());
        for (const Game &game : upcoming) {
            rows.push_back(dashboardGameRow(game));
        }
        _upcomingList->setRows(std::move(rows));
        _shownUpcoming = upcoming;
    }
    // Set after both blocks, since each of them asks for it; set earlier, the upcoming list would
    // keep its old texts after a language change.
    _cardsBuilt = true;
    applyStripes(state);
    showShortcuts(state);
    _qrCard->setVisible(ready);
    // Must come after showShortcuts(), whose buttons are counted here.
    _shortcutSection->setVisible(ready && !state.isPrivateAccount() && !shortcutButtons().isEmpty());
    _activeSection->setVisible(ready && !active.empty());
    // While games are already listed, a reload runs without a spinner and the list stays as it is.
    const bool loading = state.isLoadingGames() && upcoming.empty();
    // A club account sees this section even without games, with a note in it. For a private
    // account it is left out unless games are there or on their way.
    _upcomingSection->setVisible(ready && (!state.isPrivateAccount() || state.isLoadingGames() || !upcoming.empty()));
    _upcomingWaiting->setVisible(loading);
    // Last, once its parts are set: shown, the holder is laid out once with them.
    _ready->setVisible(ready);
    // A failed read counts as listed while earlier games are still there: with three games and a
    // failure neither note shows, with no games and a failure the failure row does. During the
    // first load both notes stay away.
    const bool listed = !loading && (!state.gamesLoadFailed() || !upcoming.empty());
    showUpcomingNotes(listed && upcoming.empty(), !loading && !listed);
}

// Holds the active games' cards in layout order. Upcoming games have no widget of their own and
// are reached through _upcomingList.
QList<DashboardGameCard *> DashboardView::gameCards() const {
    QList<DashboardGameCard *> cards;
    for (int i = 0; i < _activeCards->count(); ++i) {
        if (auto *card = qobject_cast<DashboardGameCard *>(_activeCards->itemAt(i)->widget())) {
            cards << card;
        }
    }
    return cards;
}

} // namespace quorvel::home
