#pragma once

#include "services/sync/global_data_refresh.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QLayout;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quorvel {

class Clock;

// Runs tick every period on the clock until it goes; each run schedules the next before it ticks.
class RepeatingCheck {
public:
    RepeatingCheck(Clock &clock, std::chrono::milliseconds period, std::function<void()> tick);
    ~RepeatingCheck();
    RepeatingCheck(const RepeatingCheck &) = delete;
    RepeatingCheck &operator=(const RepeatingCheck &) = delete;

    void start();

private:
    void schedule();

    Clock &_clock;
    std::chrono::milliseconds _period;
    std::function<void()> _tick;
    quint64 _timer = 0;
};

// The frame the units screen and the layouts screen share: the header bar with back, options and
// the drawer, and a stack of the rights check's spinner, the no-permission view, the loading
// spinner, the load error with its retry and the scrolling list page, inside the refresh boundary
// of the screen's areas and the page background.
class UnitListPage {
public:
    struct Config {
        // Object names begin with it: "<prefix>Back", "<prefix>Options", "<prefix>Drawer",
        // "<prefix>Modes", "<prefix>ErrorText", "<prefix>ErrorReload".
        QString namePrefix;
        QString title;
        QString deniedText;
        bool withDrawer = false;
        std::function<void()> onBack;
        std::function<void(QWidget *anchor)> onOptions;
        std::function<void()> onDrawer;
        std::function<void()> onRetry;
        QString organizationId;
        DataRefreshAreas areas;
        DataRefreshBoundary::Reload onRefresh;
    };

    // What the screen shows, in the order it is decided.
    struct Status {
        bool checkingPermission = true;
        bool mayManage = false;
        bool loading = true;
        std::optional<QString> loadError;
    };

    // Builds the frame into screen, whose layout it sets.
    UnitListPage(QWidget *screen, Config config);

    QStackedWidget *modes() const { return _modes; }
    QWidget *listPage() const { return _listPage; }
    // The column the cards go into; above it the screen's own header widgets.
    QVBoxLayout *listColumn() const { return _listColumn; }
    QWidget *listHost() const { return _listHost; }
    void addAboveList(QWidget *widget);
    void addAboveList(QLayout *layout);

    // Switches to the view of status; fillList runs first when the list shows.
    void show(const Status &status, const std::function<void()> &fillList);
    // Takes every card out of the list column.
    void clearList();

private:
    QStackedWidget *_modes = nullptr;
    QToolButton *_options = nullptr;
    QToolButton *_drawer = nullptr;
    QLabel *_errorText = nullptr;
    QWidget *_listPage = nullptr;
    QVBoxLayout *_pageColumn = nullptr;
    QWidget *_listHost = nullptr;
    QVBoxLayout *_listColumn = nullptr;
};

// A centred icon, title and (when given) text: the no-permission view and the empty lists.
QWidget *unitListMessage(QString icon, const QString &title, const QString &text, QWidget *parent);
// The empty list's message (object name objectName) with an add button under the text that runs onAdd.
QWidget *unitListEmpty(QString icon, const QString &title, const QString &text, const QString &objectName,
                       const QString &addLabel, const QString &addName, std::function<void()> onAdd, QWidget *parent);
// Asks before a unit or a layout is deleted: true when the user confirmed.
QCoro::Task<bool> confirmUnitListDelete(QWidget *screen, const QString &title, const QString &message);

// What both list screens do on their state's signals: rebuild on a change, show a failure in the
// snack bar, and tell a lost right in the dialog.
template <typename State> void followUnitListState(QWidget *screen, State *state, std::function<void()> rebuild) {
    QObject::connect(state, &State::changed, screen, std::move(rebuild));
    QObject::connect(state, &State::failed, screen,
                     [screen](const QString &message) { widgets::CustomSnackBar::showError(screen, message); });
    QObject::connect(state, &State::permissionLost, screen,
                     [screen] { widgets::UnauthorizedDialog::show(screen, widgets::kitText("unitsPermissionLost")); });
}

// The entry of a list state's items with the id, if it is there.
template <typename Item> std::optional<Item> unitListItemById(const std::vector<Item> &items, const QString &id) {
    for (const Item &item : items) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

} // namespace quorvel
