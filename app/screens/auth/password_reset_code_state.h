#pragma once

#include "services/accounts/auth_service.h"
#include "services/accounts/password_reset_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {

class AppLocalizations;

// The reset of a forgotten password by a one-time code: identifier, code, new password. Moves
// forward only; answers that arrive after the screen closed change nothing.
class PasswordResetCodeScreenState : public QObject {
    Q_OBJECT

public:
    enum class NoticeKind { success, error };

    PasswordResetCodeScreenState(PasswordResetService &reset, AuthService &auth, Clock &clock = Clock::system(),
                                 QObject *parent = nullptr);
    ~PasswordResetCodeScreenState() override;

    // The texts notices are written in (the German ones until the screen sets its own).
    void setTexts(const AppLocalizations *texts) { _texts = texts; }

    int step() const { return _step; }
    bool busy() const { return _busy; }
    const std::optional<QString> &requestId() const { return _requestId; }
    const QString &maskedTarget() const { return _maskedTarget; }
    int retryAfterSeconds() const { return _retryAfterSeconds; }
    bool canResend() const { return !_busy && _retryAfterSeconds == 0; }

    QString identifier;
    QString code;
    QString newPassword;
    QString confirmation;

    QCoro::Task<void> sendCode();
    QCoro::Task<void> verifyCode();
    QCoro::Task<void> setNewPassword();
    // The screen is gone: the countdown stops, late answers are dropped.
    void dispose();

signals:
    void changed();
    void notice(PasswordResetCodeScreenState::NoticeKind kind, const QString &text);
    // The password is set: the screen closes, back to the one that opened it.
    void finished();

private:
    // Runs a step's request with busy set; its failure is shown while the screen is there.
    QCoro::Task<void> runRequest(std::function<QCoro::Task<void>()> request);
    void startResendCooldown(int seconds);
    void tick();
    void setBusy(bool busy);
    QString text(const char *key) const;
    void showError(std::exception_ptr error);

    PasswordResetService &_reset;
    AuthService &_auth;
    Clock &_clock;
    const AppLocalizations *_texts = nullptr;
    int _step = 0;
    bool _busy = false;
    std::optional<QString> _requestId;
    QString _maskedTarget;
    int _retryAfterSeconds = 0;
    Clock::TimerId _resendTimer = 0;
    LifetimeGuard _lifetime;
    bool _disposed = false;
};

} // namespace quorvel
