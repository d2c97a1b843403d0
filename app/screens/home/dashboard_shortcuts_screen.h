#pragma once

#include "platform/preferences_store.h"
#include "services/home/dashboard_shortcuts.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QToolButton;

namespace quorvel {
class AccountSession;
}

namespace quorvel::widgets {
class AppHeaderBar;
}

namespace quorvel::home {

// The dashboard shortcuts of a member's organisation on this device: two choices, never the same
// one twice, saved together.
class DashboardShortcutsScreen : public QWidget {
    Q_OBJECT

public:
    DashboardShortcutsScreen(PreferencesStore &preferences, const AccountSession &account, QString organizationId,
                             std::optional<QString> memberId, QWidget *parent = nullptr);

    DashboardShortcut slot1() const { return _slots[0]; }
    DashboardShortcut slot2() const { return _slots[1]; }
    // Chooses in one slot; the same choice in the other slot becomes no shortcut.
    void choose(int slot, DashboardShortcut shortcut);
    // Writes both slots (slot 1 first) and closes the screen; refused (false, with the message)
    // while both hold the same shortcut.
    bool save();
    QComboBox *dropdown(int slot) const { return _dropdowns[slot - 1]; }
    // The header's menu button, which opens the navigation drawer over this screen.
    void offerDrawer(std::function<void(QWidget *host)> openDrawer);
    QToolButton *menuButton() const { return _menu; }

signals:
    // Both slots were written.
    void saved();

private:
    void showSlots();

    PreferencesStore &_preferences;

    const AccountSession &_account;
    widgets::AppHeaderBar *_bar = nullptr;
    QToolButton *_menu = nullptr;
    QString _organizationId;
    std::optional<QString> _memberId;
    DashboardShortcut _slots[2] = {DashboardShortcut::none, DashboardShortcut::none};
    QComboBox *_dropdowns[2] = {nullptr, nullptr};
};

} // namespace quorvel::home
