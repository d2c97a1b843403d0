/*
 * Runs the member sign-in form with its saved accounts and its lockout. Typed and saved sign-ins
 * both end in loginToOrganization, which checks the form, signs in, resolves the organisation,
 * writes the session and preferences, confirms the identity and replaces the screen; optional work
 * then goes on detached in finishOptionalLoginSetup. Other coroutines load the saved accounts,
 * check them and find their logos. Their results meet in _savedAccounts, _statuses and _logos and
 * reach an open picker through publish. Since the screen can be deleted during a wait, a lifetime
 * token or a QPointer tells the code after it whether members may still be touched.
 */
#include "screens/auth/club_login_screen.h"

#include "platform/preference_reads.h"
#include "screens/auth/saved_account_selection_screen.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "services/accounts/account_session.h"
#include "theme/accent_manager.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// To be called inside a catch block, where std::current_exception returns the exception being
// handled.
QString currentError() {
    return errorText(std::current_exception());
}

template <typename T> QCoro::Task<T> limited(QCoro::Task<T> work, std::chrono::milliseconds limit, Clock &clock) {
    const QString label = QStringLiteral("LOGIN");
    co_return co_await withTimeLimit(std::move(work), limit, clock, label);
}

QCoro::Task<void> limitedVoid(QCoro::Task<void> work, std::chrono::milliseconds limit, Clock &clock) {
    const QString label = QStringLiteral("LOGIN");
    co_await withTimeLimit(std::move(work), limit, clock, label);
}

// Any one of three marks is enough: the stored flag, the administrator's member number after
// trimming, or the administrator's organisation key.
bool isSystemAdminAccount(const SavedAccount &account) {
    return account.isSystemAdmin || account.memberNumber.value_or(QString()).trimmed() == kSystemAdminMemberNumber ||
           account.organizationId == kSystemAdminOrganizationKey;
}

// Private accounts are known by their type or by the private organisation's id in either id field.
// loadOrganizationLogos looks up nothing for the accounts named here and drops a logo it still
// holds for them.
bool hasNoLogo(const SavedAccount &account) {
    return isSystemAdminAccount(account) || account.accountType == u"private" ||
           account.organizationId == kPrivateOrganizationUuid ||
           account.organizationUuid.value_or(QString()) == kPrivateOrganizationUuid;
}

// Turns a refused write into an exception. In loginToOrganization that leads to the common failure
// path, so the screen does not move on when a preference is missing.
void writeString(PreferencesStore &prefs, const QString &key, const QString &value) {
    if (!prefs.setString(key, value)) {
        throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
    }
}

void rememberSignedIn(AccountSession &session, const AccountSession::Ids &ids) {
    if (!session.remember(ids)) {
        throw AppException(QStringLiteral("The signed-in member could not be written"));
    }
}

// Holds copies, so the setup can go on without the screen's fields. snackHost is the window and
// not the screen, because the screen is replaced while the setup runs; as a QPointer it turns null
// if the window is deleted.
struct OptionalSetup {
    QString userId;
    QString failureText;
    QString email;
    QString identifier;
    QString memberId;
    QString memberNumber;
    QPointer<QWidget> snackHost;
    QString organizationUuid;
    QString password;
    std::optional<SavedAccount> account;
};

// Runs after the screen was replaced: it holds only the root's services and copies.
QCoro::Task<void> finishOptionalLoginSetup(SignInContext ctx, OptionalSetup setup, QPointer<ClubLoginScreen> screen) {
    const QString userId = setup.userId;
    // Tells whether the user who signed in is still the current one. It is asked between the
    // steps, as the user may have changed while a step was waiting.
    const auto sessionCurrent = [ctx, userId] { return ctx.currentUserId().value_or(QString()) == userId; };
    SavedAccountsService saved = ctx.savedAccounts();
    // No account means that the box was off or that accounts cannot be saved. The active selection
    // is then cleared, so that an earlier account does not stay selected for this user.
    if (!setup.account) {
        try {
            co_await limitedVoid(saved.clearActiveAccountSelection(sessionCurrent), 3s, ctx.clock);
        } catch (...) {
            appLog(QStringLiteral("[LOGIN] Could not clear the saved-account shortcut: ") + currentError());
        }
    } else {
        try {
            co_await limitedVoid(saved.saveAccount(*setup.account, setup.password), 5s, ctx.clock);
            // If the user has changed during the save, the account stays saved but is not made
            // active, and the device tracking below is skipped as well.
            if (!sessionCurrent()) {
                co_return;
            }
            co_await limitedVoid(saved.activateAccount(*setup.account), 3s, ctx.clock);
            if (screen) {
                fireAndForget(screen->loadSavedAccounts(), QStringLiteral("LOGIN"), QStringLiteral("saved accounts"));
            }
        } catch (const SecureStoreException &) {
            // The window has told the user once that this computer keeps no saved sign-in.
            appLog(QStringLiteral("[LOGIN] Account not remembered: ") + currentError());
        } catch (...) {
            // SecureStoreException is caught before this, so another kind of failure arrives here.
            // Unlike that one it is also shown to the user, as long as the window exists.
            appLog(QStringLiteral("[LOGIN] Could not save the optional account shortcut: ") + currentError());
            if (setup.snackHost) {
                widgets::CustomSnackBar::showInfo(setup.snackHost, setup.failureText);
            }
        }
    }
    if (setup.memberId.isEmpty() || !sessionCurrent()) {
        co_return;
    }
    try {
        const QString deviceId = co_await limited(ctx.devices.getDeviceId(), 3s, ctx.clock);
        // The member number goes before the typed text: someone who signed in by e-mail and has
        // the number 1042 is tracked as 1042, someone without a number under what was typed.
        const QString tracked = setup.memberNumber.isEmpty() ? setup.identifier : setup.memberNumber;
        try {
            co_await limitedVoid(ctx.backend.upsertDeviceTokenTracking(deviceId, tracked), 5s, ctx.clock);
        } catch (...) {
            // Device-token tracking never fails a sign-in.
        }
    } catch (...) {
        appLog(QStringLiteral("[LOGIN] Optional device-token setup failed: ") + currentError());
    }
    // The desktop has no push provider; the identity registration does nothing here.
}

} // namespace

// Builds the administrator's organisation without asking the backend. The same key fills both id
// fields, so a comparison with either one matches.
Organization systemAdminOrganization(const Timestamp &now) {
    Organization organization;
    organization.id = kSystemAdminOrganizationKey;
    organization.organizationId = kSystemAdminOrganizationKey;
    organization.name = QStringLiteral("System Admin");
    organization.createdAt = now.toUtc();
    organization.updatedAt = now.toUtc();
    return organization;
}

// Tries one source after the other: local-first lookup, lookup by UUID, lookup by id, the cached
// organisation and at last a provisional one. Each lookup has a limit of 4 s, 12 s together, and a
// failure is logged and leads to the next source, so failing lookups alone do not stop a sign-in.
// A blank organisation id is an error, since there is nothing to look up by.
QCoro::Task<Organization> resolveOrganizationForLogin(SignInContext ctx, Member member) {
    const QString key = member.organizationId.trimmed();
    if (key.isEmpty()) {
        throw AppException(QStringLiteral("Organization not found"));
    }
    if (member.memberNumber == kSystemAdminMemberNumber) {
        co_return systemAdminOrganization(ctx.clock.now());
    }
    try {
        // The member's organisation id is tried both as a UUID and as a text id, so the key is
        // passed in both places. An empty answer moves on to the next source just as a failure
        // does.
        const std::optional<Organization> local =
            co_await limited(ctx.backend.getOrganizationLocalFirst(key, key), 4s, ctx.clock);
        if (local) {
            co_return *local;
        }
    } catch (...) {
        appLog(QStringLiteral("[ClubLoginScreen] Local-first org lookup failed: ") + currentError());
    }
    try {
        co_return co_await limited(ctx.backend.getOrganizationByUuid(key), 4s, ctx.clock);
    } catch (...) {
        appLog(QStringLiteral("[ClubLoginScreen] UUID org lookup failed: ") + currentError());
    }
    try {
        co_return co_await limited(ctx.backend.getOrganization(key), 4s, ctx.clock);
    } catch (...) {
        appLog(QStringLiteral("[ClubLoginScreen] Text/id org lookup failed: ") + currentError());
    }
    PreferencesStore &prefs = ctx.preferences;
    const QString cached = preference::readString(prefs, QStringLiteral("cached_organization")).value_or(QString());
    if (!cached.isEmpty()) {
        try {
            const Organization organization = Organization::fromJson(Json::parse(cached.toStdString()));
            // The cache holds the organisation of an earlier sign-in, which may be another club.
            // It counts only if one of its ids equals the key; otherwise this member would get the
            // other club's name and colours.
            if (organization.id == key || organization.organizationId == key) {
                co_return organization;
            }
        } catch (...) {
            appLog(QStringLiteral("[ClubLoginScreen] Cached org decode failed: ") + currentError());
        }
    }
    // The last resort puts the key into both id fields and takes name and colours from the
    // preferences or from defaults, so the rest of the sign-in still has an organisation to work
    // with.
    Organization provisional;
    provisional.id = key;
    provisional.organizationId = key;
    provisional.name =
        preference::readString(prefs, QStringLiteral("organization_name")).value_or(QStringLiteral("Organization"));
    provisional.primaryColor = preference::readString(prefs, QStringLiteral("organization_primary_color"))
                                   .value_or(QColor(theme::AppColors::brand).name());
    provisional.secondaryColor = preference::readString(prefs, QStringLiteral("organization_secondary_color"))
                                     .value_or(QColor(Qt::white).name());
    // The logo is kept per member, under the same key that loadOrganizationLogos reads and writes.
    // A blank member id is skipped, as it names no entry.
    if (!member.id.trimmed().isEmpty()) {
        const QString logo =
            preference::trimmedOrEmpty(preference::readString(prefs, QStringLiteral("org_logo_member_") + member.id));
        if (!logo.isEmpty()) {
            provisional.logoUrl = logo;
        }
    }
    provisional.createdAt = ctx.clock.now().toUtc();
    provisional.updatedAt = provisional.createdAt;
    co_return provisional;
}

// Builds the form first, connects it next and starts the background work last. The order matters:
// loadSavedAccounts calls refresh before its first wait, and refresh uses the fields, buttons and
// labels created here.
ClubLoginScreen::ClubLoginScreen(SignInContext ctx, std::optional<QString> initialIdentifier, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _saved(ctx.savedAccounts()), _lockout(ctx.preferences, ctx.clock) {
    setObjectName(QStringLiteral("clubLoginScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    outer->addWidget(new widgets::AppHeaderBar(widgets::kitText("clubLoginTitle"), this));

    auto *form = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 16);
    auto *headerRow = new QHBoxLayout;
    auto *tile = new widgets::IconTile(QStringLiteral("person_outline"), QColor(theme::AppColors::brand), 0.12, form);
    headerRow->addWidget(tile, 0, Qt::AlignTop);
    headerRow->addWidget(
        widgets::roleLabel(widgets::kitText("clubLoginIntro"), "clubLoginIntro", QStringLiteral("clubLoginIntro")), 1);
    _qr = new QToolButton(form);
    _qr->setObjectName(QStringLiteral("clubLoginQrButton"));
    _qr->setToolTip(widgets::kitText("clubLoginQrTooltip"));
    _qr->setIcon(widgets::icon(QStringLiteral("shield"), QColor(theme::AppColors::brand), 26));
    _qr->setIconSize(QSize(26, 26));
    _qr->setAutoRaise(true);
    _qr->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(_qr, 0, Qt::AlignTop);
    column->addLayout(headerRow);

    _identifier = new widgets::LoginField(widgets::kitText("clubLoginIdentifierLabel"), false,
                                          QStringLiteral("clubLoginIdentifier"), form);
    column->addWidget(_identifier);
    _password = new widgets::LoginField(widgets::kitText("clubLoginPasswordLabel"), true,
                                        QStringLiteral("clubLoginPassword"), form);
    column->addWidget(_password);

    auto *hintRow = new QHBoxLayout;
    auto *info = new QLabel(form);
    info->setPixmap(widgets::iconPixmap(QStringLiteral("info_outline"), QColor(theme::AppColors::textBody), 18));
    hintRow->addWidget(info, 0, Qt::AlignTop);
    hintRow->addWidget(
        widgets::roleLabel(widgets::kitText("clubLoginHint"), "clubLoginHint", QStringLiteral("clubLoginHint")), 1);
    column->addLayout(hintRow);

    auto *saveRow = new QVBoxLayout;
    saveRow->setSpacing(2);
    _saveDetails = new QCheckBox(widgets::kitText("clubLoginSaveDetails"), form);
    _saveDetails->setObjectName(QStringLiteral("clubLoginSaveDetails"));
    _saveDetails->setChecked(true);
    saveRow->addWidget(_saveDetails);
    _saveDetailsSubtitle =
        widgets::roleLabel(widgets::kitText("clubLoginSaveDetailsSubtitle"), "clubLoginSaveDetailsSubtitle",
                           QStringLiteral("clubLoginSaveDetailsSubtitle"));
    saveRow->addWidget(_saveDetailsSubtitle);
    column->addLayout(saveRow);

    _savedButton = widgets::outlinedButton(QString(), QStringLiteral("clubLoginSavedAccounts"), form);
    _savedButton->setIcon(widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::brand), 18));
    _savedButton->hide();
    column->addWidget(_savedButton);

    _submit = widgets::primaryButton(widgets::kitText("clubLoginSubmit"), QColor(theme::AppColors::brand),
                                     QStringLiteral("clubLoginSubmit"), form);
    column->addWidget(_submit);
    // QPushButton does not wrap its text, so a label laid over the button shows it instead. The
    // label lets mouse events through to the button, and eventFilter keeps its size in step, as no
    // layout holds it.
    _submitLabel = new QLabel(_submit);
    _submitLabel->setObjectName(QStringLiteral("clubLoginSubmitLabel"));
    _submitLabel->setAlignment(Qt::AlignCenter);
    _submitLabel->setWordWrap(true);
    _submitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _submit->installEventFilter(this);

    auto *links = new QHBoxLayout;
    _backToStart =
        widgets::textButton(widgets::kitText("clubLoginBackToStart"), QStringLiteral("clubLoginBackToStart"), form);
    _forgot = widgets::textButton(widgets::kitText("clubLoginForgotPassword"),
                                  QStringLiteral("clubLoginForgotPassword"), form);
    links->addWidget(_backToStart);
    links->addStretch(1);
    links->addWidget(_forgot);
    column->addLayout(links);

    outer->addWidget(new widgets::AppBackground(widgets::centredCard(form, 520, nullptr)), 1);

    if (initialIdentifier && !initialIdentifier->trimmed().isEmpty()) {
        _identifier->setText(initialIdentifier->trimmed());
    }
    // The password field's submit and the button take the same path. The busy check at the start
    // of loginToOrganization keeps a second press from starting a second sign-in.
    connect(_password, &widgets::LoginField::submitted, this,
            [this] { fireAndForget(loginToOrganization(), QStringLiteral("LOGIN"), QStringLiteral("sign-in")); });
    connect(_submit, &QPushButton::clicked, this,
            [this] { fireAndForget(loginToOrganization(), QStringLiteral("LOGIN"), QStringLiteral("sign-in")); });
    connect(_qr, &QToolButton::clicked, this,
            [this] { fireAndForget(openQrLogin(), QStringLiteral("LOGIN"), QStringLiteral("QR sign-in")); });
    connect(_savedButton, &QPushButton::clicked, this, [this] {
        fireAndForget(showSavedAccountsSheet(), QStringLiteral("LOGIN"), QStringLiteral("saved accounts"));
    });
    connect(_backToStart, &QPushButton::clicked, this,
            [this] { nav::replaceAll(this, _ctx.screens.startScreen(false), true); });
    connect(_forgot, &QPushButton::clicked, this,
            [this] { nav::push(this, _ctx.screens.forgotPasswordScreen(), true); });
    connect(_saveDetails, &QCheckBox::toggled, this, [this] { refresh(); });

    // A lockout found in the stored state needs the tick as well, because the tick is what frees
    // the submit button when the time is up.
    if (_lockout.load()) {
        startLockoutTick();
    }
    fireAndForget(loadSavedAccounts(), QStringLiteral("LOGIN"), QStringLiteral("saved accounts"));
    refresh();
}

ClubLoginScreen::~ClubLoginScreen() {
    stopLockoutTick();
}

// Created at first use and then shared. checkSavedAccountsAuth and loginWithSavedAccount hold a
// shared_ptr of their own during their waits, so the service lives on if the screen is deleted
// meanwhile.
std::shared_ptr<SavedAccountValidationService> ClubLoginScreen::validation() {
    if (!_validation) {
        _validation = std::make_shared<SavedAccountValidationService>(_saved, _ctx.accountsBackend,
                                                                      _ctx.auth.systemAdminEmail(), _ctx.clock);
    }
    return _validation;
}

// Reads the label laid over the button, because the button's own text is kept empty.
QString ClubLoginScreen::submitText() const {
    return _submitLabel->text();
}

// Fits the label to the button with a margin of 12 and 4 pixels: a button of 400 by 48 gives a
// label of 376 by 40. The event is still passed on, so the button handles its own resize.
bool ClubLoginScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _submit && event->type() == QEvent::Resize) {
        _submitLabel->setGeometry(_submit->rect().adjusted(12, 4, -12, -4));
    }
    return QWidget::eventFilter(watched, event);
}

void ClubLoginScreen::keyPressEvent(QKeyEvent *event) {
    // The identifier field's own submit does nothing; Escape never leaves a running sign-in.
    QWidget::keyPressEvent(event);
}

// Derives the controls' state from the flags, the lockout and the saved accounts, so it has to be
// called after a change to any of these. A lockout disables just the submit button; the fields
// stay open for editing.
void ClubLoginScreen::refresh() {
    const bool blocked = _isLoading || _loginCompleted;
    const bool locked = _lockout.isLockedOut();
    _identifier->setEnabled(!blocked);
    _password->setEnabled(!blocked);
    // Without a keychain nothing can be remembered: the box is off and says why.
    const bool canSave = _saved.canSaveAccounts();
    if (!canSave) {
        // Unticking the box emits toggled, which calls refresh once more. That nested run finds
        // the box already unticked, so no further signal follows and the recursion ends.
        _saveDetails->setChecked(false);
    }
    _saveDetails->setEnabled(!blocked && canSave);
    _saveDetailsSubtitle->setText(canSave ? widgets::kitText("clubLoginSaveDetailsSubtitle")
                                          : widgets::kitText("secureStoreUnavailable"));
    _backToStart->setEnabled(!blocked);
    _forgot->setEnabled(!blocked);
    _qr->setEnabled(!_isLoading);
    _savedButton->setVisible(!_savedAccounts.empty());
    _savedButton->setEnabled(!_isLoadingSavedAccounts && !blocked);
    _savedButton->setText(_isLoadingSavedAccounts
                              ? widgets::kitText("clubLoginSavedAccountsLoading")
                              : widgets::kitText("clubLoginSavedAccounts").arg(_savedAccounts.size()));
    _submit->setEnabled(!_isLoading && !locked && !_loginCompleted);
    // The lockout message is long: it wraps inside the button instead of being cut off.
    const QString label = locked ? _lockout.message() : widgets::kitText("clubLoginSubmit");
    // The label is emptied while the button shows that it is busy. The accessible name set below
    // keeps the wording, so a screen reader still has a name for the button.
    _submitLabel->setText(_isLoading ? QString() : label);
    _submitLabel->setGeometry(_submit->rect().adjusted(12, 4, -12, -4));
    widgets::setButtonBusy(_submit, _isLoading, QString());
    // Done after setButtonBusy, so that the button's own text ends up empty and does not show
    // beneath the label.
    _submit->setText(QString());
    _submit->setAccessibleName(label);
}

// Both fields are checked before the results are combined. With the two calls joined directly by
// &&, a missing identifier would keep the password's error from being set or cleared.
bool ClubLoginScreen::validate() {
    const bool identifierOk = _identifier->setError(
        _identifier->text().isEmpty() ? widgets::kitText("clubLoginIdentifierRequired") : QString());
    const bool passwordOk =
        _password->setError(_password->text().isEmpty() ? widgets::kitText("clubLoginPasswordRequired") : QString());
    return identifierOk && passwordOk;
}

void ClubLoginScreen::startLockoutTick() {
    // Cancels a pending tick first, so that two chains of timers never run side by side.
    stopLockoutTick();
    // A periodic 500 ms tick on the clock: each run arms the next one.
    QPointer<ClubLoginScreen> self(this);
    _tick = _ctx.clock.startTimer(500ms, [self] {
        if (self) {
            self->onLockoutTick();
        }
    });
}

void ClubLoginScreen::onLockoutTick() {
    // The timer that led here has fired, so its id is dropped before startLockoutTick could try to
    // cancel it.
    _tick = 0;
    // Once the lockout has run out, or none is set, the state is reset and no new timer is armed.
    // Until then each run brings the message up to date and arms the next one.
    if (_lockout.hasRunOut() || !_lockout.lockoutUntil()) {
        _lockout.reset();
        refresh();
        return;
    }
    refresh();
    startLockoutTick();
}

void ClubLoginScreen::stopLockoutTick() {
    if (_tick) {
        _ctx.clock.cancelTimer(_tick);
        _tick = 0;
    }
}

// An identifier in the form of a member number goes to the number sign-in, anything else to the
// e-mail sign-in. An answer without a member becomes an exception, so the caller has one failure
// path for both.
QCoro::Task<std::pair<Member, Organization>> ClubLoginScreen::loginWithSupabaseAuth(QString identifier,
                                                                                    QString password) {
    std::optional<Member> member;
    if (isMemberNumberIdentifier(identifier)) {
        member = co_await _ctx.auth.loginWithMemberNumber(identifier, identifier, password);
    } else {
        member = co_await _ctx.auth.loginWithEmail(identifier, password);
    }
    if (!member) {
        throw AppException(QStringLiteral("Login failed"));
    }
    Organization organization = co_await resolveOrganizationForLogin(_ctx, *member);
    co_return std::make_pair(*member, organization);
}

// Keeps a fixed order: sign-in, stored session and preferences, identity check, navigation. On
// success both _isLoading and _loginCompleted stay set, so the form remains blocked while the
// screen is replaced. An exception from any step lands in the common part at the end, which counts
// rejected credentials, shows a message and frees the form again.
QCoro::Task<void> ClubLoginScreen::loginToOrganization() {
    if (_isLoading || _loginCompleted) {
        co_return;
    }
    if (!validate()) {
        co_return;
    }
    // The password field stays usable during a lockout, so its submit gets here although the
    // button is disabled. The lockout therefore has to be tested here too.
    if (_lockout.isLockedOut()) {
        widgets::CustomSnackBar::showError(this, _lockout.message());
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // The context is copied here and the inputs below, before the first wait. They stay usable if
    // the screen is deleted, and later changes to the fields do not affect this run.
    SignInContext ctx = _ctx;
    _loginCompleted = false;
    _isLoading = true;
    refresh();
    const QString identifier = _identifier->text().trimmed();
    const QString password = _password->text();
    const bool saveDetails = _saveDetails->isChecked() && _saved.canSaveAccounts();
    std::exception_ptr failure;
    try {
        const auto [member, organization] = co_await loginWithSupabaseAuth(identifier, password);
        const bool systemAdmin = member.memberNumber == kSystemAdminMemberNumber;
        if (alive) {
            _lockout.reset();
            stopLockoutTick();
        }
        // Without a screen the sign-in ends here, before the session and the preferences are
        // written. From this point to the identity check there is no co_await, so these writes are
        // not interrupted by another wait.
        if (!alive) {
            co_return;
        }
        PreferencesStore &prefs = ctx.preferences;
        const std::optional<QString> userId = ctx.currentUserId();
        QString storedIdentifier = identifier;
        if (systemAdmin) {
            // An administrator who typed the member number is stored under the administrator's
            // e-mail address; a typed address is kept as it is.
            storedIdentifier = identifier.contains(QLatin1Char('@')) ? identifier : ctx.auth.systemAdminEmail();
            rememberSignedIn(ctx.session(), {.memberId = member.id, .organizationId = kSystemAdminOrganizationKey});
            writeString(prefs, QStringLiteral("login_identifier"), storedIdentifier);
            writeString(prefs, QStringLiteral("member_number"), kSystemAdminMemberNumber);
            if (userId) {
                writeString(prefs, QStringLiteral("auth_user_id"), *userId);
            }
            prefs.setBool(QStringLiteral("is_system_admin"), true);
        } else {
            rememberSignedIn(ctx.session(), {.memberId = member.id,
                                             .organizationId = organization.organizationId,
                                             .organizationUuid = organization.id});
            writeString(prefs, QStringLiteral("login_identifier"), identifier);
            if (!member.memberNumber.isEmpty()) {
                writeString(prefs, QStringLiteral("member_number"), member.memberNumber);
            }
            if (userId) {
                writeString(prefs, QStringLiteral("auth_user_id"), *userId);
            }
            // resolveOrganizationForLogin falls back on this entry and the name and colours below
            // when its lookups fail, so a later sign-in to the same club still finds its data.
            writeString(prefs, QStringLiteral("cached_organization"),
                        QString::fromStdString(organization.toJson().dump()));
            writeString(prefs, QStringLiteral("organization_name"), organization.name);
            writeString(prefs, QStringLiteral("organization_primary_color"), organization.primaryColor);
            writeString(prefs, QStringLiteral("organization_secondary_color"), organization.secondaryColor);
            theme::AccentManager::setAndSaveHex(organization.primaryColor, prefs);
        }
        // Stays empty when nothing is to be saved; finishOptionalLoginSetup takes that as the
        // order to clear the active selection.
        std::optional<SavedAccount> remembered;
        if (saveDetails) {
            SavedAccount account;
            account.lastUsed = ctx.clock.now().toLocal();
            account.memberId = member.id;
            if (systemAdmin) {
                account.identifier = storedIdentifier;
                account.organizationName = QStringLiteral("System Admin");
                account.memberName = QStringLiteral("Administrator");
                account.memberNumber = kSystemAdminMemberNumber;
                account.organizationId = kSystemAdminOrganizationKey;
                account.accountType = QStringLiteral("club");
                account.isSystemAdmin = true;
            } else {
                // A private account is listed under a general label instead of the organisation's
                // name and carries no member number. Its organisation ids are stored like those of
                // a club account.
                const bool privateAccount = member.accountType == u"private";
                account.identifier = identifier;
                account.organizationName =
                    privateAccount ? widgets::kitText("savedAccountsPrivate") : organization.name;
                account.memberName = member.fullName();
                if (!privateAccount) {
                    account.memberNumber = member.memberNumber;
                }
                account.organizationId = organization.organizationId;
                account.organizationUuid = organization.id;
                account.accountType = member.accountType;
            }
            remembered = account;
        }
        const QString organizationUuid = systemAdmin ? kSystemAdminOrganizationKey : organization.id;
        const QString organizationTextId = systemAdmin ? kSystemAdminOrganizationKey : organization.organizationId;
        // Asks whether the signed-in identity matches the member and organisation worked with so
        // far. If not, the exception leads to the common failure path and the screen stays. A
        // member's organisation is named by two ids, while the administrator uses one key for
        // both.
        const bool confirmed = co_await limited(
            ctx.auth.isCurrentIdentity(member.id, organizationUuid, organizationTextId, systemAdmin), 5s, ctx.clock);
        if (!confirmed) {
            throw AppException(QStringLiteral("Der Benutzerwechsel konnte nicht sicher abgeschlossen werden."));
        }
        OptionalSetup setup;
        setup.userId = ctx.currentUserId().value_or(QString());
        setup.failureText = widgets::kitText("clubLoginOptionalSetupFailed");
        setup.email = ctx.auth.currentUserEmail().value_or(identifier);
        setup.identifier = identifier;
        setup.memberId = member.id;
        setup.memberNumber = member.memberNumber;
        setup.snackHost = alive ? window() : nullptr;
        setup.organizationUuid = organizationUuid;
        setup.password = password;
        setup.account = remembered;
        // The identity check was a wait, so the screen is tested again before its members are
        // used.
        if (!alive) {
            co_return;
        }
        _loginCompleted = true;
        SignInTarget target;
        target.memberId = member.id;
        if (systemAdmin) {
            target.organizationId = kSystemAdminOrganizationKey;
            target.isSystemAdmin = true;
        } else {
            target.organizationId = organization.id;
            target.loginIdentifier = identifier;
            target.organization = organization;
        }
        QPointer<ClubLoginScreen> self(this);
        // Started before the navigation, because nav::replace takes this screen away. The setup
        // has its own copies, and nothing after the replacement touches a member.
        fireAndForget(finishOptionalLoginSetup(ctx, setup, self), QStringLiteral("LOGIN"),
                      QStringLiteral("Optional setup"));
        nav::replace(this, ctx.screens.loginTransitionScreen(target), true);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[LOGIN] sign-in failed: ") + errorText(failure));
    // Failures that isRejectedCredential does not recognise are shown but do not count towards the
    // lockout. When recordFailure returns true, the tick starts, so that the button is freed again
    // later.
    if (alive && isRejectedCredential(failure)) {
        if (_lockout.recordFailure()) {
            startLockoutTick();
        }
    }
    if (alive) {
        widgets::CustomSnackBar::showError(
            this, _lockout.isLockedOut() ? _lockout.message()
                                         : clubLoginErrorMessage(failure, isMemberNumberIdentifier(identifier)));
        if (!_loginCompleted) {
            _isLoading = false;
        }
        refresh();
    }
}

// ---- saved accounts ----

void ClubLoginScreen::publish() {
    // An open picker gets accounts, logos, statuses and the busy key together, so its cards agree
    // with each other. Without a picker just the form is brought up to date.
    if (_picker) {
        _picker->setAccounts(_savedAccounts);
        _picker->setOrganizationLogos(_logos);
        _picker->setValidationResults(_statuses);
        _picker->setBusyAccountKey(_busyKey);
    }
    refresh();
}

void ClubLoginScreen::setBusyKey(std::optional<QString> key) {
    _busyKey = std::move(key);
    publish();
}

// Shows the saved accounts without waiting for their check: that is started detached, and the
// loading flag is cleared once the list is in. A failed read leaves the list as it was and clears
// the flag as well.
QCoro::Task<void> ClubLoginScreen::loadSavedAccounts() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _isLoadingSavedAccounts = true;
    refresh();
    try {
        const std::optional<std::vector<SavedAccount>> accounts = co_await takeSavedAccounts(alive);
        if (!accounts) {
            co_return;
        }
        fireAndForget(checkSavedAccountsAuth(*accounts), QStringLiteral("LOGIN"), QStringLiteral("account check"));
    } catch (...) {
        // The shortcuts stay hidden while none could be read.
    }
    if (alive) {
        _isLoadingSavedAccounts = false;
        publish();
    }
}

// Used by the first load and by the opening of the picker. It shows the accounts with their cached
// statuses at once and lets the logos follow. No value means that the screen was deleted during
// the read, which is not the same as an empty list; a failed read throws to the caller.
QCoro::Task<std::optional<std::vector<SavedAccount>>> ClubLoginScreen::takeSavedAccounts(LifetimeGuard::Token alive) {
    std::vector<SavedAccount> accounts = sortSavedAccounts(co_await _saved.getSavedAccounts());
    if (!alive) {
        co_return std::nullopt;
    }
    _savedAccounts = accounts;
    applyCachedValidationStatuses(accounts);
    fireAndForget(loadOrganizationLogos(accounts), QStringLiteral("LOGIN"), QStringLiteral("logos"));
    co_return accounts;
}

void ClubLoginScreen::applyCachedValidationStatuses(const std::vector<SavedAccount> &accounts) {
    const auto cached = validation()->cachedResultsFor(accounts);
    // The results are merged in, so an account without a cached result keeps the status it has.
    for (const auto &[key, result] : cached) {
        _statuses[key] = result;
    }
    publish();
}

QCoro::Task<void> ClubLoginScreen::checkSavedAccountsAuth(std::vector<SavedAccount> accounts) {
    // Both flags are set before the first wait, and _savedAccountsChecked is not cleared at the
    // end, so a later load does not repeat the check. An empty list returns before that, and the
    // check can still run when a later load finds accounts.
    if (_isCheckingSavedAccounts || _savedAccountsChecked || accounts.empty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _isCheckingSavedAccounts = true;
    _savedAccountsChecked = true;
    for (const SavedAccount &account : accounts) {
        const QString key = SavedAccountValidationService::accountKey(account);
        const auto found = _statuses.find(key);
        // An account already known as valid keeps that status while it is checked again, so its
        // card does not change for the time of the check. The others, and those without an entry,
        // show that a check is running.
        if (found == _statuses.end() || found->second.status != SavedAccountValidationStatus::valid) {
            _statuses[key] = SavedAccountValidationResult::checking();
        }
    }
    publish();
    QPointer<ClubLoginScreen> self(this);
    try {
        const std::shared_ptr<SavedAccountValidationService> checker = validation();
        // Named, not a temporary: a temporary with a destructor beside a co_await is destroyed twice.
        std::function<void(QString, SavedAccountValidationResult)> onResult =
            [self](QString key, SavedAccountValidationResult result) {
                // Results are published one by one as they come in. The QPointer is needed because
                // the service can still report after the screen is gone.
                if (self) {
                    self->_statuses[key] = result;
                    self->publish();
                }
            };
        auto checking = checker->validateAccounts(accounts, onResult);
        co_await checking;
    } catch (...) {
        appLog(QStringLiteral("[LOGIN] saved-account check failed: ") + currentError());
    }
    // Reached after a failed check as well, since the exception is caught above, so entries
    // without a result are settled in that case too.
    if (alive) {
        _isCheckingSavedAccounts = false;
        settleUnfinishedChecks(_statuses);
        publish();
    }
}

// Looks for a logo in the preferences first and then in the account's organisation, and asks the
// backend for an address that can be rendered. It works on a copy of _logos and publishes once at
// the end, so _logos does not change halfway and is left alone if the screen has gone.
QCoro::Task<void> ClubLoginScreen::loadOrganizationLogos(std::vector<SavedAccount> accounts) {
    if (accounts.empty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    std::map<QString, QString> logos = _logos;
    for (const SavedAccount &account : accounts) {
        const QString key = SavedAccountValidationService::accountKey(account);
        if (hasNoLogo(account)) {
            logos.erase(key);
            continue;
        }
        const QString memberId = account.memberId.value_or(QString());
        QString candidate;
        if (!memberId.isEmpty()) {
            candidate = preference::readString(ctx.preferences, QStringLiteral("org_logo_member_") + memberId)
                            .value_or(QString());
        }
        if (candidate.trimmed().isEmpty()) {
            std::optional<Organization> organization;
            try {
                organization = co_await ctx.backend.getOrganizationLocalFirst(
                    account.organizationId, account.organizationUuid.value_or(QString()));
            } catch (...) {
            }
            // An organisation that could not be found says nothing about its logo, so the entry
            // shown so far is kept. If it is found but has no logo, the entry is erased below.
            if (!organization) {
                continue;
            }
            const QString logo = organization->logoUrl.value_or(QString()).trimmed();
            if (!logo.isEmpty()) {
                candidate = logo;
                // Stored under the member's id, so the next run finds the logo without asking for
                // the organisation.
                if (!memberId.isEmpty()) {
                    ctx.preferences.setString(QStringLiteral("org_logo_member_") + memberId, logo);
                }
            }
        }
        if (!candidate.trimmed().isEmpty()) {
            std::optional<QString> resolved;
            try {
                resolved = co_await ctx.backend.resolveImageRenderUrl(candidate.trimmed());
            } catch (...) {
            }
            // If the backend gives no address to render, the trimmed original is used.
            logos[key] = resolved.value_or(candidate.trimmed());
        } else {
            logos.erase(key);
        }
    }
    if (alive) {
        _logos = logos;
        publish();
    }
}

QCoro::Task<void> ClubLoginScreen::showSavedAccountsSheet() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        // The accounts are read again, because the stored list may have changed since the screen
        // loaded it. If the read fails or finds nothing, no picker opens.
        if (!co_await takeSavedAccounts(alive)) {
            co_return;
        }
    } catch (...) {
        co_return;
    }
    if (!alive || _savedAccounts.empty()) {
        co_return;
    }
    QPointer<ClubLoginScreen> self(this);
    SavedAccountSelectionScreen::Actions actions;
    actions.onAccountSelected = [self](SavedAccount account) -> QCoro::Task<void> {
        if (self) {
            co_await self->loginWithSavedAccount(account);
        }
    };
    actions.onDeleteAccount = [self](SavedAccount account) -> QCoro::Task<void> {
        if (self) {
            co_await self->deleteSavedAccount(account);
        }
    };
    // The bottom action has to close the picker, but the picker can be built only once the actions
    // exist. The shared holder is therefore captured empty and filled after the construction.
    auto holder = std::make_shared<QPointer<SavedAccountSelectionScreen>>();
    actions.onBottomAction = [holder] {
        if (*holder) {
            nav::popTop(*holder);
        }
    };
    auto *picker = new SavedAccountSelectionScreen(SavedAccountSelectionMode::loginPicker, actions, _ctx.branding);
    *holder = picker;
    _picker = picker;
    // Published before the push, so that the picker already has its accounts, logos and statuses
    // when it appears.
    publish();
    nav::push(this, picker, true);
}

// Checks the account, reads its password and puts both into the form. The sign-in then runs
// through loginToOrganization, with the same validation, lockout and saving as a typed one.
// Accounts that need a new password or are no longer available go to returnToManualLogin.
QCoro::Task<void> ClubLoginScreen::loginWithSavedAccount(SavedAccount account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString key = SavedAccountValidationService::accountKey(account);
    setBusyKey(key);
    const std::shared_ptr<SavedAccountValidationService> checker = validation();
    SavedAccountValidationResult result;
    std::optional<QString> password;
    try {
        result = co_await checker->validateAccount(account);
        // The password is read only for an account just found valid; in the other cases it stays
        // unset.
        if (alive && result.status == SavedAccountValidationStatus::valid) {
            password = co_await _saved.getPasswordForAccount(account);
        }
    } catch (...) {
        // The stored password could not be read: the card is free again and the form asks for it.
        appLog(QStringLiteral("[LOGIN] saved-account sign-in failed: ") + currentError());
        if (alive) {
            _statuses[key] = SavedAccountValidationResult{SavedAccountValidationStatus::needsRelogin};
            returnToManualLogin(account, SavedAccountValidationStatus::needsRelogin);
        }
        co_return;
    }
    if (!alive) {
        co_return;
    }
    _statuses[key] = result;
    setBusyKey(std::nullopt);
    switch (result.status) {
    case SavedAccountValidationStatus::needsRelogin:
    case SavedAccountValidationStatus::deletedOrUnavailable:
        returnToManualLogin(account, result.status);
        co_return;
    case SavedAccountValidationStatus::valid:
        break;
    // Any other status leaves the picker open and shows a message, so the user can try again or
    // choose another account.
    default:
        widgets::CustomSnackBar::showError(this, widgets::kitText("savedAccountCheckImpossible"));
        co_return;
    }
    // A valid account without a stored password is treated like one that needs a new sign-in.
    if (!password || password->isEmpty()) {
        returnToManualLogin(account, SavedAccountValidationStatus::needsRelogin);
        co_return;
    }
    // Here the identifier counts as a mark too, for an entry that was saved with the
    // administrator's member number in that place. The sign-in then uses the administrator's
    // e-mail address instead.
    const bool systemAdmin = account.isSystemAdmin ||
                             account.memberNumber.value_or(QString()).trimmed() == kSystemAdminMemberNumber ||
                             account.identifier.trimmed() == kSystemAdminMemberNumber;
    const QString identifier = systemAdmin ? _ctx.auth.systemAdminEmail() : account.identifier;
    if (_picker) {
        nav::popTop(_picker);
    }
    _identifier->setText(identifier);
    _password->setText(*password);
    co_await loginToOrganization();
}

// Closes the picker and prepares the form for typing the password. Ticking the box lets the new
// password be saved with the account; where accounts cannot be saved, refresh unticks it again.
void ClubLoginScreen::returnToManualLogin(const SavedAccount &account, SavedAccountValidationStatus status) {
    if (_picker) {
        nav::popTop(_picker);
    }
    _identifier->setText(validation()->prefillIdentifierFor(account));
    _password->setText(QString());
    _saveDetails->setChecked(true);
    _busyKey.reset();
    publish();
    widgets::CustomSnackBar::showError(this, status == SavedAccountValidationStatus::deletedOrUnavailable
                                                 ? widgets::kitText("savedAccountUnavailable")
                                                 : widgets::kitText("savedAccountPleaseSignInAgain"));
}

QCoro::Task<void> ClubLoginScreen::deleteSavedAccount(SavedAccount account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    widgets::ConfirmOptions options;
    options.cancelLabel = widgets::kitText("savedAccountDeleteCancel");
    options.confirmLabel = widgets::kitText("savedAccountDeleteConfirm");
    options.destructive = true;
    // The question belongs to the picker while that is open, because the picker then lies over
    // this screen.
    const bool confirmed = co_await widgets::AppConfirmDialog::show(
        _picker ? static_cast<QWidget *>(_picker) : this, widgets::kitText("savedAccountDeleteTitle"),
        widgets::kitText("savedAccountDeleteMessage").arg(account.displayName(), account.organizationName), options);
    if (!confirmed || !alive) {
        co_return;
    }
    try {
        co_await _saved.deleteAccount(account.identifier, account.organizationId);
    } catch (...) {
        // A failed deletion ends here with the list unchanged, so the card stays.
        co_return;
    }
    if (!alive) {
        co_return;
    }
    const QString key = SavedAccountValidationService::accountKey(account);
    // The key is the one under which logos and statuses are stored. All three collections are
    // cleared before publish, so neither the picker nor the button's count still includes the
    // account.
    std::erase_if(_savedAccounts,
                  [&key](const SavedAccount &a) { return SavedAccountValidationService::accountKey(a) == key; });
    _logos.erase(key);
    _statuses.erase(key);
    publish();
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText("savedAccountDeleted"));
}

// ---- QR ----

QCoro::Task<void> ClubLoginScreen::openQrLogin() {
    // The same guard as in loginToOrganization: no further screen is opened over a running or
    // finished sign-in.
    if (_isLoading || _loginCompleted) {
        co_return;
    }
    // The desktop has no scanner: the screen only says so and never answers a result, so the
    // QR sign-in ends here as cancelled.
    nav::push(this, _ctx.screens.loginQrScannerScreen(), true);
    co_return;
}

} // namespace quorvel
