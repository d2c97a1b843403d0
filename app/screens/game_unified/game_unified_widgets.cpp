/*
 * Builds the pieces a game's screen is framed with: a scrolling bottom tab bar, a view that stacks
 * the pages above that bar and reads swipes, a summary card and a settings selector. The bar and
 * the selector do not move their own selection: a click goes out through a callback, and the new
 * state comes back through setTabs() or setSelectedIndex(), which restyle the buttons. Swipes
 * likewise leave as a step of 1 or -1. The bar starts without tabs until setTabs() is called,
 * while the card is filled once, in its constructor. The helpers in workspace_widgets give them
 * their texts, glyphs and style roles.
 */
#include "screens/game_unified/game_unified_widgets.h"

#include "screens/home/club_identity_badge.h"
#include "services/game_unified/game_unified_rights.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <iterator>

namespace quorvel {

namespace workspace_widgets {

// Colours the date, time and place facts and the segments that are not selected; factTone() maps
// it to "brand" because it matches none of the colours tested there.
const QColor kNavy(theme::AppColors::brand);

QString t(const char *key) {
    return widgets::kitText(key);
}

// Each tab's glyph and label text, by its key (GameUnifiedTabKey); nothing for another key.
struct TabLook {
    QString icon;
    // Holds the key and not the text: the table is built once, while t() looks the text up each
    // time a label is asked for.
    const char *labelKey;
};

// The key is the index into the table, so the entries must stand in the order of the key values.
// The table is static, so the returned pointer stays valid after the call.
const TabLook *tabLook(int key) {
    static const TabLook looks[] = {
        {QStringLiteral("description"), "workspaceTabProtocol"},
        {QStringLiteral("check_circle_outline"), "workspaceTabTasks"},
        {QStringLiteral("sports_soccer"), "workspaceTabGame"},
        {QStringLiteral("radio"), "workspaceTabRadioPartners"},
        {QStringLiteral("settings"), "workspaceTabSettings"},
        {QStringLiteral("photo_camera"), "workspaceTabPhotos"},
        {QStringLiteral("emoji_events"), "workspaceTabAwayStadium"},
    };
    // Stops the build when the number of entries and the last key drift apart. It checks the count
    // alone; two swapped entries would still compile and show the wrong glyph and label.
    static_assert(std::size(looks) == kTabAwayStadium + 1);
    // The range test comes before the indexing, so a key of -1 or one past the last entry gives
    // nullptr, which the callers turn into a fallback.
    return key >= 0 && key < static_cast<int>(std::size(looks)) ? &looks[key] : nullptr;
}

// An unknown key still gets a glyph, whereas gameUnifiedTabLabel() gives an empty text for it.
QString tabIcon(int key) {
    const TabLook *look = tabLook(key);
    return look ? look->icon : QStringLiteral("info_outline");
}

// The away stadium tab has a spoken name of its own; the others are read out by their visible
// label.
QString tabAccessibleName(int key) {
    return key == kTabAwayStadium ? t("workspaceTabAwayStadiumName") : gameUnifiedTabLabel(key);
}

// A field that takes typing: swiping stops while it has the focus.
bool isTextInput(const QWidget *widget) {
    // Walks up through the parents because a press or the focus can land on an inner child, such
    // as the viewport of a text edit or the line edit within a spin box. A null widget skips the
    // loop and gives false.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // A combo box counts just when it is editable; the static_cast runs after qobject_cast has
        // confirmed the type.
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
            qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
            (qobject_cast<const QComboBox *>(w) && static_cast<const QComboBox *>(w)->isEditable())) {
            return true;
        }
    }
    return false;
}

// A label the application's sheet styles by its role; its object name addresses it.
QLabel *styledLabel(const QString &text, const char *role, const QString &name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    theme::AppTheme::setRole(label, role);
    return label;
}

// The name the sheet knows a fact's colour by.
const char *factTone(const QColor &color) {
    // Compares plain RGB values, which leaves out the alpha and the colour model that QColor's own
    // comparison would include. The first match wins, so two theme colours with the same RGB would
    // share the earlier tone.
    const QRgb rgb = color.rgb();
    if (rgb == QColor(theme::AppColors::danger).rgb()) {
        return "red";
    }
    if (rgb == QColor(theme::AppColors::warningText).rgb()) {
        return "yellow";
    }
    if (rgb == QColor(theme::AppColors::success).rgb()) {
        return "green";
    }
    if (rgb == QColor(theme::AppColors::textLabel).rgb()) {
        return "none";
    }
    // Any colour not matched above ends here, so a new fact colour needs its own branch and a
    // matching tone in the sheet.
    return "brand";
}

} // namespace workspace_widgets

// Gives an empty string for a key without a table entry.
QString gameUnifiedTabLabel(int key) {
    const workspace_widgets::TabLook *look = workspace_widgets::tabLook(key);
    return look ? workspace_widgets::t(look->labelKey) : QString();
}

// ---- bottom tab bar ----

GameUnifiedBottomTabBar::GameUnifiedBottomTabBar(std::function<void(int key)> onSelect, QWidget *parent)
    : QWidget(parent), _onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("game_unified_bottom_tab_bar"));
    // A QWidget subclass does not paint the background a style sheet sets for it unless this
    // attribute is on.
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(workspace_widgets::t("workspaceTabBar"));
    auto *row = widgets::newLayout<QHBoxLayout>(this, {0, 0, 0, 0}, 0);
    // The cue is made before _strip exists; that works because its click handler reads _strip when
    // it is clicked and not here.
    _left = buildCue(true);
    row->addWidget(_left);
    _strip = widgets::plainScrollArea(this);
    _strip->setObjectName(QStringLiteral("game_unified_tab_strip"));
    // Hiding the scroll bar leaves its range and value working; the cues and scrollBy() drive the
    // strip through them.
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setFocusPolicy(Qt::NoFocus);
    _row = new QWidget;
    _row->setObjectName(QStringLiteral("game_unified_tab_row"));
    widgets::newLayout<QHBoxLayout>(_row, {8, 0, 8, 0}, 0);
    // The scroll area takes ownership of _row, which is why _row has no parent above. Its layout
    // has to be set before this call, or the row would not show.
    _strip->setWidget(_row);
    row->addWidget(_strip, 1);
    _right = buildCue(false);
    row->addWidget(_right);
    // Connected after both cues exist, since updateScrollHints() enables and disables them. A
    // changed value means the strip was scrolled; a changed range means the tabs or the width are
    // different.
    connect(_strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateScrollHints(); });
    connect(_strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateScrollHints(); });
    setFixedHeight(66);
}

// Makes one of the two arrow buttons at the ends of the strip; the side decides its texts and the
// sign of the distance given to scrollBy().
QToolButton *GameUnifiedBottomTabBar::buildCue(bool left) {
    auto *cue = new QToolButton(this);
    cue->setObjectName(left ? QStringLiteral("game_unified_tab_scroll_left")
                            : QStringLiteral("game_unified_tab_scroll_right"));
    // The tooltip reads the same in both languages; the name a reader hears is in the language.
    cue->setToolTip(left ? workspace_widgets::t("workspaceScrollCueLeft")
                         : workspace_widgets::t("workspaceScrollCueRight"));
    cue->setAccessibleName(left ? workspace_widgets::t("workspaceScrollLeft")
                                : workspace_widgets::t("workspaceScrollRight"));
    cue->setFixedWidth(48);
    cue->setFocusPolicy(Qt::StrongFocus);
    cue->setAutoRaise(true);
    cue->setCursor(Qt::PointingHandCursor);
    cue->setText(left ? QStringLiteral("‹") : QStringLiteral("›"));
    // updateScrollHints() touches the buttons just when its stored flags change, so this starting
    // state has to agree with the starting value of those flags.
    cue->setEnabled(false);
    connect(cue, &QToolButton::clicked, this, [this, left] { scrollBy(left ? -kScrollStep : kScrollStep); });
    return cue;
}

// Brings the bar to the given state. Buttons are recreated when the list of keys differs; a change
// of selection, counts or icon mode restyles the existing ones.
void GameUnifiedBottomTabBar::setTabs(const QList<int> &keys, int currentKey, int taskCount, int openTaskCount,
                                      bool useIcons) {
    if (keys == _keys && currentKey == _currentKey && taskCount == _taskCount && openTaskCount == _openTaskCount &&
        useIcons == _useIcons) {
        return;
    }
    // Has to be worked out before _keys is overwritten, or the lists would compare equal and the
    // buttons would never be rebuilt.
    const bool rebuild = keys != _keys;
    _keys = keys;
    _currentKey = currentKey;
    _taskCount = taskCount;
    _openTaskCount = openTaskCount;
    _useIcons = useIcons;
    // The cast relies on the constructor having given _row a QHBoxLayout.
    auto *layout = static_cast<QHBoxLayout *>(_row->layout());
    if (rebuild) {
        for (QToolButton *tab : std::as_const(_tabs)) {
            // A tab's click can lead back here through _onSelect, so the button may still be in
            // the middle of sending its signal; deleteLater() waits until control is back in the
            // event loop.
            tab->deleteLater();
        }
        _tabs.clear();
        for (int key : keys) {
            auto *tab = new QToolButton(_row);
            tab->setObjectName(QStringLiteral("game_unified_tab_%1").arg(key));
            tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            // The width of 82 is also used for the row's minimum width below, so change both
            // together.
            tab->setMinimumSize(82, 62);
            tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            tab->setFocusPolicy(Qt::StrongFocus);
            tab->setCursor(Qt::PointingHandCursor);
            tab->setText(gameUnifiedTabLabel(key));
            // Reports the key and leaves the look alone; the tab is highlighted once setTabs()
            // arrives with the new currentKey.
            connect(tab, &QToolButton::clicked, this, [this, key] {
                if (_onSelect) {
                    _onSelect(key);
                }
            });
            // Each tab gets a hidden badge, though the loop below shows it for the task tab alone.
            auto *badge = new QLabel(tab);
            badge->setObjectName(QStringLiteral("game_unified_tab_badge_%1").arg(key));
            badge->setAlignment(Qt::AlignCenter);
            theme::AppTheme::setRole(badge, "workspaceTabBadge");
            badge->hide();
            layout->addWidget(tab, 1);
            _tabs << tab;
        }
    }
    const int iconSize = useIcons ? 24 : 22;
    // Runs after a rebuild as well as without one. _tabs and _keys run in parallel, so index i
    // means the same tab in both.
    for (int i = 0; i < _tabs.size(); ++i) {
        QToolButton *tab = _tabs[i];
        const int key = _keys[i];
        const bool selected = key == currentKey;
        // White at 158 / 255, about 62 % opacity, sets the other tabs back from the selected one.
        const QColor color = selected ? QColor(Qt::white) : theme::withOpacity(Qt::white, 158 / 255.0);
        // The sheet draws the selected tab's underline and the labels' size for icons or text only.
        theme::AppTheme::setStyleProperty(tab, "selected", selected);
        theme::AppTheme::setStyleProperty(tab, "iconTabs", useIcons);
        tab->setAccessibleDescription(selected ? workspace_widgets::t("workspaceTabSelected") : QString());
        tab->setIcon(widgets::icon(workspace_widgets::tabIcon(key), color, iconSize));
        tab->setIconSize(QSize(iconSize, iconSize));
        QString name = workspace_widgets::tabAccessibleName(key);
        auto *badge = tab->findChild<QLabel *>(QStringLiteral("game_unified_tab_badge_%1").arg(key));
        // Only what is still open is counted; all done shows no number.
        const bool showBadge = key == kTabTasks && taskCount > 0 && openTaskCount > 0;
        // With 5 tasks of which 2 are open the badge reads 2; with 5 tasks and none open, or with
        // no tasks, it is hidden.
        if (badge) {
            badge->setVisible(showBadge);
            if (showBadge) {
                badge->setText(QString::number(openTaskCount));
                theme::AppTheme::setStyleProperty(badge, "allDone", openTaskCount == 0);
                // The badge is in no layout, so it is placed by hand: with the minimum width of 82
                // its left edge is at 82 / 2 + 6 = 47 and its top at 4.
                badge->setGeometry(tab->minimumWidth() / 2 + 6, 4, 20, 16);
                // Adds the open count to the spoken name, so that a screen reader gets the number
                // the badge shows.
                name += QStringLiteral(", ") + workspace_widgets::t("workspaceTabOpenTasks").arg(openTaskCount);
            }
        }
        tab->setAccessibleName(name);
    }
    // 82 for each tab plus the row's side margins of 8 + 8: seven tabs need 7 * 82 + 16 = 590. A
    // strip narrower than that has to scroll instead of squeezing the tabs.
    _row->setMinimumWidth(int(_tabs.size()) * 82 + 16);
    // Put off because the scroll range does not yet reflect the tabs just added.
    scheduleScrollHintUpdate();
}

// Returns nullptr for a key that is not among the current tabs. The button belongs to the bar and
// is replaced at the next rebuild, so callers should not hold on to it.
QToolButton *GameUnifiedBottomTabBar::tabButton(int key) const {
    const int index = int(_keys.indexOf(key));
    return index >= 0 && index < _tabs.size() ? _tabs[index] : nullptr;
}

// Moves the strip by a signed distance, negative towards the left, and stops at either end.
void GameUnifiedBottomTabBar::scrollBy(int distance) {
    QScrollBar *bar = _strip->horizontalScrollBar();
    // Measured from the present value, so a second click during a running animation counts from
    // where the strip is then, not from the first click's target.
    const int target = std::clamp(bar->value() + distance, bar->minimum(), bar->maximum());
    const int duration = widgets::KitEnvironment::duration(220);
    // Without animation the value is set at once. The hints are refreshed by hand because
    // valueChanged is not sent when the target equals the present value.
    if (duration <= 0) {
        bar->setValue(target);
        updateScrollHints();
        return;
    }
    // No start value is given, so the animation begins at the bar's value when it starts. It
    // deletes itself when it stops; should the tab bar go first, being its parent it takes the
    // animation along.
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    connect(animation, &QPropertyAnimation::finished, this, [this] { updateScrollHints(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Enables a cue when more than kHintSlack remains hidden on its side, so a tiny remainder does not
// count. The buttons are touched just when a flag changes, as this runs on every scroll step.
void GameUnifiedBottomTabBar::updateScrollHints() {
    const QScrollBar *bar = _strip->horizontalScrollBar();
    const bool left = bar->value() > kHintSlack;
    const bool right = bar->value() < bar->maximum() - kHintSlack;
    if (left != _canScrollLeft || right != _canScrollRight) {
        _canScrollLeft = left;
        _canScrollRight = right;
        _left->setEnabled(left);
        _right->setEnabled(right);
    }
}

// Waits for the next turn of the event loop, by which time pending layout work can have settled
// the scroll range; reading it at once could use the old width.
void GameUnifiedBottomTabBar::scheduleScrollHintUpdate() {
    QPointer<GameUnifiedBottomTabBar> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->updateScrollHints();
        }
    });
}

// A new width changes how much of the row is hidden, so the cues have to be worked out again.
void GameUnifiedBottomTabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    scheduleScrollHintUpdate();
}

// Layouts of a hidden widget may not have been applied yet, so the range can be out of date until
// the bar is shown.
void GameUnifiedBottomTabBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    scheduleScrollHintUpdate();
}

// ---- interaction view ----

GameUnifiedInteractionView::GameUnifiedInteractionView(QStackedWidget *pages, GameUnifiedBottomTabBar *bar,
                                                       std::function<void(int step)> onSwipe, QWidget *parent)
    : QWidget(parent), _onSwipe(std::move(onSwipe)) {
    setObjectName(QStringLiteral("game-unified-focus-dismiss-region"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    pages->setObjectName(QStringLiteral("game-unified-tab-view"));
    // Adding them to the layout makes this view the parent of both the pages and the bar, which
    // isAncestorOf() in the event filter depends on.
    column->addWidget(pages, 1);
    column->addWidget(bar);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
    // The filter sits on the application because the child widgets handle mouse events themselves,
    // and this view would not see those presses and releases otherwise.
    qApp->installEventFilter(this);
    // The signal reports later changes alone, so the present focus has to be read once here.
    onFocusChanged(QApplication::focusWidget());
}

// Takes the filter off while the members that eventFilter() uses still exist.
GameUnifiedInteractionView::~GameUnifiedInteractionView() {
    qApp->removeEventFilter(this);
}

// Remembers whether a text field inside this view has the focus. A null widget, meaning that
// nothing has the focus, and a field in another window both count as no.
void GameUnifiedInteractionView::onFocusChanged(QWidget *now) {
    const bool focused = now && isAncestorOf(now) && workspace_widgets::isTextInput(now);
    _textInputFocused = focused;
}

// Watches presses and releases without consuming them: each path returns false, so buttons and
// fields below work as usual.
bool GameUnifiedInteractionView::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    // Every event of the application passes through here, so the rest is dropped before any cast
    // or parent lookup.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    // isAncestorOf() is false for the view itself, hence the separate test. Objects that are not
    // widgets, such as the native window that gets the same press first, fail the cast.
    if (!widget || (widget != this && !isAncestorOf(widget))) {
        return false;
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        // Kept in global coordinates, as press and release may be delivered to different widgets
        // with different origins.
        _pressAt = mouse->globalPosition().toPoint();
        // A press outside any text field ends the typing.
        if (!workspace_widgets::isTextInput(widget)) {
            if (QWidget *focused = QApplication::focusWidget();
                focused && isAncestorOf(focused) && workspace_widgets::isTextInput(focused)) {
                // Clearing the focus triggers onFocusChanged(), so _textInputFocused is already
                // false when the release of this same press is judged.
                focused->clearFocus();
            }
        }
        return false;
    }
    if (_pressAt) {
        const QPoint delta = mouse->globalPosition().toPoint() - *_pressAt;
        // Reset before the swipe is reported: a release that a child ignores is passed on to its
        // parents and comes through here again, and must not count twice.
        _pressAt.reset();
        // The movement has to be clearly sideways, more than twice as wide as high: 100 across and
        // 40 down passes that test, 100 across and 50 down does not. It must also reach
        // kSwipeDistance.
        if (swipeEnabled() && std::abs(delta.x()) >= kSwipeDistance && std::abs(delta.x()) > 2 * std::abs(delta.y()) &&
            _onSwipe) {
            // A drag to the left gives 1, a drag to the right -1.
            _onSwipe(delta.x() < 0 ? 1 : -1);
        }
    }
    return false;
}

// ---- summary card ----

QString GameUnifiedSummaryCard::valueOrPlaceholder(const QString &text) {
    // Text of spaces alone counts as empty and becomes a dash; other text is returned without its
    // outer spaces.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("–") : trimmed;
}

QString GameUnifiedSummaryCard::securityLabel(const std::optional<GameSecurityCategory> &category) {
    if (!category) {
        return workspace_widgets::t("workspaceSecurityNone");
    }
    // There is no default branch, so the compiler can warn about a new level; a value outside the
    // cases falls through to the "none" text below.
    switch (category->level()) {
    case GameSecurityCategory::Level::red:
        return workspace_widgets::t("workspaceSecurityRed");
    case GameSecurityCategory::Level::yellow:
        return workspace_widgets::t("workspaceSecurityYellow");
    case GameSecurityCategory::Level::green:
        return workspace_widgets::t("workspaceSecurityGreen");
    }
    return workspace_widgets::t("workspaceSecurityNone");
}

// Must return colours that factTone() knows: the value's text is coloured by the tone looked up
// from them, so another colour here would show as "brand".
QColor GameUnifiedSummaryCard::securityValueColor(const std::optional<GameSecurityCategory> &category) {
    if (!category) {
        return QColor(theme::AppColors::textLabel);
    }
    switch (category->level()) {
    case GameSecurityCategory::Level::red:
        return QColor(theme::AppColors::danger);
    case GameSecurityCategory::Level::yellow:
        // The category's yellow is unreadable on white.
        return QColor(theme::AppColors::warningText);
    case GameSecurityCategory::Level::green:
        return QColor(theme::AppColors::success);
    }
    return QColor(theme::AppColors::textLabel);
}

GameUnifiedSummaryCard::GameUnifiedSummaryCard(const Inputs &in, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("game-unified-summary-card"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {14, 14, 14, 12}, 10);

    auto *matchup = new QWidget(this);
    matchup->setObjectName(QStringLiteral("game-unified-matchup"));
    auto *teams = widgets::newLayout<QHBoxLayout>(matchup, {0, 0, 0, 0});
    // Builds one side of the matchup, badge above name. The badge receives the name as it came,
    // while the label shows a dash for an empty one.
    const auto team = [matchup](const QString &name, const QString &abbreviation, QColor accent, const QString &id) {
        auto *side = new QWidget(matchup);
        auto *c = widgets::newLayout<QVBoxLayout>(side, {0, 0, 0, 0}, 6);
        auto *badge = new home::ClubIdentityBadge(name, abbreviation, 48, accent, std::nullopt, side);
        badge->setObjectName(id + QStringLiteral("-badge"));
        badge->setFixedSize(48, 48);
        c->addWidget(badge, 0, Qt::AlignHCenter);
        auto *label = workspace_widgets::styledLabel(valueOrPlaceholder(name), "workspaceTeamName",
                                                     id + QStringLiteral("-name"), side);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // Two lines of the font the sheet gives it.
        label->ensurePolished();
        // The font from the sheet applies once the label is polished, so the metrics are read
        // after ensurePolished(). A line spacing of 20 gives 20 * 2 + 4 = 44; longer names are cut
        // off there.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 4);
        c->addWidget(label);
        return side;
    };
    // Both sides have stretch 1, which gives them equal shares of the width left beside the middle
    // label.
    teams->addWidget(team(in.homeTeam, in.homeAbbreviation, QColor::fromRgb(home::clubHomeAccent),
                          QStringLiteral("game-unified-home")),
                     1);
    auto *vs = workspace_widgets::styledLabel(workspace_widgets::t("workspaceSummaryVs"), "workspaceVs",
                                              QStringLiteral("game-unified-vs"), matchup);
    teams->addSpacing(12);
    teams->addWidget(vs, 0, Qt::AlignVCenter);
    teams->addSpacing(12);
    teams->addWidget(team(in.awayTeam, in.awayAbbreviation, QColor::fromRgb(home::clubGuestAccent),
                          QStringLiteral("game-unified-away")),
                     1);
    column->addWidget(matchup);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("game-unified-summary-divider"));
    column->addWidget(divider);

    struct Fact {
        // Serves as the cell's object name and, with "-label" and "-value" added, as the names of
        // the two labels inside it.
        const char *key;
        QString icon;
        QString label;
        QString value;
        // Paints the icon directly; the value text gets its colour from the sheet by way of
        // factTone().
        QColor color;
    };
    const QColor navy = workspace_widgets::kNavy;
    // The compact layout below takes the cells by position in pairs, so the order decides what
    // stands side by side and the list must keep four entries.
    const QList<Fact> facts{
        {"game-unified-summary-date", QStringLiteral("calendar_today"), workspace_widgets::t("workspaceSummaryDate"),
         valueOrPlaceholder(in.date), navy},
        {"game-unified-summary-time", QStringLiteral("sync_alt"), workspace_widgets::t("workspaceSummaryTime"),
         valueOrPlaceholder(in.time), navy},
        {"game-unified-summary-location", QStringLiteral("folder_open"),
         workspace_widgets::t("workspaceSummaryLocation"), valueOrPlaceholder(in.location), navy},
        {"game-unified-summary-security", QStringLiteral("shield"), workspace_widgets::t("workspaceSummarySecurity"),
         securityLabel(in.securityCategory), securityValueColor(in.securityCategory)},
    };
    QList<QWidget *> cells;
    for (const Fact &fact : facts) {
        auto *cell = new QWidget(this);
        cell->setObjectName(QString::fromLatin1(fact.key));
        auto *c = widgets::newLayout<QVBoxLayout>(cell, {0, 0, 0, 0}, 3);
        auto *head = new QHBoxLayout;
        head->setSpacing(5);
        auto *icon = new QLabel(cell);
        icon->setPixmap(widgets::iconPixmap(fact.icon, fact.color, 15));
        head->addWidget(icon);
        auto *label = workspace_widgets::styledLabel(fact.label, "workspaceFactLabel",
                                                     QString::fromLatin1(fact.key) + QStringLiteral("-label"), cell);
        head->addWidget(label, 1);
        c->addLayout(head);
        auto *value = new QLabel(fact.value, cell);
        value->setObjectName(QString::fromLatin1(fact.key) + QStringLiteral("-value"));
        // A property change alone does not restyle a label that is already polished; here the
        // label is new, so the sheet can pick the tone up when it styles it.
        value->setProperty("tone", workspace_widgets::factTone(fact.color));
        theme::AppTheme::setRole(value, "workspaceFactValue");
        value->setWordWrap(true);
        c->addWidget(value);
        c->addStretch(1);
        cells << cell;
    }
    // Compact puts the cells in two rows: row 0 takes cells 0 and 1, row 1 takes cells 2 and 3.
    // Otherwise all of them share one row.
    if (in.compact) {
        for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(cells[rowIndex * 2], 1);
            row->addWidget(cells[rowIndex * 2 + 1], 1);
            column->addLayout(row);
        }
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (QWidget *cell : cells) {
            row->addWidget(cell, 1);
        }
        column->addLayout(row);
    }
}

// ---- settings selector ----

GameUnifiedSettingsSelector::GameUnifiedSettingsSelector(int selectedIndex, std::function<void(int)> onSelected,
                                                         QWidget *parent)
    : QWidget(parent), _onSelected(std::move(onSelected)), _selected(selectedIndex) {
    setObjectName(QStringLiteral("game-settings-selector"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 7);
    const QStringList labels{workspace_widgets::t("workspaceSettingsStatusTime"),
                             workspace_widgets::t("workspaceSettingsGamedayCode"),
                             workspace_widgets::t("workspaceSettingsInvitations")};
    for (int i = 0; i < labels.size(); ++i) {
        // "&" is shown as itself, not taken as a shortcut mark.
        auto *button = new QPushButton(QString(labels[i]).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        button->setObjectName(QStringLiteral("game-settings-segment-%1").arg(i));
        button->setCheckable(true);
        button->setMinimumHeight(48);
        button->setCursor(Qt::PointingHandCursor);
        // Takes the label with its single "&", since the doubled one is meant for the button's
        // drawn text.
        button->setAccessibleName(labels[i]);
        // A layout inside the button; its stretch pushes the mark to the right edge, while the
        // button draws its own icon and text.
        auto *layout = widgets::newLayout<QHBoxLayout>(button, {13, 0, 13, 0});
        layout->addStretch(1);
        auto *trailing = new QLabel(button);
        trailing->setObjectName(QStringLiteral("game-settings-segment-mark-%1").arg(i));
        layout->addWidget(trailing);
        connect(button, &QPushButton::clicked, this, [this, i] {
            // A click on a checkable button has already toggled it. This puts the checked state
            // back to _selected, so the choice moves when the owner calls setSelectedIndex(), and
            // clicking the selected segment does not uncheck it.
            restyle();
            if (_onSelected) {
                _onSelected(i);
            }
        });
        column->addWidget(button);
        _buttons << button;
        _trailing << trailing;
    }
    restyle();
}

// Does not call _onSelected, so the owner can call it from that callback without a loop. An index
// that matches no segment leaves them all unselected.
void GameUnifiedSettingsSelector::setSelectedIndex(int index) {
    _selected = index;
    restyle();
}

// Sets every segment from _selected, so it can be run again at any time with the same result.
// setChecked() does not send clicked, so no callback fires from here.
void GameUnifiedSettingsSelector::restyle() {
    // One glyph for each segment, in the order of the labels in the constructor; a further segment
    // needs an entry here too, as the loop reads icons[i].
    const QList<QString> icons{QStringLiteral("sync_alt"), QStringLiteral("search"), QStringLiteral("person_outline")};
    for (int i = 0; i < _buttons.size(); ++i) {
        const bool selected = i == _selected;
        QPushButton *button = _buttons[i];
        button->setChecked(selected);
        const QColor fg = selected ? QColor(Qt::white) : workspace_widgets::kNavy;
        button->setIcon(widgets::icon(icons[i], fg, 20));
        theme::AppTheme::setStyleProperty(button, "selected", selected);
        // The selected segment carries a white check, the others a faded arrow at 140 / 255, about
        // 55 % opacity.
        _trailing[i]->setPixmap(
            selected ? widgets::iconPixmap(QStringLiteral("check_circle_outline"), Qt::white, 18)
                     : widgets::iconPixmap(QStringLiteral("chevron_right"),
                                           theme::withOpacity(workspace_widgets::kNavy, 140 / 255.0), 18));
        _trailing[i]->setProperty("selectedMark", selected);
    }
}

} // namespace quorvel
