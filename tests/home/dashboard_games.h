#pragma once

// The games a dashboard shows (the active gamedays' cards, then the upcoming list's painted cards)
// and clicks on them as a user makes them, for the tests of the home and of the screens behind it.

#include "screens/home/dashboard_games_list.h"
#include "screens/home/dashboard_view.h"

#include <QList>
#include <QPushButton>
#include <QTest>

namespace quorvel::test {

inline QList<Game> shownDashboardGames(const home::DashboardView &dashboard) {
    QList<Game> games;
    for (home::DashboardGameCard *card : dashboard.gameCards()) {
        games << card->game();
    }
    for (const home::DashboardGameRow &row : dashboard.upcomingList()->games()->rows()) {
        games << row.game;
    }
    return games;
}

inline QStringList shownDashboardGameIds(const home::DashboardView &dashboard) {
    QStringList ids;
    for (const Game &game : shownDashboardGames(dashboard)) {
        ids << game.id;
    }
    return ids;
}

// The row of gameId in the upcoming list, -1 when it is not listed there.
inline int upcomingRowOf(const home::DashboardView &dashboard, const QString &gameId) {
    const auto &rows = dashboard.upcomingList()->games()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].game.id == gameId) {
            return int(i);
        }
    }
    return -1;
}

// Clicks the card of gameId, or its settings button; false when the game (or its button) is not shown.
inline bool clickDashboardGame(home::DashboardView &dashboard, const QString &gameId, bool settings = false) {
    for (home::DashboardGameCard *card : dashboard.gameCards()) {
        if (card->game().id == gameId) {
            if (settings) {
                if (!card->settingsButton()->isVisible()) {
                    return false;
                }
                card->settingsButton()->click();
            } else {
                card->click();
            }
            return true;
        }
    }
    home::DashboardGamesList *list = dashboard.upcomingList();
    const int row = upcomingRowOf(dashboard, gameId);
    const QRect target = row < 0 ? QRect() : settings ? list->settingsRect(row) : list->cardRect(row);
    if (target.isEmpty() || !list->isVisible()) {
        return false;
    }
    // Away from the settings button when the card itself is meant.
    const QPoint at = settings ? target.center() : QPoint(target.center().x(), target.top() + 24);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return true;
}

} // namespace quorvel::test
