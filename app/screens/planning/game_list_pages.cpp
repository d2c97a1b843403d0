/*
 * Builds the parts of a game list screen with three pages: the filter buttons with a search field,
 * the stacked lists behind a spinner, and the content of a game's card. The builders only create
 * widgets and hand them back; which page is chosen stays with the caller, who is told through
 * callbacks and then marks the button with showChoices(). GameListPageSwipe turns drags, sideways
 * wheel steps and shortcuts into such a callback, and needs the finished pages to attach to. The
 * number three is fixed in the builders and in the swipe's limits, so the key lists need at least
 * three entries.
 */
#include "screens/planning/game_list_pages.h"

#include "screens/home/club_identity_badge.h"
#include "screens/planning/planning_widgets.h"
#include "theme/app_theme.h"
#include "widgets/form_kit.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace quorvel::planning_ui {

// The buttons come back without text or selected look; showChoices() has to be called to give them
// both.
GameListFilters gameListFilters(QWidget *parent, const QString &buttonPrefix, const QStringList &keys, bool fillWidth,
                                const QString &searchHint, const QString &searchName, std::function<void(int)> choose,
                                std::function<void(const QString &)> search) {
    GameListFilters filters;
    filters.row = new QWidget(parent);
    auto *column = widgets::newLayout<QVBoxLayout>(filters.row, {0, 0, 0, 0}, 10);
    auto *buttons = new QWidget(filters.row);
    auto *line = widgets::newLayout<QHBoxLayout>(buttons, {0, 0, 0, 0}, 8);
    for (int i = 0; i < 3; ++i) {
        QPushButton *button = new QPushButton(buttons);
        button->setObjectName(buttonPrefix + keys.at(i));
        button->setCursor(Qt::PointingHandCursor);
        // Only reports the index; the button's look does not change here. Each button keeps its
        // own copy of choose.
        QObject::connect(button, &QPushButton::clicked, button, [choose, i] { choose(i); });
        line->addWidget(button, fillWidth ? 1 : 0);
        filters.buttons[i] = button;
    }
    if (!fillWidth) {
        // Takes up the spare width so that the buttons keep their natural size at the left; with
        // fillWidth they share the row equally instead.
        line->addStretch(1);
    }
    column->addWidget(buttons);
    filters.search = new widgets::ListScreenSearchBar(searchHint, std::move(search), filters.row);
    filters.search->setObjectName(searchName);
    filters.search->setAccessibleName(searchHint);
    column->addWidget(filters.search);
    return filters;
}

// labels needs an entry for each button. A selected index outside the range, such as -1, leaves
// all of them plain.
void showChoices(std::span<QPushButton *const> buttons, const QStringList &labels, int selected,
                 const char *lookProperty) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setText(labels.at(qsizetype(i)));
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Re-polished only when the choice changed; every load passes here.
        theme::AppTheme::setStyleProperty(buttons[i], lookProperty,
                                          int(i) == selected ? QStringLiteral("selected") : QStringLiteral("plain"));
        // Set on each call because the labels may have changed since the last one.
        buttons[i]->setAccessibleName(buttons[i]->text());
    }
}

// The body holds the spinner at index 0 and the pages at index 1. A stacked widget shows the first
// one added, so the screen starts with the spinner until the caller switches.
GameListPages gameListPages(QWidget *parent, const QString &namePrefix, const QStringList &keys,
                            const QString &loadingText, int bottomMargin) {
    GameListPages parts;
    parts.body = new QStackedWidget(parent);
    auto *spinnerHost = new QWidget(parts.body);
    auto *spinnerColumn = new QVBoxLayout(spinnerHost);
    auto *spinner = new widgets::BusySpinner(kNavy, 32, spinnerHost);
    spinner->setObjectName(namePrefix + QStringLiteral("Loading"));
    spinner->setAccessibleName(loadingText);
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    parts.body->addWidget(spinnerHost);
    parts.pages = new QStackedWidget(parts.body);
    for (int i = 0; i < 3; ++i) {
        auto *scroll = widgets::plainScrollArea(parts.pages);
        scroll->setObjectName(namePrefix + QStringLiteral("List_") + keys.at(i));
        // Made without a parent because setWidget() below takes ownership. Its layout is set
        // before that call, as a scroll area needs it to size and show the content.
        auto *list = new QWidget;
        list->setObjectName(namePrefix + QStringLiteral("ListBody"));
        parts.lists[i] = new QVBoxLayout(list);
        parts.lists[i]->setContentsMargins(0, 4, 0, bottomMargin);
        parts.lists[i]->setSpacing(10);
        scroll->setWidget(list);
        parts.pages->addWidget(scroll);
    }
    parts.body->addWidget(parts.pages);
    return parts;
}

GameListPageSwipe::GameListPageSwipe(QWidget *screen, const GameListPages &pages, std::function<int()> current,
                                     std::function<void(int)> select)
    : QObject(screen), _current(std::move(current)), _select(std::move(select)),
      _swipe([this](int step) { turn(step); }) {
    // Ctrl+PageDown goes one page on, Ctrl+PageUp one back, through the same turn() as a swipe.
    for (const auto &[keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto *shortcut = new QShortcut(keys, screen);
        // Active while the focus is in the screen or one of its children, so other screens in the
        // window keep these keys for themselves.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { turn(step); });
    }
    for (int i = 0; i < pages.pages->count(); ++i) {
        // The viewport is watched, not the scroll area, since mouse and wheel events over the
        // content arrive there.
        if (auto *scroll = qobject_cast<QAbstractScrollArea *>(pages.pages->widget(i))) {
            watch(scroll->viewport());
        }
    }
    // A list body already reached through its viewport is not filtered twice: installing the same
    // filter again only moves it to the front.
    for (QVBoxLayout *list : pages.lists) {
        if (list && list->parentWidget()) {
            watch(list->parentWidget());
        }
    }
}

// There is no wrap-around: on page 2 a step of 1 gives 3, is clamped back to 2 and equals the
// current page, so _select is not called.
void GameListPageSwipe::turn(int step) {
    const int next = std::clamp(_current() + step, 0, 2);
    if (next != _current()) {
        _select(next);
    }
}

// Goes down the whole widget tree below object. Layouts and other objects that are not widgets are
// skipped with their children.
void GameListPageSwipe::watch(QObject *object) {
    if (!object->isWidgetType()) {
        return;
    }
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        watch(child);
    }
}

bool GameListPageSwipe::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // Cards come and go with every rebuild of a page: each is watched once it is made, so that
        // this filter comes before the card's own press handling (the last installed runs first).
        QPointer<QObject> child(static_cast<QChildEvent *>(event)->child());
        // ChildAdded is sent while the child may still be under construction, before its own
        // children and filters exist. The zero timer waits until control is back in the event
        // loop; the QPointer covers a child deleted by then.
        QTimer::singleShot(0, this, [this, child] {
            if (child) {
                watch(child);
            }
        });
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            return false;
        }
        // A press stays the card's or button's until it becomes a swipe; from then on the drag
        // is the pages' and its release no tap.
        return _swipe.feedButton(qobject_cast<QAbstractButton *>(widget), static_cast<QMouseEvent *>(event));
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        const bool shifted = wheel->modifiers() & Qt::ShiftModifier;
        // With Shift an ordinary wheel turns pages: a delta of (0, -120) counts as -120 sideways.
        // Where the platform has already swapped the axes, x is used as it is.
        const int sideways = shifted && delta.x() == 0 ? delta.y() : delta.x();
        // The larger axis decides: (30, -80) scrolls the list, (-80, 30) counts towards a page.
        // With Shift the comparison is left out.
        if (sideways == 0 || (!shifted && std::abs(delta.y()) > std::abs(delta.x()))) {
            return false; // an upright wheel scrolls the page
        }
        // One page a notch; a touchpad's small steps add up to one.
        _wheel += sideways;
        // A wheel notch is 120 units. Three touchpad steps of -40 add up to -120 and turn one page
        // on; steps the other way cancel out. The sum restarts at 0, so a single step of -300
        // still turns just one page.
        if (std::abs(_wheel) >= 120) {
            turn(_wheel < 0 ? 1 : -1);
            _wheel = 0;
        }
        // Consumed even when no page was turned yet, so that the list does not scroll along with a
        // sideways movement.
        wheel->accept();
        return true;
    }
    default:
        return false;
    }
}

// Fills a card configuration from the game; lines without data are left out instead of staying
// empty. The badges are created without a parent here and passed on in the configuration.
widgets::ListItemCardConfig gameCardBody(const Game &game, const QString &kickoff, const QString &location,
                                         const QString &homeText, const QString &awayText) {
    // A side without an abbreviation is shown by its name.
    const auto shortName = [](const std::optional<QString> &abbreviation, const QString &name) {
        // An abbreviation of blanks counts as missing and gives the name, while " ABC " becomes
        // "ABC".
        const QString trimmed = abbreviation.value_or(QString()).trimmed();
        return trimmed.isEmpty() ? name : trimmed;
    };
    auto *badges = new home::ClubMatchBadges(game.homeTeam, shortName(game.homeAbbreviation, game.homeTeam),
                                             game.guestTeam, shortName(game.guestAbbreviation, game.guestTeam), 38);
    badges->setObjectName(QStringLiteral("gameListBadges"));
    widgets::ListItemCardConfig config;
    config.leadingBadges = badges;
    config.title = widgets::ListItemCard::titleLabel(game.homeTeam + QStringLiteral(" - ") + game.guestTeam);
    // The kickoff shares the date's line, so without a date it is not shown even if given.
    if (game.gameDate) {
        QString line = dayText(game.gameDate->toQDateTime());
        if (!kickoff.isEmpty()) {
            line += QStringLiteral("   ") + kickoff;
        }
        config.detailLines << widgets::ListItemCard::detailLabel(line, QStringLiteral("calendar_today"));
    }
    if (!location.isEmpty()) {
        // Wrapping is turned off below, which keeps a long location on one line.
        QLabel *where = widgets::ListItemCard::detailLabel(location, QStringLiteral("location_on"));
        where->setWordWrap(false);
        config.detailLines << where;
    }
    // A game that is neither home nor away gets no such line; if both held, the home text would
    // win.
    if (game.isHomeGame() || game.isAwayGame()) {
        config.detailLines << widgets::ListItemCard::detailLabel(game.isHomeGame() ? homeText : awayText);
    }
    return config;
}

} // namespace quorvel::planning_ui
