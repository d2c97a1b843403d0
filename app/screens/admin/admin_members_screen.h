#pragma once

#include "screens/admin/admin_members_state.h"
#include "screens/admin/admin_screen_parts.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QTabWidget;

namespace quorvel::admin {

// The club users (not private accounts) that pass the search, by member number, then name.
std::vector<AdminMember> adminClubMembers(const std::vector<AdminMember> &rows, const QString &query);
// The private accounts that pass the search, by name.
std::vector<AdminMember> adminPrivateAccounts(const std::vector<AdminMember> &rows, const QString &query);

// Everybody of the service but the system organisation's members, in two tabs (club users and
// private accounts), with the e-mail and phone corrections, the password reset and the delete.
class AdminMembersScreen : public AdminLoadingScreen, private AdminMembersPrompts {
    Q_OBJECT

public:
    explicit AdminMembersScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    AdminMembersState &state() { return *_state; }
    QLineEdit *searchField() const { return _search; }

    // The card menu's details.
    void openDetails(const AdminMember &member);

private:
    QCoro::Task<std::optional<QString>> newEmail(AdminMember member) override;
    QCoro::Task<std::optional<QString>> newPhone(AdminMember member) override;
    QCoro::Task<bool> confirmDeletion(AdminMember member) override;
    void showNotice(AdminMembersState::Notice kind, const QString &text);
    void render() override;
    QWidget *card(const AdminMember &member);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminMembersState *_state;
    QLineEdit *_search;
    int _tab = 0;
};

// The stored data of one person, read-only.
class AdminMemberDetailScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminMemberDetailScreen(const AdminMember &member, QWidget *parent = nullptr);
};

} // namespace quorvel::admin
