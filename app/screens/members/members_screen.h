/*
 * Puts a Qt widget in front of MembersState and lets the two work in both directions. The screen
 * holds the state and exposes it through state(), while the state reaches back through
 * MembersPrompts, whose questions are coroutines it can await. A second widget shows a login code
 * and derives its expiry from the time left instead of storing a flag.
 */
#pragma once

#include "models/member.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/members/member_rules.h"
#include "screens/members/members_state.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quorvel::members {

// The member management of one organisation: the list, its search, and the menu of each member.
// MembersState holds the list and runs the operations; the screen shows them and the state's forms.
class MembersScreen : public QWidget, private MembersPrompts {
    Q_OBJECT

public:
    // MembersState skips a background refresh while an earlier one still runs, so a short period
    // does not pile up requests.
    static constexpr std::chrono::milliseconds permissionPeriod{5000};

    MembersScreen(MembersDirectory &directory, std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                  std::optional<QString> memberId, QWidget *parent = nullptr);
    ~MembersScreen() override;

    MembersState &state() const { return *_state; }

private:
    // These overrides are private, as is the inheritance, so outside code cannot use the screen as
    // MembersPrompts; only the screen itself can hand that pointer on.
    void error(const QString &text) override;
    void success(const QString &text) override;
    QCoro::Task<std::optional<MemberAction>> chooseAction(Member member, QList<MemberAction> actions) override;
    QCoro::Task<void> createForm() override;
    QCoro::Task<bool> editForm(Member member) override;
    QCoro::Task<void> resetForm(Member member) override;
    QCoro::Task<std::optional<RoleChoice>> roleForm(RoleFormInputs inputs) override;
    QCoro::Task<void> roleProtected() override;
    QCoro::Task<bool> confirmDelete(Member member) override;
    QCoro::Task<std::optional<bool>> loginCodeQuestion(Member member) override;
    QCoro::Task<void> showLoginCode(Member member, MemberLoginCode code, bool requiresPasswordChange) override;
    QCoro::Task<void> showPasswordResult(QString memberNumber, QString password, QString title,
                                         std::optional<QString> email) override;

    void rebuild();
    QWidget *buildMemberCard(const Member &member);
    void openDrawer();

    MembersState *_state;
    std::optional<home::AppMenuDrawerContext> _drawerContext;
    QTimer *_permissionTimer;
    QToolButton *_add;
    QToolButton *_menu;
    QWidget *_spinner;
    QWidget *_content;
    QLineEdit *_search;
    QVBoxLayout *_list;
    // QPointer turns null by itself when the overlay is destroyed, so test it before use.
    QPointer<home::AppMenuDrawerOverlay> _drawer;
};

// The login code with its countdown, dimmed once it expired.
class LoginQrCodeDialogBody : public QWidget {
    Q_OBJECT

public:
    LoginQrCodeDialogBody(QString payload, QDateTime expiresAt, bool requiresPasswordChange, Clock &clock,
                          QWidget *parent = nullptr);
    std::chrono::milliseconds remaining() const;
    // Exactly zero counts as expired: 1 ms left is still valid, 0 ms is not.
    bool expired() const { return remaining().count() <= 0; }
    QString statusText() const;
    // What the 1 s timer does.
    void tick();

private:
    QDateTime _expiresAt;
    // Held by reference, so the clock must outlive this widget.
    Clock &_clock;
    QWidget *_code;
    QLabel *_status;
    QTimer *_timer;
};

} // namespace quorvel::members
