/*
 * Builds the first pages of a launch: the branded loading view, two pages that show it while the
 * next page is found, and the language choice. Both loading pages wait for their first show event,
 * then queue their work once through a zero timer. The decision page and the language page each
 * own a state object that does the thinking: the state calls back through a private interface and
 * emits changed(), and the page redraws or moves on. Route changes end in replaceRouteWith, which
 * takes ownership of the new page, whereas the decision page can also show the start screen inside
 * its own stack.
 */
#include "screens/launch/startup_screens.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "services/settings/localization_service.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/material_icons.h"

#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "widgets/language_flag.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorvel {

namespace {

// The choice cards draw on the navy gradient in white at these alphas.
QColor startupWhite(int alpha) {
    // Alpha runs from 0 (invisible) to 255 (solid white).
    QColor white(Qt::white);
    white.setAlpha(alpha);
    return white;
}

const QString kLogoAsset = QStringLiteral(":/assets/logo_light_nobg.png");

// Moves the page by its contents margins, not its geometry, so the layout that places the page is
// left alone. The top margin grows by the same amount as the bottom one shrinks, which shifts the
// content without squeezing it. On a page 800 px high the offset starts at 48 px and is 24 px when
// the eased value reaches 0.5.
void animateEntry(QWidget *page) {
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    page->setGraphicsEffect(effect);
    auto *animation = new QVariantAnimation(page);
    animation->setDuration(280);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Taken before the first tick: each tick adds its offset to these margins, so offsets never
    // pile up and the end can restore them exactly.
    const QMargins base = page->contentsMargins();
    QObject::connect(animation, &QVariantAnimation::valueChanged, page, [page, effect, base](const QVariant &value) {
        const double t = value.toDouble();
        effect->setOpacity(t);
        // The height is read again on each tick, so a resize during the animation changes the
        // distance with it.
        const int offset = static_cast<int>(page->height() * 0.06 * (1.0 - t));
        page->setContentsMargins(base.left(), base.top() + offset, base.right(), base.bottom() - offset);
    });
    QObject::connect(animation, &QVariantAnimation::finished, page, [page, base] {
        // Removing the effect also deletes it, while the handler above still holds its raw
        // pointer. That works because finished comes after the last value change.
        page->setGraphicsEffect(nullptr);
        page->setContentsMargins(base);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// One language choice: flag, name above subtitle, and a check mark or an empty circle.
class LanguageCard : public QAbstractButton {
public:
    // The body reads the members, because the parameters have already been moved from. The code
    // also forms the object name, such as languageCard_de.
    LanguageCard(QString code, QString flag, QString name, QString subtitle, QWidget *parent)
        : QAbstractButton(parent), _code(std::move(code)), _flag(std::move(flag)), _name(std::move(name)),
          _subtitle(std::move(subtitle)) {
        setObjectName(QStringLiteral("languageCard_") + _code);
        setCursor(Qt::PointingHandCursor);
        // The card paints its own face; the text is what assistive technology reads.
        setText(_name);
        setAccessibleDescription(_subtitle);
        setFixedHeight(76);
        setMinimumWidth(280);
        setMaximumWidth(420);
    }
    QString code() const { return _code; }
    // Selection is a flag of its own and not the button's checked state, so a click alone changes
    // nothing on the card; the screen sets it from its state in updateCards().
    void setSelected(bool selected) {
        _selected = selected;
        update();
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the 2 px border of a selected card needs this 1 px
        // inset to stay inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(_selected ? QPen(Qt::white, 2) : QPen(startupWhite(70), 1));
        painter.setBrush(startupWhite(_selected ? 56 : 22));
        painter.drawRoundedRect(box, 16, 16);
        // Set after the box is drawn: on a disabled card only the flag, the texts and the mark
        // fade, while the face keeps its strength.
        if (!isEnabled()) {
            painter.setOpacity(0.6);
        }
        // The flag is painted: emoji fonts are missing on many desktops.
        paintFlag(painter, QRectF(20, height() / 2.0 - 14, 40, 28));
        painter.setPen(Qt::white);
        QFont nameFont = font();
        nameFont.setPixelSize(18);
        nameFont.setBold(true);
        painter.setFont(nameFont);
        // The width of 130 less than the card leaves 10 px before the mark. On a card 420 px wide
        // the text runs from 72 to 362 and the mark from 372 to 398.
        painter.drawText(QRectF(72, 14, width() - 130, 26), Qt::AlignLeft | Qt::AlignVCenter, _name);
        QFont subFont = font();
        subFont.setPixelSize(13);
        painter.setFont(subFont);
        painter.setPen(startupWhite(190));
        painter.drawText(QRectF(72, 40, width() - 130, 20), Qt::AlignLeft | Qt::AlignVCenter, _subtitle);
        const QRectF mark(width() - 48, height() / 2.0 - 13, 26, 26);
        // The selected mark is a filled disc with the check inset by 4 px, so 18 px of the 26. The
        // empty circle is an icon by itself and gets 2 px more on each side.
        if (_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(mark);
            widgets::paintIcon(painter, QStringLiteral("check"), mark.adjusted(4, 4, -4, -4),
                               QColor::fromRgba(theme::AppColors::brand));
        } else {
            widgets::paintIcon(painter, QStringLiteral("radio_button_unchecked"), mark.adjusted(-2, -2, 2, 2),
                               startupWhite(170));
        }
    }

private:
    void paintFlag(QPainter &painter, const QRectF &box) const { widgets::paintLanguageFlag(painter, box, _code); }

    QString _code, _flag, _name, _subtitle;
    bool _selected = false;
};

} // namespace

// Takes ownership of next in every case, and a null next becomes an empty page. Callers must not
// use next afterwards, since it may already be deleted.
void replaceRouteWith(QWidget *page, QWidget *next, bool animate) {
    if (!next) {
        next = new QWidget;
    }
    AppNavigator *navigator = nav::navigatorOf(page);
    if (!navigator) {
        // With no navigator around page nobody would take the new page over, so it is freed here
        // and the current page stays.
        delete next;
        return;
    }
    // From here on only next is used, because page has just lost its route.
    navigator->pushReplacement(next);
    if (animate) {
        animateEntry(next);
    }
}

// ---- StartupUnifiedView ----

StartupUnifiedView::StartupUnifiedView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startup-unified-surface"));
    // If the resource is missing or can't be decoded, the pixmap stays null, and paintEvent draws
    // the ring instead.
    if (QFile::exists(kLogoAsset)) {
        _logo.load(kLogoAsset);
    }
}

void StartupUnifiedView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(theme::AppColors::brand)); // the brand blue of every start screen
    const int logoSize = 220;
    const int gap = 12;
    QFont font = painter.font();
    font.setPixelSize(38);
    font.setBold(true);
    const int textHeight = QFontMetrics(font).height();
    // Centres logo, gap and name as one block. With a height of 800 and a text 46 px high, top is
    // (800 - 220 - 12 - 46) / 2 = 261. In a very low window it turns negative and both ends are
    // cut alike.
    const int top = (height() - logoSize - gap - textHeight) / 2;
    const QRect logoBox((width() - logoSize) / 2, top, logoSize, logoSize);
    if (!_logo.isNull()) {
        // The scaled logo may be smaller than the box on one side: 400 x 200 becomes 220 x 110, so
        // it is centred by its own size.
        const QPixmap scaled = _logo.scaled(logoBox.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawPixmap(logoBox.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
    } else {
        // Without the asset the mark is drawn: a light ring with the initial.
        painter.setPen(QPen(QColor::fromRgba(theme::AppColors::inputBorder), 8));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(logoBox.adjusted(40, 40, -40, -40));
        QFont mark = font;
        mark.setPixelSize(84);
        painter.setFont(mark);
        painter.drawText(logoBox, Qt::AlignCenter, QStringLiteral("Q"));
    }
    // Sets the name's font again, since the drawn mark may have left its 84 px font on the
    // painter.
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(theme::AppColors::inputBorder));
    painter.drawText(QRect(0, logoBox.bottom() + gap, width(), textHeight), Qt::AlignCenter, QStringLiteral("Quorvel"));
}

// ---- StartupUnifiedScreen ----

StartupUnifiedScreen::StartupUnifiedScreen(StartupScreenTargets targets, QWidget *parent)
    : QWidget(parent), _targets(std::move(targets)) {
    setObjectName(QStringLiteral("startupUnifiedScreen"));
    auto *layout = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    layout->addWidget(new StartupUnifiedView(this));
}

// Replacing the page from inside its own show event would pull it away while it is being shown, so
// routing waits for the event loop. The timer is bound to this page and lapses if the page goes
// first.
void StartupUnifiedScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!_routed) {
        QTimer::singleShot(0, this, [this] { routeNext(); });
    }
}

void StartupUnifiedScreen::routeNext() {
    if (_routed) {
        return;
    }
    // Set before the builder runs, so a direct call, the queued timer and any re-entry together
    // route only once.
    _routed = true;
    // Calling an empty std::function throws, hence the test first; a missing setting means no
    // animation.
    const bool animate = _targets.animationsEnabled && _targets.animationsEnabled();
    replaceRouteWith(this, _targets.startScreen ? _targets.startScreen() : nullptr, animate);
}

// ---- StartDecisionScreen ----

StartDecisionScreen::StartDecisionScreen(StartupScreenTargets targets, QWidget *parent)
    : QWidget(parent), _targets(std::move(targets)), _stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("initialDebugWrapperScreen"));
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(new StartupUnifiedView(this));
    _state = new StartDecisionState(_targets.decision, *this, this);
    // The signal may come more than once; showStartScreen() ignores the repeats.
    connect(_state, &StartDecisionState::changed, this, [this] {
        if (_state->showStartScreen()) {
            showStartScreen();
        }
    });
}

// Hiding and showing the page again must not start a second attempt, so the flag is set before the
// timer is queued and not when it fires.
void StartDecisionScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    _started = true;
    QTimer::singleShot(0, this, [this] {
        fireAndForget(_state->startAttempt(), QStringLiteral("InitialWrapper"), QStringLiteral("Start attempt"));
    });
}

// Hands over a copy of the targets, so the new page doesn't depend on this one, which is being
// replaced.
void StartDecisionScreen::replaceWithStartupUnified() {
    replaceRouteWith(this, new StartupUnifiedScreen(_targets), false);
}

void StartDecisionScreen::replaceWithStartupWithOrg(StartupWithOrgArgs args) {
    QWidget *next = _targets.startupWithOrgScreen ? _targets.startupWithOrgScreen(args) : nullptr;
    replaceRouteWith(this, next, false);
}

// Swaps the view inside this page and leaves the route as it is. The loading view is the first
// entry of the stack, so a count above one means the start screen is already there.
void StartDecisionScreen::showStartScreen() {
    if (_stack->count() > 1) {
        return;
    }
    QWidget *start = _targets.startScreen ? _targets.startScreen() : new QWidget;
    start->setParent(this);
    _stack->addWidget(start);
    // A stacked layout keeps its first widget current when others are added, so the switch has to
    // be explicit.
    _stack->setCurrentWidget(start);
}

// ---- LanguageSelectionScreen ----

LanguageSelectionScreen::LanguageSelectionScreen(LocalizationService &localization, std::function<QWidget *()> next,
                                                 QWidget *parent)
    : QWidget(parent), _next(std::move(next)), _state(new LanguageSelectionState(localization, *this, this)) {
    setObjectName(QStringLiteral("languageSelectionScreen"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    auto *scroll = widgets::plainScrollArea(this);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {24, 24, 24, 24}, 14);
    // Together with the stretch at the end this centres the column when the content has height to
    // spare.
    column->addStretch();

    auto *icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("languageIcon"));
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("language"), Qt::white, 56));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("Welcome / Willkommen"), content);
    heading->setObjectName(QStringLiteral("languageHeading"));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *line = new QLabel(QStringLiteral("Choose your language"), content);
    line->setAlignment(Qt::AlignCenter);
    line->setObjectName(QStringLiteral("languageSubheading"));
    column->addWidget(line);
    column->addSpacing(12);

    struct Choice {
        QString code, flag, name, subtitle;
    };
    // Each card gives its language in that language and, below, in the other one, so a reader of
    // either can understand both.
    const Choice choices[] = {
        {QStringLiteral("de"), QStringLiteral("🇩🇪"), QStringLiteral("Deutsch"), QStringLiteral("German")},
        {QStringLiteral("en"), QStringLiteral("🇬🇧"), QStringLiteral("English"), QStringLiteral("Englisch")},
    };
    for (const Choice &choice : choices) {
        auto *card = new LanguageCard(choice.code, choice.flag, choice.name, choice.subtitle, content);
        column->addWidget(card, 0, Qt::AlignHCenter);
        _cards.push_back(card);
        // The array ends with the constructor, so the click handler needs its own copy of the
        // code.
        const QString code = choice.code;
        connect(card, &QAbstractButton::clicked, this, [this, code] {
            // Asks the state directly, so a second click can't start another save even if the
            // cards have not been disabled yet.
            if (!_state->isSaving()) {
                fireAndForget(_state->selectLanguage(code), QStringLiteral("LanguageSelection"),
                              QStringLiteral("Language choice"));
            }
        });
    }
    _progress = new QProgressBar(content);
    _progress->setObjectName(QStringLiteral("languageProgress"));
    // An empty range turns the bar into a busy indicator, as saving has no measurable progress.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumWidth(160);
    _progress->hide();
    column->addWidget(_progress, 0, Qt::AlignHCenter);
    column->addStretch();
    scroll->setWidget(content);
    connect(_state, &LanguageSelectionState::changed, this, &LanguageSelectionScreen::updateCards);
    // No change has been signalled yet, so the first look of the cards is set by hand.
    updateCards();
}

// The cast holds because the constructor puts nothing but LanguageCard objects into the list.
// While no language is chosen the optional is empty and equals no code, so no card is marked.
void LanguageSelectionScreen::updateCards() {
    const bool saving = _state->isSaving();
    for (QWidget *widget : _cards) {
        auto *card = static_cast<LanguageCard *>(widget);
        card->setSelected(_state->selectedLanguage() == card->code());
        card->setEnabled(!saving);
    }
    _progress->setVisible(saving);
}

void LanguageSelectionScreen::showError(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void LanguageSelectionScreen::openNext() {
    replaceRouteWith(this, _next ? _next() : nullptr, false);
}

void LanguageSelectionScreen::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    QColor top = QColor::fromRgba(theme::AppColors::brand);
    QColor bottom = top;
    bottom.setAlphaF(0.8);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // The gradient ends at 80 % opacity, so it needs a solid white base: at the bottom a colour
    // channel of 50 shows as about 0.8 * 50 + 0.2 * 255 = 91.
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(rect(), gradient);
}

} // namespace quorvel
