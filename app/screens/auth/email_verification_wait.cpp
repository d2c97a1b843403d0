/*
 * Polls the current user until the e-mail address is confirmed, then opens the sign-in form after
 * a short delay, and shows this on a page. The state object runs one check at once and then chains
 * single timers; a confirmed check ends the chain and starts the redirect timer. Each check that
 * gets a result emits changed, and the page redraws itself from isVerified. Stopping is final: it
 * cancels both timers, and a stopped state does not start checking again.
 */
#include "screens/auth/email_verification_wait.h"

#include "screens/auth/account_page_parts.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include "generated_l10n/app_localizations.h"
#include "widgets/material_icons.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

// Reads the clock from _deps, because deps has been moved from by then; this relies on _deps being
// declared before _clock. Only a reference is kept, so a clock passed in must outlive this object.
RegistrationSuccessScreenState::RegistrationSuccessScreenState(Dependencies deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _clock(_deps.clock ? *_deps.clock : Clock::system()) {}

// The timer callbacks capture this, so neither may stay pending once the object is gone.
RegistrationSuccessScreenState::~RegistrationSuccessScreenState() {
    stop();
}

// The first check runs synchronously, so an address that is already confirmed never starts the
// polling timer.
void RegistrationSuccessScreenState::startVerificationCheck() {
    checkEmailVerification();
    if (!_isVerified && !_stopped) {
        schedule();
    }
}

// Each timer starts its successor only after its own check. With checks at 0, 2 and 4 seconds, an
// address confirmed at second 3 is noticed at second 4, and the sign-in form opens at second 5.
void RegistrationSuccessScreenState::schedule() {
    _verificationTimer = _clock.startTimer(checkInterval, [this] {
        // The timer has fired, so its id is cleared first; otherwise the check or stop() would
        // cancel a spent timer and checking() would still report it.
        _verificationTimer = 0;
        checkEmailVerification();
        if (!_isVerified && !_stopped) {
            schedule();
        }
    });
}

// May be called repeatedly, as the back button and both destructors do: each id is swapped for 0
// before its timer is cancelled.
void RegistrationSuccessScreenState::stop() {
    _stopped = true;
    if (_verificationTimer) {
        _clock.cancelTimer(std::exchange(_verificationTimer, 0));
    }
    if (_redirectTimer) {
        _clock.cancelTimer(std::exchange(_redirectTimer, 0));
    }
}

void RegistrationSuccessScreenState::checkEmailVerification() {
    if (_stopped || _isVerified) {
        return;
    }
    try {
        const Json user = _deps.currentUser ? _deps.currentUser() : Json();
        // The order of the tests matters: the key is read only once the value is known to be an
        // object that contains it. A missing user, a missing key, null and an empty string all
        // count as unconfirmed.
        const bool confirmed =
            user.is_object() && user.contains("email_confirmed_at") && !user["email_confirmed_at"].is_null() &&
            !(user["email_confirmed_at"].is_string() && user["email_confirmed_at"].get<std::string>().empty());
        if (!confirmed) {
            _isVerified = false;
            emit changed();
            return;
        }
        // Set before changed is emitted, because the page reads it while handling the signal.
        _isVerified = true;
        if (_verificationTimer) {
            _clock.cancelTimer(std::exchange(_verificationTimer, 0));
        }
        emit changed();
        // The delay leaves the success text visible for a second before the page is replaced.
        _redirectTimer = _clock.startTimer(redirectDelay, [this] {
            _redirectTimer = 0;
            if (!_stopped && _deps.openLogin) {
                _deps.openLogin();
            }
        });
    } catch (...) {
        // A failed check changes nothing; the next one follows.
    }
}

// ---- RegistrationSuccessScreen ----

namespace {

// One of the page's centred lines, placed next in its column.
QLabel *addCentredLine(QVBoxLayout *column, QWidget *page, const QString &objectName) {
    auto *label = new QLabel(page);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return label;
}

} // namespace

RegistrationSuccessScreen::RegistrationSuccessScreen(RegistrationSuccessScreenState::Dependencies deps,
                                                     std::function<void()> back, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("registrationSuccessScreen"));
    account_page::paintWhite(this);
    _state = new RegistrationSuccessScreenState(std::move(deps), this);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch();
    _icon = addCentredLine(layout, this, QStringLiteral("verificationIcon"));
    _title = addCentredLine(layout, this, QStringLiteral("verificationTitle"));
    _text = addCentredLine(layout, this, QStringLiteral("verificationText"));
    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("verificationProgress"));
    // An empty range makes the bar a running busy indicator without a percentage.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedWidth(140);
    _spinner->setMaximumHeight(6);
    layout->addWidget(_spinner, 0, Qt::AlignHCenter);
    _status = addCentredLine(layout, this, QStringLiteral("verificationStatus"));
    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("verificationBackButton"));
    _back->setCursor(Qt::PointingHandCursor);
    theme::AppTheme::setRole(_back, "text");
    layout->addWidget(_back, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(_back, &QPushButton::clicked, this, [this, back = std::move(back)] {
        // Stopped before leaving, so that no later check or redirect opens the sign-in form over
        // the page the user went back to.
        _state->stop();
        if (back) {
            back();
        }
    });
    // Connected before the first check, which may emit changed right away; by then all widgets
    // must exist, since updateView touches each of them. The explicit updateView covers a first
    // check that threw and so emitted nothing.
    connect(_state, &RegistrationSuccessScreenState::changed, this, &RegistrationSuccessScreen::updateView);
    _state->startVerificationCheck();
    updateView();
}

RegistrationSuccessScreen::~RegistrationSuccessScreen() {
    // The state is a child object and is deleted only by the base class destructor, so the pointer
    // is still valid here.
    _state->stop();
}

void RegistrationSuccessScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        updateView();
    }
}

// Sets every text and icon anew from the state, so the same call serves a changed result and a
// changed language.
void RegistrationSuccessScreen::updateView() {
    const AppLocalizations *texts = nullptr;
    // Without localizations for this widget the page falls back to the German texts instead of
    // failing.
    try {
        texts = &AppLocalizations::of(this);
    } catch (...) {
        texts = &lookupAppLocalizations(AppLocale{QStringLiteral("de"), {}});
    }
    const bool verified = _state->isVerified();
    const QColor colour = QColor(verified ? theme::AppColors::successMark : theme::AppColors::infoText);
    _icon->setPixmap(widgets::iconPixmap(
        verified ? QStringLiteral("check_circle_outline") : QStringLiteral("info_outline"), colour, 80));
    _title->setText(
        texts->text(verified ? QStringLiteral("emailVerifiedTitle") : QStringLiteral("emailVerificationTitle")));
    theme::AppTheme::setStyleProperty(_title, "verified", verified);
    _text->setText(verified ? texts->text(QStringLiteral("emailVerifiedLine1")) + u'\n' +
                                  texts->text(QStringLiteral("emailVerifiedLine2"))
                            : texts->text(QStringLiteral("emailVerificationLine1")) + u'\n' +
                                  texts->text(QStringLiteral("emailVerificationLine2")));
    // The bar stays in place after confirmation and only its property changes, while the status
    // line and the back button disappear.
    theme::AppTheme::setStyleProperty(_spinner, "verified", verified);
    _status->setText(texts->text(QStringLiteral("emailVerificationChecking")));
    _status->setVisible(!verified);
    _back->setText(texts->text(QStringLiteral("emailVerificationBack")));
    _back->setVisible(!verified);
}

} // namespace quorvel
