#pragma once

#include "models/unit.h"
#include "screens/unit/unit_positioning_state.h"
#include "utils/lifetime_guard.h"
#include "utils/radio_partner_page_order.h"
#include "widgets/page_swipe.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace quorvel {

namespace widgets {
class PageSlideCover;
}

class UnitPositioningScreen;

// One slot of the positioning page: a unit, an empty slot or a reserved one (6, 7).
class PositioningSlotTile final : public QToolButton {
    Q_OBJECT

public:
    enum class Kind { Unit, Empty, Reserved };
    PositioningSlotTile(Kind kind, qint64 position, UnitPositioningScreen *screen, QWidget *parent);
    Kind kind() const { return _kind; }
    qint64 position() const { return _position; }
    void setHovered(bool hovered);
    // The red cross in the top right corner.
    void setRemoveButton(QWidget *button) { _remove = button; }
    // The unit's uploaded image, drawn where the glyph would stand.
    void setImageView(QWidget *view) { _image = view; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restyle();

    Kind _kind;
    qint64 _position;
    UnitPositioningScreen *_screen;
    std::optional<QPoint> _pressAt;
    bool _dragging = false;
    bool _hovered = false;
    QWidget *_remove = nullptr;
    QWidget *_image = nullptr;
};

// Arranges a game's or a layout template's radio partners on pages of eight slots: drag a tile
// onto another to swap or onto an empty one to move, remove with the cross, assign an empty slot
// from the unplaced units. A game's arrangement is stored on "Speichern"; a template's is handed
// back.
class UnitPositioningScreen final : public QWidget, private UnitPositioningPrompts {
    Q_OBJECT

public:
    using Arguments = UnitPositioningArguments;
    using Actions = UnitPositioningActions;

    UnitPositioningScreen(Arguments arguments, Actions actions, QWidget *parent = nullptr);

    UnitPositioningState &state() const { return *_state; }
    int currentPage() const { return _currentPage; }
    int totalPages() const { return _maxPages; }
    int logicalPageInView() const { return _navigation.logicalPageAt(_currentPage); }
    int edgeDirection() const { return _edgeDirection; }
    QVariantAnimation *edgeHold() const { return _edgeHold; }

    void goToPage(int physical);
    // The page change of the paging buttons (250 ms) and of an edge hold (280 ms): the new page is
    // in place at once and slides in over the old one, easing out; at once without animations.
    void slideToPage(int physical, int ms);
    static constexpr int kButtonSlideMs = 250;
    static constexpr int kEdgeSlideMs = 280;
    QVariantAnimation *pageSlide() const { return _pageSlide; }
    bool pageSliding() const;
    bool isEdgePaging() const { return _isEdgePaging; }
    QCoro::Task<void> pickUnitForSlot(qint64 position);

    // The drag of a unit tile, driven by the tiles (or a test) in this screen's coordinates.
    void dragStarted(qint64 from);
    void dragMoved(const QPoint &screenPoint);
    void dragEnded(const QPoint &screenPoint);
    bool isDragging() const { return _dragFrom.has_value(); }
    // The sideways swipe of the page card: its free space and the tiles that hold no unit feed
    // it; a unit's tile drags the unit instead.
    widgets::PageSwipe &pageSwipe() { return _swipe; }
    // The keyboard's way: Enter on a unit picks it up, Enter on another slot puts it there.
    void keyboardPick(qint64 position);
    std::optional<qint64> keyboardMoving() const { return _keyboardFrom; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void info(const QString &message) override;
    void error(const QString &message) override;
    void leave() override;
    // A move or a release goes to the running drag (dragStep), else to the page swipe; false when
    // neither took it.
    bool takePointer(QMouseEvent *event, void (UnitPositioningScreen::*dragStep)(const QPoint &));
    void rebuildPage();
    void refreshCounts();
    PositioningSlotTile *tileAt(const QPoint &globalPoint) const;
    void updateEdgeDragState(const QPoint &globalPoint);
    void resetEdgeDragState();
    void triggerEdgePageChange();
    void endPageSlide();

    std::function<void(QWidget *self)> _close;
    UnitPositioningState *_state = nullptr;
    int _maxPages = 1;
    RadioPartnerPageNavigation _navigation;
    int _currentPage = 0;
    std::optional<qint64> _dragFrom;
    std::optional<qint64> _keyboardFrom;
    QLabel *_ghost = nullptr;
    QVariantAnimation *_edgeHold = nullptr;
    int _edgeDirection = 0;
    bool _isEdgePaging = false;
    QVariantAnimation *_pageSlide = nullptr;
    widgets::PageSlideCover *_slideCover = nullptr;
    QWidget *_pageCard = nullptr;
    QWidget *_page = nullptr;
    QLabel *_edgeIndicator = nullptr;
    QList<PositioningSlotTile *> _tiles;
    QLabel *_hintCounts = nullptr;
    QLabel *_bottomCounts = nullptr;
    QWidget *_pagingRow = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_next = nullptr;
    QLabel *_dots = nullptr;
    QPushButton *_save = nullptr;
    // A swipe turns pages as the paging buttons do.
    widgets::PageSwipe _swipe{[this](int step) { slideToPage(_currentPage + step, kButtonSlideMs); }};
    LifetimeGuard _lifetime;
};

} // namespace quorvel
