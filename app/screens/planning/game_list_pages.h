#pragma once

#include "models/game.h"
#include "widgets/list_screen_kit.h"
#include "widgets/page_swipe.h"

#include <QObject>

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <span>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The parts the season's and the guest's game lists build alike: the three choice buttons over the
// search field, the three scrolled pages behind a loading spinner, and the body of a game's card.
namespace quorvel::planning_ui {

struct GameListFilters {
    QWidget *row = nullptr;
    std::array<QPushButton *, 3> buttons{};
    widgets::ListScreenSearchBar *search = nullptr;
};

// Buttons named buttonPrefix + key over a search field named searchName; a button calls choose with
// its index, the field calls search with its text. fillWidth shares the row among the buttons.
GameListFilters gameListFilters(QWidget *parent, const QString &buttonPrefix, const QStringList &keys, bool fillWidth,
                                const QString &searchHint, const QString &searchName, std::function<void(int)> choose,
                                std::function<void(const QString &)> search);

// Gives each choice button its label and marks the selected one in lookProperty.
void showChoices(std::span<QPushButton *const> buttons, const QStringList &labels, int selected,
                 const char *lookProperty);

struct GameListPages {
    QStackedWidget *body = nullptr; // the spinner at 0, the pages at 1
    QStackedWidget *pages = nullptr;
    std::array<QVBoxLayout *, 3> lists{};
};

// The spinner (namePrefix + "Loading") and one scrolled list a key (namePrefix + "List_" + key),
// bottomMargin kept free below the last card.
GameListPages gameListPages(QWidget *parent, const QString &namePrefix, const QStringList &keys,
                            const QString &loadingText, int bottomMargin);

// The desktop's form of swiping between the three pages: Ctrl+PageDown and Ctrl+PageUp, a sideways
// wheel (or Shift with the wheel) over the pages, and a sideways drag across them, on a card too
// (a drag is then no tap). select gets the page index to show; current answers the shown one.
class GameListPageSwipe final : public QObject {
public:
    GameListPageSwipe(QWidget *screen, const GameListPages &pages, std::function<int()> current,
                      std::function<void(int)> select);
    void turn(int step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);

    std::function<int()> _current;
    std::function<void(int)> _select;
    widgets::PageSwipe _swipe;
    int _wheel = 0;
};

// A game card's badges of both sides, "home - guest", the day with kick-off, the place and, for a
// game of the own team, homeText or awayText.
widgets::ListItemCardConfig gameCardBody(const Game &game, const QString &kickoff, const QString &location,
                                         const QString &homeText, const QString &awayText);

} // namespace quorvel::planning_ui
