#pragma once

#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvel {

// Watches the signed-in user of the backend client until the e-mail address counts as
// confirmed, then leads to the sign-in form. It sends no request of its own.
class RegistrationSuccessScreenState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds checkInterval{2000};
    static constexpr std::chrono::milliseconds redirectDelay{1000};

    struct Dependencies {
        // The user of the client's current session (null without one).
        std::function<Json()> currentUser;
        // Replaces the screen with the sign-in form ("/auth/login").
        std::function<void()> openLogin;
        Clock *clock = nullptr;
    };

    explicit RegistrationSuccessScreenState(Dependencies deps, QObject *parent = nullptr);
    ~RegistrationSuccessScreenState() override;

    void startVerificationCheck();
    void checkEmailVerification();
    void stop();

    bool isVerified() const { return _isVerified; }
    bool checking() const { return _verificationTimer != 0; }

signals:
    void changed();

private:
    void schedule();

    Dependencies _deps;
    Clock &_clock;
    bool _isVerified = false;
    bool _stopped = false;
    Clock::TimerId _verificationTimer = 0;
    Clock::TimerId _redirectTimer = 0;
};

// The screen of "/verify-email".
class RegistrationSuccessScreen : public QWidget {
    Q_OBJECT

public:
    RegistrationSuccessScreen(RegistrationSuccessScreenState::Dependencies deps, std::function<void()> back,
                              QWidget *parent = nullptr);
    ~RegistrationSuccessScreen() override;
    RegistrationSuccessScreenState &state() { return *_state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateView();

    RegistrationSuccessScreenState *_state;
    QLabel *_icon;
    QLabel *_title;
    QLabel *_text;
    QProgressBar *_spinner;
    QLabel *_status;
    QPushButton *_back;
};

} // namespace quorvel
