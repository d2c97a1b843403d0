#pragma once

#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/material_icons.h"
#include "widgets/modal_overlay.h"

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

class QHBoxLayout;
class QEnterEvent;
class QMouseEvent;
class QLabel;
class QMenu;
class QToolButton;

namespace quorvel::widgets {

// A panel that slides in from the right edge over a barrier (the navigation drawer's frame).
class SideDrawer : public ModalOverlay {
    Q_OBJECT

public:
    SideDrawer(QWidget *host, QWidget *content);
    QWidget *panel() const { return _panel; }

protected:
    QWidget *surface() const override { return _panel; }
    void layoutSurface() override;

private:
    QWidget *_panel;
};

// An entry of a list screen's options menu.
struct ListScreenMenuItem {
    QString icon;
    QString label;
    QString value;
    std::optional<QColor> color;
    QString key;
};

// What the live-refresh boundary needs from a list screen.
struct ListRefreshRequest {
    QStringList refreshAreas;
    std::function<QCoro::Task<void>()> onRefresh;
    bool notifyOnly = false;
    std::function<QCoro::Task<void>()> manualRefresh;
    QString noticeText;  // "Neue Daten verfügbar"
    QString reloadLabel; // "Neu laden"
};

// The data-refresh coordinator as a list screen sees it; installed by the shell once the
// coordinator exists. scopeOrganizationId: the organisation of the current scope, nullopt
// without a scope. wrap: builds the refresh boundary around body.
struct ListRefreshHook {
    std::function<std::optional<QString>()> scopeOrganizationId;
    std::function<QWidget *(QWidget *body, const ListRefreshRequest &request)> wrap;
};

struct BaseListScreenConfig {
    QString title;
    std::function<void()> onBack;      // without it the back button asks the screen to close
    std::function<QWidget *()> drawer; // builds the navigation drawer's content
    QString backButtonKey;
    QList<ListScreenMenuItem> menuItems;
    std::function<void(const QString &value)> onMenuSelected;
    QWidget *body = nullptr;
    QWidget *header = nullptr;
    QList<QWidget *> actions;
    bool collapsibleHeader = false;
    QStringList refreshAreas;
    std::function<QCoro::Task<void>()> onRefresh;
    bool notifyOnly = false;
    std::optional<QString> organizationId;
    std::function<QCoro::Task<void>()> manualRefresh;
};

// The frame of every list screen: header bar (back, actions, options, drawer), the page
// background, an optional header that may scroll away, and live refresh when declared.
class BaseListScreen : public QWidget {
    Q_OBJECT

public:
    explicit BaseListScreen(BaseListScreenConfig config, QWidget *parent = nullptr);

    static void setRefreshHook(ListRefreshHook hook);

    AppHeaderBar *headerBar() const { return _bar; }
    QToolButton *optionsButton() const { return _options; }
    QToolButton *menuButton() const { return _menu; }
    bool hasRefreshBoundary() const { return _refreshWrapped; }
    // The options menu while it is open (tests choose from it).
    QMenu *openMenu();
    SideDrawer *openDrawer();

signals:
    // The back button without an on-back action: the navigator should pop this screen.
    void closeRequested();

private:
    BaseListScreenConfig _config;
    AppHeaderBar *_bar = nullptr;
    QToolButton *_options = nullptr;
    QToolButton *_menu = nullptr;
    bool _refreshWrapped = false;
};

// The accent of list components for the selected page background.
QColor currentListAccent();

class ListScreenSearchBar : public QLineEdit {
    Q_OBJECT

public:
    ListScreenSearchBar(const QString &hint, std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    QColor accent() const { return _accent; }

private:
    QColor _accent;
};

// One card of a list.
struct ListItemCardConfig {
    QWidget *leadingBadges = nullptr;
    QWidget *title = nullptr;
    QList<QWidget *> detailLines;
    std::function<void()> onTap;
    std::optional<QString> trailingIcon; // a chevron when none
    QWidget *footer = nullptr;
};

class ListItemCard : public QWidget {
    Q_OBJECT

public:
    explicit ListItemCard(ListItemCardConfig config, QWidget *parent = nullptr);
    QColor accent() const { return _accent; }
    QString trailingIcon() const { return _trailing; }
    // A title component in the card's style.
    static QLabel *titleLabel(const QString &text);
    static QLabel *detailLabel(const QString &text, std::optional<QString> icon = std::nullopt);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    ListItemCardConfig _config;
    QColor _accent;
    QString _trailing;
};

class EmptyListWidget : public QWidget {
    Q_OBJECT

public:
    EmptyListWidget(QString icon, const QString &title, const QString &message, const QString &actionLabel,
                    std::function<void()> action, QWidget *parent = nullptr);
};

// A grid as tall as its content: two columns from 360 wide, one below; every cell 2.1 times
// as wide as high; 12 apart.
class ResponsiveGrid : public QWidget {
public:
    explicit ResponsiveGrid(QList<QWidget *> children, QWidget *parent = nullptr);
    static int columnsFor(int width) { return width >= 360 ? 2 : 1; }
    int columns() const { return columnsFor(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QList<QWidget *> _children;
};

} // namespace quorvel::widgets
