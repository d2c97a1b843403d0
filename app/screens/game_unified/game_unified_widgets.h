#pragma once

#include "models/game_security_category.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace quorvel {

// The label a tab key shows in the bottom bar (empty for an unknown key).
QString gameUnifiedTabLabel(int key);

// The workspace's bottom tab bar: a horizontally scrollable strip of the visible tabs between two
// chevrons, each enabled while more tabs lie beyond its edge; the Tasks tab carries the number of
// open tasks while there is any listed task.
class GameUnifiedBottomTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScrollStep = 190;
    static constexpr int kHintSlack = 4;

    explicit GameUnifiedBottomTabBar(std::function<void(int key)> onSelect, QWidget *parent = nullptr);

    void setTabs(const QList<int> &keys, int currentKey, int taskCount, int openTaskCount, bool useIcons);
    QToolButton *tabButton(int key) const;
    bool canScrollLeft() const { return _canScrollLeft; }
    bool canScrollRight() const { return _canScrollRight; }
    QScrollArea *strip() const { return _strip; }
    // Scrolls the strip by distance pixels (animated when animations run).
    void scrollBy(int distance);
    void updateScrollHints();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleScrollHintUpdate();
    QToolButton *buildCue(bool left);

    std::function<void(int)> _onSelect;
    QScrollArea *_strip = nullptr;
    QWidget *_row = nullptr;
    QToolButton *_left = nullptr;
    QToolButton *_right = nullptr;
    QList<QToolButton *> _tabs;
    QList<int> _keys;
    int _currentKey = -1;
    int _taskCount = -1;
    int _openTaskCount = -1;
    bool _useIcons = true;
    bool _canScrollLeft = false;
    bool _canScrollRight = false;
};

// The frame of the workspace's pages: the pages above the bottom bar; a horizontal drag swipes to
// the next or previous tab unless a text field has the focus, and a press outside any text field
// takes the focus away from it.
class GameUnifiedInteractionView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSwipeDistance = 80;

    GameUnifiedInteractionView(QStackedWidget *pages, GameUnifiedBottomTabBar *bar,
                               std::function<void(int step)> onSwipe, QWidget *parent = nullptr);
    ~GameUnifiedInteractionView() override;

    bool textInputFocused() const { return _textInputFocused; }
    bool swipeEnabled() const { return !_textInputFocused; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onFocusChanged(QWidget *now);

    std::function<void(int)> _onSwipe;
    bool _textInputFocused = false;
    std::optional<QPoint> _pressAt;
};

// The compact summary of a game: both teams with their badges, then date, time, location and
// security category.
class GameUnifiedSummaryCard : public QFrame {
    Q_OBJECT

public:
    struct Inputs {
        QString date;
        QString time;
        QString location;
        std::optional<GameSecurityCategory> securityCategory;
        QString homeTeam;
        QString awayTeam;
        QString homeAbbreviation;
        QString awayAbbreviation;
        bool compact = false;
    };

    explicit GameUnifiedSummaryCard(const Inputs &inputs, QWidget *parent = nullptr);

    // The text trimmed, or "–" when nothing is left.
    static QString valueOrPlaceholder(const QString &text);
    static QString securityLabel(const std::optional<GameSecurityCategory> &category);
    // The colour of the security fact's value (dark amber for yellow, grey without a category).
    static QColor securityValueColor(const std::optional<GameSecurityCategory> &category);
};

// The three-way segment selector of the settings tab; it calls onSelected with the pressed
// segment (also the selected one) and keeps its selection until the owner sets another.
class GameUnifiedSettingsSelector : public QWidget {
    Q_OBJECT

public:
    GameUnifiedSettingsSelector(int selectedIndex, std::function<void(int)> onSelected, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return _selected; }
    QPushButton *segment(int index) const { return _buttons.value(index); }

private:
    void restyle();

    std::function<void(int)> _onSelected;
    QList<QPushButton *> _buttons;
    QList<QLabel *> _trailing;
    int _selected = 0;
};

} // namespace quorvel
