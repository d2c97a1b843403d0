#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/auth_service.h"
#include "services/accounts/own_account_service.h"
#include "services/organization/member_avatar_loader.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class QComboBox;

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

// "Mein Konto": the signed-in user's names and picture, contact data with its verified change,
// the password change and the sign-outs.
class AccountSecurityScreen : public QWidget {
    Q_OBJECT

public:
    static inline const QString profileCachePrefix = QStringLiteral("account_profile_cache_v1_");

    AccountSecurityScreen(OwnAccountContext context, QString organizationId, QString memberId,
                          QWidget *parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> saveProfile();
    QCoro::Task<void> removeAvatar();
    QCoro::Task<void> pickAvatar();
    QCoro::Task<void> signOutOthers();
    QCoro::Task<void> signOutEverywhere();
    QCoro::Task<void> chooseLanguage(QString languageCode);
    bool profileDirty() const;
    bool loading() const { return _loading; }

private:
    // Runs one write of the profile with the screen marked as saving: a failure is logged as what
    // failed and shown as failedKey. The write runs on when the screen closes; self says if it is there.
    QCoro::Task<void> runSaving(std::function<QCoro::Task<void>(LifetimeGuard::Token self)> write, const char *what,
                                const char *failedKey);
    void applyAccountData(const Json &contact);
    void refresh();
    QWidget *profileTab();
    QWidget *contactTab();
    QWidget *securityTab();
    QString avatarFile() const;

    OwnAccountContext _ctx;
    QString _organizationId;
    QString _memberId;
    bool _loading = true;
    bool _saving = false;
    bool _applying = false;
    QString _firstName;
    QString _lastName;
    QString _email;
    std::optional<QString> _phone;
    QString _memberNumber;
    std::optional<QString> _avatarPath;
    bool _emailVerified = false;
    bool _phoneVerified = false;
    QTabWidget *_tabs;
    QLabel *_loadingLabel;
    QLabel *_avatar;
    QPushButton *_avatarButton;
    QLineEdit *_firstField;
    QLineEdit *_lastField;
    QLabel *_numberLabel;
    QPushButton *_save;
    QLabel *_emailValue;
    QLabel *_emailBadge;
    QPushButton *_emailChange;
    QLabel *_phoneValue;
    QLabel *_phoneBadge;
    QPushButton *_phoneChange;
    LifetimeGuard _lifetime;
};

// The password change in two steps: the current password, then the new one twice.
class PasswordChangeFlow : public QWidget {
    Q_OBJECT

public:
    explicit PasswordChangeFlow(OwnAccountService &own, QWidget *parent = nullptr);
    int step() const { return _step; }
    QCoro::Task<void> verifyCurrentPassword();
    QCoro::Task<void> savePassword();

signals:
    void finished(bool changed);

private:
    void refresh();
    // Runs one call of the flow with its action locked; a refused call is told and unlocks the
    // action again. True when the call went through and the flow still stands: the action stays
    // locked then, for the caller's next step.
    QCoro::Task<bool> callLocked(std::function<QCoro::Task<void>()> call);

    OwnAccountService &_own;
    int _step = 0;
    bool _busy = false;
    QWidget *_stepBars;
    QLabel *_stepLine;
    QLabel *_title;
    QLineEdit *_current;
    QLineEdit *_new;
    QLineEdit *_repeat;
    QLabel *_hint;
    QPushButton *_action;
    LifetimeGuard _lifetime;
};

// The change of the own e-mail address or phone number, each contact proven by a code.
class ContactChangeFlow : public QWidget {
    Q_OBJECT

public:
    ContactChangeFlow(OwnAccountService &own, QString contactType, QWidget *parent = nullptr);
    int step() const { return _step; }
    bool started() const { return _requestId.has_value(); }
    QCoro::Task<void> start();
    QCoro::Task<void> advance();
    // The text shown for a failed call of the flow.
    static QString messageFor(std::exception_ptr error);

signals:
    void finished(bool changed);

private:
    void refresh();

    OwnAccountService &_own;
    QString _kind;
    std::optional<QString> _requestId;
    QString _maskedTarget;
    int _step = 0;
    bool _busy = false;
    // Why the flow could not start (no code can be sent yet, say); the action then starts again.
    QString _startRefusal;
    QWidget *_stepBars;
    QLabel *_stepLine;
    QLabel *_title;
    QLabel *_hint;
    QLineEdit *_code;
    QComboBox *_country;
    QLineEdit *_contact;
    QPushButton *_action;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
