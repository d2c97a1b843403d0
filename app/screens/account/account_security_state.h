#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/own_account_service.h"
#include "services/organization/member_avatar_loader.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

namespace widgets {
class SafeFilePicker;
}

// What the own-account screen reaches outside the accounts services.
class OwnAccountNeighbours {
public:
    virtual ~OwnAccountNeighbours() = default;
    // Writes the member's names (queued when offline, as member writes are).
    virtual QCoro::Task<void> updateMemberNames(QString memberId, QString firstName, QString lastName,
                                                QString organizationId) = 0;
    // The start screen after signing out everywhere.
    virtual QWidget *startScreen() = 0;
    // The interface language ("de" or "en"), and its change: stored, and the application's
    // screens start anew in it.
    virtual QString languageCode() const = 0;
    virtual QCoro::Task<void> changeLanguage(QString languageCode) = 0;
};

struct OwnAccountContext {
    OwnAccountService &own;
    AuthService &auth;
    PreferencesStore &preferences;
    widgets::SafeFilePicker &picker;
    OwnAccountNeighbours &neighbours;
    // Where the own stored picture is downloaded from; none leaves the picture to this device.
    MemberAvatarSource *avatars = nullptr;
};

// The own account as the account screen shows it, in the form the contact read answers (and
// this device caches).
struct AccountProfile {
    QString firstName;
    QString lastName;
    QString memberNumber;
    QString email;
    std::optional<QString> phone;
    bool emailVerified = false;
    bool phoneVerified = false;
    std::optional<QString> avatarPath;

    static AccountProfile fromJson(const Json &contact);
    Json toJson() const;
};

// What the account screen asks of its page.
class AccountSecurityPrompts {
public:
    virtual ~AccountSecurityPrompts() = default;
    virtual QCoro::Task<bool> confirmSignOutEverywhere() = 0;
    virtual void showError(const QString &message) = 0;
    virtual void showSuccess(const QString &message) = 0;
    // The start screen in place of every page.
    virtual void openStart() = 0;
};

// "Mein Konto": the signed-in user's names and picture, contact data, the sign-outs and the
// language; the profile from this device's cache first, then from the backend.
class AccountSecurityState : public QObject {
    Q_OBJECT

public:
    static inline const QString profileCachePrefix = QStringLiteral("account_profile_cache_v1_");

    AccountSecurityState(OwnAccountContext context, AccountSecurityPrompts &prompts, QString organizationId,
                         QString memberId, QObject *parent = nullptr);

    QCoro::Task<void> load();
    // Both names are needed.
    QCoro::Task<void> saveProfile(QString firstName, QString lastName);
    QCoro::Task<void> pickAvatar();
    QCoro::Task<void> removeAvatar();
    QCoro::Task<void> signOutOthers();
    // Asks first.
    QCoro::Task<void> signOutEverywhere();
    QCoro::Task<void> chooseLanguage(QString languageCode);

    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    const AccountProfile &profile() const { return _profile; }
    // The picture kept on this device; empty for none.
    QString avatarFile() const;
    QString languageCode() const { return _ctx.neighbours.languageCode(); }
    OwnAccountService &own() const { return _ctx.own; }

signals:
    void changed();
    // A profile was read (from the cache or the backend): the names in the form take it.
    void profileLoaded();
    // The backend's read failed; hadCache: this device had the profile.
    void loadFailed(bool hadCache);

private:
    // Runs one write of the profile marked as saving: a failure is logged as what failed and shown
    // as failedKey. The write runs on when the page closes; self says if it is there.
    QCoro::Task<void> runSaving(std::function<QCoro::Task<void>(LifetimeGuard::Token self)> write, const char *what,
                                const char *failedKey);
    void apply(const Json &contact);

    OwnAccountContext _ctx;
    AccountSecurityPrompts &_prompts;
    QString _organizationId;
    QString _memberId;
    bool _loading = true;
    bool _saving = false;
    AccountProfile _profile;
    LifetimeGuard _lifetime;
};

// The password change in two steps: the current password, then the new one twice.
class PasswordChangeState : public QObject {
    Q_OBJECT

public:
    explicit PasswordChangeState(OwnAccountService &own, QObject *parent = nullptr);

    int step() const { return _step; }
    bool busy() const { return _busy; }
    QCoro::Task<void> verifyCurrentPassword(QString current);
    QCoro::Task<void> savePassword(QString current, QString next, QString repeat);

signals:
    void changed();
    // A refused step, in the catalogue's words.
    void refused(QString message);
    void finished(bool changed);

private:
    // Runs one call with the action locked; a refused call is told and unlocks the action again.
    // True when the call went through and the state still stands: the action stays locked then,
    // for the caller's next step.
    QCoro::Task<bool> callLocked(std::function<QCoro::Task<void>()> call);

    OwnAccountService &_own;
    int _step = 0;
    bool _busy = false;
    LifetimeGuard _lifetime;
};

// The change of the own e-mail address or phone number, each contact proven by a code.
class ContactChangeState : public QObject {
    Q_OBJECT

public:
    ContactChangeState(OwnAccountService &own, QString contactType, QObject *parent = nullptr);

    const QString &kind() const { return _kind; }
    bool phone() const { return _kind == QLatin1String("sms"); }
    int step() const { return _step; }
    bool busy() const { return _busy; }
    bool started() const { return _requestId.has_value(); }
    const QString &maskedTarget() const { return _maskedTarget; }
    // Why the flow could not start (no code can be sent yet, say); the action then starts again.
    const QString &startRefusal() const { return _startRefusal; }

    QCoro::Task<void> start();
    // The step's input: the code, or the new contact (a phone number with the chosen calling code).
    QCoro::Task<void> advance(QString code, QString contact, QString callingCode);
    // The text shown for a failed call of the flow.
    static QString messageFor(std::exception_ptr error);

signals:
    void changed();
    void refused(QString message);
    // The step's code was taken: its field empties.
    void codeTaken();
    void finished(bool changed);

private:
    OwnAccountService &_own;
    QString _kind;
    std::optional<QString> _requestId;
    QString _maskedTarget;
    int _step = 0;
    bool _busy = false;
    QString _startRefusal;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
