/*
 * Declares the inbox screen, which implements the prompts interface privately: the state it owns
 * can ask it for a confirmation or to open a target, while other code cannot call these through
 * the screen.
 */
#pragma once

#include "screens/notifications/notifications_inbox_state.h"

#include <QString>
#include <QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The member's notification centre: unread and read notifications, marking, deleting, opening.
class NotificationsInboxScreen : public QWidget, private NotificationsInboxPrompts {
    Q_OBJECT

public:
    NotificationsInboxScreen(NotificationsInboxEnvironment &env, QString organizationId,
                             std::optional<QString> memberId, QWidget *parent = nullptr);

    NotificationsInboxState &state() { return *_state; }
    QToolButton *menuButton() const { return _menu; }

private:
    // Answers true when the user agrees to the deletion.
    QCoro::Task<bool> confirmDeletion(bool readOnly) override;
    QCoro::Task<void> openTarget(MemberNotification notification) override;
    void showNotice(NotificationsInboxState::Notice kind, const QString &text);
    void rebuild();
    QWidget *card(const MemberNotification &notification);
    QWidget *sectionHeader(const QString &title, int count, bool readSection);
    void showMenu();

    // Held by reference, so the environment must outlive the screen.
    NotificationsInboxEnvironment &_env;
    QString _organizationId;
    // Created with the screen as its parent, so Qt deletes it.
    NotificationsInboxState *_state;
    QVBoxLayout *_column = nullptr;
    QToolButton *_menu = nullptr;
};

} // namespace quorvel
