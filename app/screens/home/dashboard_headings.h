#pragma once

#include "models/game.h"
#include "utils/clock.h"
#include "utils/timestamp.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel::home {

// The running match time of a game at `at` in whole seconds, or none outside the four playing
// periods, without the period's start time, or once a period ran longer than its window (90
// minutes a half, 45 an extra-time half). A start in the future counts from the period's base.
std::optional<qint64> dashboardMatchClockSeconds(const Game &game, const Timestamp &at);
bool dashboardHasRunningMatchClock(const Game &game, const Clock &clock);

// Whether a dashboard heading or identity row stands side by side: at least 280 wide and its base
// font size, scaled by the user's text scale, at most 28.
bool dashboardSideBySide(int width, double baseFontSize, double textScale);

// The match clock chip of an active game day: a timer and "mm:ss" in dark green on the given
// background, ticking once a second; no space at all while the clock does not run.
class DashboardMatchClock : public QWidget {
    Q_OBJECT

public:
    DashboardMatchClock(Game game, QColor background, Clock &clock, QWidget *parent = nullptr);
    ~DashboardMatchClock() override;

    void setGame(Game game);
    // The time text shown, empty while hidden.
    QString timeText() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void tick();
    void scheduleTick();

    Game _game;
    QColor _background;
    Clock &_clock;
    Clock::TimerId _timer = 0;
    QString _text;
};

// The heading of a dashboard section: an icon tile (the accent at 10 %) and a bold title of 22.
class DashboardSectionHeading : public QWidget {
    Q_OBJECT

public:
    using IconPainter = std::function<void(QPainter &, const QRectF &box, const QColor &colour)>;
    DashboardSectionHeading(const QString &title, IconPainter icon, QColor accent, QColor iconColour,
                            QColor titleColour, QWidget *parent = nullptr);

    bool sideBySide() const;
    // After a language change.
    void setTitle(const QString &title);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QFont titleFont() const;

    QString _title;
    IconPainter _icon;
    QColor _accent;
    QColor _iconColour;
    QColor _titleColour;
};

// The club card's logo and data: side by side on wide cards, the data below the logo otherwise.
class DashboardIdentityLayout : public QWidget {
    Q_OBJECT

public:
    DashboardIdentityLayout(QWidget *logo, QWidget *clubData, QWidget *parent = nullptr);
    bool sideBySide() const;
    // After a language change.
    void setTitle(const QString &title);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void place();
    QSize logoSize() const;

    QWidget *_logo;
    QWidget *_data;
};

} // namespace quorvel::home
