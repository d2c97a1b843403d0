/*
 * Lets the user pick two dashboard shortcuts from dropdowns and writes them to the preferences.
 * The constructor reads the stored choices into _slots, and the dropdowns merely mirror that
 * array: a pick goes through choose(), which settles duplicates and then calls showSlots().
 * Nothing is stored until save(), so leaving by the back button drops the changes. Slots are
 * numbered 1 and 2 outside and 0 and 1 in the arrays.
 */
#include "screens/home/dashboard_shortcuts_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/home/dashboard_view.h"
#include "services/accounts/account_session.h"
#include "theme/app_colors.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_top.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::home {

DashboardShortcutsScreen::DashboardShortcutsScreen(PreferencesStore &preferences, const AccountSession &account,
                                                   QString organizationId, std::optional<QString> memberId,
                                                   QWidget *parent)
    : QWidget(parent), _preferences(preferences), _account(account), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)) {
    setObjectName(QStringLiteral("dashboardShortcutsScreen"));
    const widgets::PageTop top =
        widgets::addPageTop(this, widgets::kitText("homeDashShortcutsTitle"), widgets::kitText("standinBack"),
                            QStringLiteral("dashboardShortcutsBack"), [this] { nav::popTop(this); });
    QVBoxLayout *outer = top.column;
    _bar = top.bar;

    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 12);
    auto *info = widgets::roleLabel(widgets::kitText("homeDashShortcutsInfo"), "dashboardShortcutsInfo",
                                    QStringLiteral("dashboardShortcutsInfo"));
    column->addWidget(info);
    // The scope is part of the preference key. save() works it out from the same three values, so
    // that a choice is found again under the key it was written to.
    const DashboardShortcutScope scope = settingsShortcutScope(_account.member(), _organizationId, _memberId);
    for (int slot = 1; slot <= 2; ++slot) {
        std::optional<QString> stored;
        try {
            stored = _preferences.getString(dashboardShortcutKey(slot, scope));
        } catch (...) {
            stored.reset(); // a value of another type shows as no shortcut
        }
        // Stored choices go straight into the array without choose(), so two equal stored values
        // are kept as they are; save() has its own check for that.
        _slots[slot - 1] = dashboardShortcutFromStored(stored);
        auto *label = new QLabel(widgets::kitText(slot == 1 ? "homeDashShortcutSlot1" : "homeDashShortcutSlot2"));
        label->setObjectName(QStringLiteral("dashboardShortcutLabel%1").arg(slot));
        label->setProperty("shellRole", QStringLiteral("dashboardShortcutLabel"));
        auto *dropdown = new QComboBox;
        dropdown->setObjectName(QStringLiteral("dashboardShortcutSlot%1").arg(slot));
        for (DashboardShortcut choice : dashboardShortcutChoices()) {
            // The item carries the enum's number, which choose() and showSlots() go by, so the
            // order and wording of the entries can change freely.
            dropdown->addItem(dashboardShortcutSettingsLabel(choice), static_cast<int>(choice));
        }
        dropdown->setAccessibleName(label->text());
        label->setBuddy(dropdown);
        _dropdowns[slot - 1] = dropdown;
        column->addWidget(label);
        column->addWidget(dropdown);
        // activated fires for a user's pick and not for setCurrentIndex, so showSlots() can set
        // the dropdowns without coming back into choose().
        connect(dropdown, &QComboBox::activated, this, [this, slot, dropdown](int index) {
            choose(slot, static_cast<DashboardShortcut>(dropdown->itemData(index).toInt()));
        });
    }
    auto *save = widgets::primaryButton(widgets::kitText("homeDashSave"), QColor(theme::AppColors::brand),
                                        QStringLiteral("dashboardShortcutsSave"));
    save->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), Qt::white, 18));
    // The button's local variable hides the method of the same name, hence the explicit this->.
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    column->addSpacing(6);
    column->addWidget(save);
    outer->addWidget(new widgets::AppBackground(widgets::centredCard(content, 560, nullptr)), 1);
    showSlots();
}

void DashboardShortcutsScreen::offerDrawer(std::function<void(QWidget *host)> openDrawer) {
    // The button is made once; a later call, or one with an empty function, changes nothing.
    if (_menu || !openDrawer) {
        return;
    }
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("kitMenu"),
                                              QStringLiteral("dashboardShortcutsMenu"), _bar);
    _bar->addAction(_menu);
    _menu->show();
    connect(_menu, &QToolButton::clicked, this, [this, openDrawer = std::move(openDrawer)] { openDrawer(this); });
}

// The slot must be 1 or 2, as it is not checked. With slot 2, mine is 1 and other is 0; if slot 1
// already holds the new choice, it falls back to none. Both slots may be none at once, so that
// value is left out of the comparison.
void DashboardShortcutsScreen::choose(int slot, DashboardShortcut shortcut) {
    const int mine = slot - 1;
    const int other = 1 - mine;
    _slots[mine] = shortcut;
    if (shortcut != DashboardShortcut::none && _slots[other] == shortcut) {
        _slots[other] = DashboardShortcut::none;
    }
    showSlots();
}

void DashboardShortcutsScreen::showSlots() {
    for (int i = 0; i < 2; ++i) {
        // A value that is not among the entries gives index -1, which leaves the dropdown without
        // a selection.
        _dropdowns[i]->setCurrentIndex(_dropdowns[i]->findData(static_cast<int>(_slots[i])));
    }
}

bool DashboardShortcutsScreen::save() {
    // Checked before the first write, so a refused save leaves both stored values untouched.
    if (_slots[0] != DashboardShortcut::none && _slots[0] == _slots[1]) {
        widgets::CustomSnackBar::showError(this, widgets::kitText("homeDashShortcutsDuplicate"));
        return false;
    }
    const DashboardShortcutScope scope = settingsShortcutScope(_account.member(), _organizationId, _memberId);
    _preferences.setString(dashboardShortcutKey(1, scope), dashboardShortcutStoredText(_slots[0]));
    _preferences.setString(dashboardShortcutKey(2, scope), dashboardShortcutStoredText(_slots[1]));
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText("homeDashShortcutsSaved"));
    // Listeners are told after both writes and before the screen is closed, so one that reads the
    // preferences directly finds the new choices.
    emit saved();
    nav::popTop(this);
    return true;
}

} // namespace quorvel::home
