#pragma once

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/admin_screen_parts.h"
#include "services/admin/admin_rows.h"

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
class AdminMembersScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    explicit AdminMembersScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    const std::vector<AdminMember> &rows() const { return _rows; }
    QLineEdit *searchField() const { return _search; }

    // The card menu's actions.
    void openDetails(const AdminMember &member);
    QCoro::Task<void> editEmail(AdminMember member);
    QCoro::Task<void> editPhone(AdminMember member);
    QCoro::Task<void> sendPasswordReset(AdminMember member);
    QCoro::Task<void> deleteMember(AdminMember member);
    // A change done: the message (queued or sent) and a reload.
    void changed(bool queued, const char *sentKey);

private:
    void render() override;
    QWidget *card(const AdminMember &member);
    // Runs one write of the card menu and reports it: the message (queued or sentKey) and a
    // reload, or the console's failure message.
    QCoro::Task<void> writeChange(std::function<QCoro::Task<AdminWriteOutcome>()> write, const char *sentKey);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    std::vector<AdminMember> _rows;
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
