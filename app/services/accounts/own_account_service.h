#pragma once

#include "services/accounts/accounts_backend.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/own_account_backend.h"
#include "services/audit/audit_log.h"
#include "utils/clock.h"

#include <QByteArray>

#include <optional>

namespace quorvel {

// The signed-in user's own account: the profile picture, the contact data and its verified
// change, the check of the current password and the password change.
class OwnAccountService {
public:
    static inline const QString avatarBucket = QStringLiteral("member-avatars");
    static constexpr qint64 maxAvatarBytes = 5LL * 1024 * 1024;
    static constexpr int signedUrlSeconds = 3600;
    static constexpr int minPasswordLength = 8;

    struct AvatarFormat {
        QString extension;
        QString contentType;
    };
    // By the lower-cased file name: PNG and WebP keep their kind, everything else is stored as JPEG.
    static AvatarFormat avatarFormatFor(const QString &fileName);

    OwnAccountService(AccountsBackend &backend, OwnAccountBackend &account, AuthService &auth, AuditLog *audit,
                      Clock &clock = Clock::system());

    // A signed download address valid for an hour; none for an absent or empty path.
    QCoro::Task<std::optional<QString>> signedAvatarUrl(std::optional<QString> avatarPath);
    QCoro::Task<Json> getAccountContact();
    // The new avatar path.
    QCoro::Task<QString> uploadOwnAvatar(QString fileName, QByteArray bytes);
    QCoro::Task<void> removeOwnAvatar(std::optional<QString> currentPath);
    QCoro::Task<void> verifyOwnPassword(QString currentPassword);
    QCoro::Task<void> completeOwnPasswordChange(QString newPassword);
    QCoro::Task<Json> startContactChange(QString contactType);
    QCoro::Task<void> verifyContactChange(QString code, QString phase, QString requestId);
    QCoro::Task<Json> submitNewContact(QString contact, QString contactType, QString requestId);

private:
    QCoro::Task<void> writeAvatarPath(QString memberId, std::optional<QString> path);
    QCoro::Task<Json> contactChangeCall(Json body);

    AccountsBackend &_backend;
    OwnAccountBackend &_account;
    AuthService &_auth;
    AuditLog *_audit;
    Clock &_clock;
};

} // namespace quorvel
