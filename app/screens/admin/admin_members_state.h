#pragma once

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_records.h"
#include "services/admin/admin_rows.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::admin {

// What the members page asks the administrator.
class AdminMembersPrompts {
public:
    virtual ~AdminMembersPrompts() = default;
    // The new sign-in address; none when cancelled or left empty.
    virtual QCoro::Task<std::optional<QString>> newEmail(AdminMember member) = 0;
    // The new number in its international form, empty to remove the stored one; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> newPhone(AdminMember member) = 0;
    virtual QCoro::Task<bool> confirmDeletion(AdminMember member) = 0;
};

// Everybody of the service but the system organisation's members, and the corrections of the
// card menu: e-mail, phone, password reset, delete. A write that reached the backend or the queue
// is told and then rowsChanged asks for a read; a failure is told with the console's message.
class AdminMembersState : public QObject {
    Q_OBJECT

public:
    enum class Notice { success, error };

    AdminMembersState(std::shared_ptr<AdminConsoleEnvironment> env, AdminMembersPrompts &prompts,
                      QObject *parent = nullptr);

    QCoro::Task<void> load();
    const std::vector<AdminMember> &rows() const { return _rows; }

    QCoro::Task<void> editEmail(AdminMember member);
    QCoro::Task<void> editPhone(AdminMember member);
    QCoro::Task<void> sendPasswordReset(AdminMember member);
    // Asks first.
    QCoro::Task<void> deleteMember(AdminMember member);

signals:
    void notice(quorvel::admin::AdminMembersState::Notice kind, const QString &text);
    void rowsChanged();

private:
    QCoro::Task<void> writeChange(std::function<QCoro::Task<AdminWriteOutcome>()> write, const char *sentKey);
    void tellFailure(const std::exception_ptr &failure);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminMembersPrompts &_prompts;
    std::vector<AdminMember> _rows;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
