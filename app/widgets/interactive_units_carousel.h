#pragma once

#include "models/unit.h"
#include "utils/radio_partner_page_order.h"
#include "widgets/page_swipe.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QTimer;

namespace quorvel::widgets {

// The geometry of one page of eight tiles (four rows of two) for the page's width and height at
// text scale s.
struct UnitTileGeometry {
    double tileHeight = 0;
    double tileWidth = 0;
    double labelSize = 0;
    double iconSize = 0;
};
UnitTileGeometry unitTileGeometry(double width, double height, double textScale);

class InteractiveUnitsCarousel;

// A tile of the grid: a unit, the stadium or the chat. A unit tile reports a tap and, when long
// presses are on, the start of a held press (after the platform's recognition time) and its end.
class CarouselTile final : public QToolButton {
    Q_OBJECT

public:
    enum class Kind { Unit, Stadium, Chat, Empty };
    CarouselTile(InteractiveUnitsCarousel *owner, QWidget *parent);

    Kind kind() const { return _kind; }
    // The page's eight tiles stay; a page change gives each its new content.
    void setKind(Kind kind);
    void setUnit(const Unit &unit, const QString &label, double iconSize);
    void setLabel(const QString &label, double iconSize);
    void setFontSize(double size);
    void setFaded(bool faded);
    void setBadge(int count);
    const std::optional<Unit> &unit() const { return _unit; }
    // Starts the long press as the platform would once it has recognised it.
    void recognizeLongPress();
    QString badgeText() const;
    // The page gives every tile its size: half the width and the row's height, whatever the
    // label, so that a long name neither widens its column nor asks the style to measure it.
    QSize sizeHint() const override { return {96, minimumHeight()}; }
    QSize minimumSizeHint() const override { return {48, minimumHeight()}; }

    static constexpr int kRecognitionMs = 500;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutContent();

    Kind _kind;
    InteractiveUnitsCarousel *_owner;
    std::optional<Unit> _unit;
    QString _label;
    // The built-in glyph of a unit, the stadium or the chat; a unit's uploaded image has a view.
    QString _glyph;
    // The label's lines as last measured, with what they were measured for.
    struct LabelLines {
        QString label;
        int pixelSize = 0;
        double width = -1;
        bool twoLines = false;
        QString first;
        QString second;
        double firstWidth = 0;
        double secondWidth = 0;
    };
    LabelLines _lines;
    double _iconSize = 24;
    double _fontSize = 14;
    bool _faded = false;
    int _badge = 0;
    QWidget *_icon = nullptr;
    QLabel *_badgeLabel = nullptr;
    QTimer *_recognition = nullptr;
    bool _longPressed = false;
};

// The game day's radio partners on pages of eight slots that sit around the middle page, with
// the stadium and chat tiles in slots 6 and 7 of logical page 0 and a navigator bar below. It
// only shows and reports: every action is a callback of the game day.
class InteractiveUnitsCarousel final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const Unit &)> onUnitTap;
        std::function<void(const Unit &)> onUnitLongPress;
        std::function<void(const Unit &)> onUnitLongPressEnd;
        std::function<void()> onChatTap;
        // None: the stadium tile does not react.
        std::function<void()> onStadiumTap;
        // The empty state's retry after a failed load.
        std::function<void()> onRetry;
        std::function<void()> onHomeGoal;
        std::function<void()> onGuestGoal;
        // Offered only while setGoalControls says so; otherwise the undo button is disabled.
        std::function<void()> onHomeGoalUndo;
        std::function<void()> onGuestGoalUndo;
    };
    struct Labels {
        QString chatName;
        QString stadiumName;
    };

    InteractiveUnitsCarousel(Callbacks callbacks, Labels labels, QWidget *parent = nullptr);
    ~InteractiveUnitsCarousel() override;

    // New units: regroups them, keeps the logical page in view when the page count changes (or
    // goes to page 0 when that page is gone) and rebuilds the page in view.
    void setGameUnits(std::vector<GameUnit> gameUnits);
    void setLongPressEnabled(bool enabled);
    void setUseUnitDescription(bool use);
    void setChat(bool enabled, int unreadCount);
    void setStadium(bool enabled, bool tappable);
    // While loading or after a failed load the empty state says so instead of the pages.
    void setLoadState(bool loading, bool failed);
    // All four goal controls follow enabled; an undo button also needs its side to have a goal to
    // take back (the game day gives the undo only then).
    void setGoalControls(bool enabled, bool homeUndo, bool guestUndo);
    // The goal controls' accessible names, naming the sides.
    void setGoalNames(const QString &homeGoal, const QString &guestGoal, const QString &homeUndo,
                      const QString &guestUndo);
    bool showsEmptyState() const;
    // The navigator bar's wide form: the goal controls and the page row in one line.
    bool navigatorWide() const { return _navigatorWide; }
    // The bar's form for its width, the page count and the text scale.
    static bool wideNavigator(int barWidth, int pageCount, double textScale);

    int pageCount() const { return _navigation.pageCount(); }
    int currentPage() const { return _currentPage; }
    int logicalPageInView() const { return _navigation.logicalPageAt(_currentPage); }
    const RadioPartnerPageNavigation &navigation() const { return _navigation; }
    // Moves to physical page, clamped to the pages, at once.
    void goToPage(int physical);
    // The same, with the pages sliding sideways (300 ms, easing in and out) where animations run:
    // the chevrons and swipes turn pages this way.
    void slideToPage(int physical);
    // The sideways swipe over the pages: the tiles and the free space between them feed it.
    PageSwipe &pageSwipe() { return _swipe; }
    QVariantAnimation *pageSlide() const { return _slide; }
    bool pageSliding() const;
    // The pressed tile's slot on the page in view (-1: not there), none without a long press.
    std::optional<int> pressedSlot() const { return _pressedSlot; }
    QVariantAnimation *longPressAnimation() const { return _animation; }
    bool longPressActive() const { return _longPressActive; }

    void handleLongPressStart(const Unit &unit);
    void handleLongPressEnd(const Unit &unit);
    void tapUnit(const Unit &unit);
    void tapChat();
    void tapStadium();
    bool longPressEnabled() const { return _longPressEnabled; }
    double pressProgress() const;
    bool isPressedTile(const CarouselTile *tile) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildPage();
    void rebuildNavigator();
    void arrangeNavigator();
    void showEmptyState();
    void applyGeometry();
    void onLongPressCompleted();
    QString labelFor(const Unit &unit) const;

    Callbacks _callbacks;
    Labels _labels;
    std::vector<std::optional<GameUnit>> _slots;
    RadioPartnerPageNavigation _navigation;
    int _currentPage = 0;
    bool _longPressEnabled = false;
    bool _useUnitDescription = false;
    bool _chatEnabled = false;
    int _unread = 0;
    bool _stadiumEnabled = false;
    bool _stadiumTappable = false;
    QVariantAnimation *_animation = nullptr;
    std::optional<int> _pressedSlot;
    std::optional<Unit> _longPressUnit;
    bool _longPressActive = false;
    QScrollArea *_scroll = nullptr;
    QWidget *_page = nullptr;
    QList<CarouselTile *> _tiles;
    QWidget *_navigator = nullptr;
    QToolButton *_back = nullptr;
    QToolButton *_forward = nullptr;
    QWidget *_dots = nullptr;
    QWidget *_pageRow = nullptr;
    QWidget *_homeGoals = nullptr;
    QWidget *_guestGoals = nullptr;
    QToolButton *_homeGoal = nullptr;
    QToolButton *_guestGoal = nullptr;
    QToolButton *_homeUndo = nullptr;
    QToolButton *_guestUndo = nullptr;
    bool _navigatorWide = false;
    int _arrangedFor = -1;
    QWidget *_empty = nullptr;
    QWidget *_emptyLoading = nullptr;
    QLabel *_emptyText = nullptr;
    QWidget *_emptyRetry = nullptr;
    bool _loading = false;
    bool _loadFailed = false;
    PageSwipe _swipe{[this](int step) { slideToPage(_currentPage + step); }};
    QVariantAnimation *_slide = nullptr;
    QWidget *_slideCover = nullptr;
};

} // namespace quorvel::widgets
