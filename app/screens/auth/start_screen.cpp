/*
 * Shows one of two pages, a checking view or the entries for signing in and registering, and
 * decides at startup whether a stored login can go straight on. The constructor builds both pages
 * and, unless the check is skipped, starts checkExistingLogin() from the event loop. That
 * coroutine reads the stored ids, tries to restore the session, finds an organisation to show and
 * then either replaces this screen with the login transition or calls showEntries(). The screen
 * may be destroyed while the coroutine is suspended, so it works on its own copy of the context
 * and asks its lifetime token before touching the widget.
 */
#include "screens/auth/start_screen.h"

#include "platform/preference_reads.h"
#include "screens/core/navigation.h"
#include "services/accounts/account_session.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

const QColor kStartBrand(theme::AppColors::brand);

// Takes the first asset that exists and can be decoded, or returns a null pixmap if neither can.
// The size is a bounding square: an image of 200 by 100 asked for at 72 becomes 72 by 36.
QPixmap appLogo(int size) {
    QPixmap logo;
    for (const char *asset : {":/assets/logo.png", ":/assets/logo_light_nobg.png"}) {
        if (QFile::exists(QLatin1String(asset)) && logo.load(QLatin1String(asset))) {
            return logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}

// An entry: icon, title over subtitle, chevron; the whole card reacts to a tap.
class EntryCard : public QFrame {
public:
    EntryCard(QString icon, const QString &title, const QString &subtitle, const QString &objectName,
              std::function<void()> onTap)
        : _onTap(std::move(onTap)) {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
        // The handler calls _onTap without testing it, so the constructor needs a function that is
        // not empty.
        widgets::makePressable(
            this, title, [this] { _onTap(); }, subtitle);
        setProperty("shellRole", QStringLiteral("startEntryCard"));
        auto *row = widgets::newLayout<QHBoxLayout>(this, {16, 14, 14, 14}, 14);
        auto *tile = new QLabel(this);
        tile->setFixedSize(44, 44);
        tile->setAlignment(Qt::AlignCenter);
        tile->setProperty("shellRole", QStringLiteral("startEntryTile"));
        tile->setPixmap(widgets::iconPixmap(icon, kStartBrand, 24));
        row->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(widgets::roleLabel(title, "startEntryTitle"));
        texts->addWidget(widgets::roleLabel(subtitle, "startEntrySubtitle"));
        // The texts take all the spare width, which pushes the chevron to the right edge.
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(this);
        chevron->setPixmap(
            widgets::iconPixmap(QStringLiteral("chevron_right"), QColor(theme::AppColors::textMuted), 20));
        row->addWidget(chevron);
    }

private:
    std::function<void()> _onTap;
};

// The welcome header: the logo and, beside it, the product name over its line, on the brand blue.
class WelcomeHeader : public QFrame {
public:
    WelcomeHeader() {
        setObjectName(QStringLiteral("startWelcomeHeader"));
        auto *row = widgets::newLayout<QHBoxLayout>(this, {22, 20, 22, 20}, 18);
        auto *logo = new QLabel(this);
        const QPixmap pixmap = appLogo(72);
        if (!pixmap.isNull()) {
            logo->setPixmap(pixmap);
        }
        // Fixed even if no logo was found, so the texts beside it keep their place.
        logo->setFixedSize(72, 72);
        row->addWidget(logo);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(widgets::roleLabel(QStringLiteral("Quorvel"), "startWelcomeName"));
        texts->addWidget(widgets::roleLabel(QStringLiteral("Action. Logged."), "startWelcomeLine"));
        row->addLayout(texts, 1);
    }
};

// The checking view: the application logo over a turning indicator on white.
class CheckingView : public QWidget {
public:
    CheckingView() {
        setObjectName(QStringLiteral("startScreenChecking"));
        // A plain child widget paints no background of its own; this flag makes it fill itself
        // with the Window colour set below.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        auto *logo = new QLabel(this);
        logo->setPixmap(appLogo(160));
        logo->setAlignment(Qt::AlignCenter);
        column->addWidget(logo);
        column->addSpacing(24);
        column->addWidget(new widgets::BusySpinner(kStartBrand, 36, this), 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
};

} // namespace

StartScreen::StartScreen(SignInContext ctx, bool skipLoginCheck, QWidget *parent) : QWidget(parent), _ctx(ctx) {
    setObjectName(QStringLiteral("startScreen"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    // The first widget added to a QStackedLayout becomes the current one, so the checking view is
    // up without a further call.
    _stack->addWidget(new CheckingView);

    _entries = new QWidget;
    _entries->setObjectName(QStringLiteral("startScreenEntries"));
    _entries->setAutoFillBackground(true);
    QPalette palette = _entries->palette();
    palette.setColor(QPalette::Window, QColor(theme::AppColors::surfaceMuted));
    _entries->setPalette(palette);
    auto *column = new QWidget;
    auto *layout = widgets::newLayout<QVBoxLayout>(column, {0, 0, 0, 0}, 14);
    layout->addWidget(new WelcomeHeader);
    layout->addSpacing(6);
    auto *heading = widgets::roleLabel(widgets::kitText("startScreenWelcome"), "startScreenHeading",
                                       QStringLiteral("startScreenHeading"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto *signIn =
        widgets::primaryButton(widgets::kitText("startScreenSignIn"), kStartBrand, QStringLiteral("startScreenSignIn"));
    signIn->setIcon(widgets::icon(QStringLiteral("person_outline"), Qt::white, 18));
    layout->addWidget(signIn);
    layout->addSpacing(6);
    auto *caption = widgets::roleLabel(widgets::kitText("startScreenNoAccount"), "startScreenCaption",
                                       QStringLiteral("startScreenCaption"));
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    // The target screen is created at the tap, not in advance, so each tap opens a fresh one. The
    // same holds for the other entry and the sign-in button.
    layout->addWidget(new EntryCard(QStringLiteral("shield"), widgets::kitText("startScreenRegisterClub"),
                                    widgets::kitText("startScreenRegisterClubSubtitle"),
                                    QStringLiteral("startScreenRegisterClub"),
                                    [this] { nav::push(this, _ctx.screens.clubRegistrationScreen(), true); }));
    layout->addWidget(new EntryCard(QStringLiteral("person_outline"), widgets::kitText("startScreenRegisterPrivate"),
                                    widgets::kitText("startScreenRegisterPrivateSubtitle"),
                                    QStringLiteral("startScreenRegisterPrivate"),
                                    [this] { nav::push(this, _ctx.screens.privateRegistrationScreen(), true); }));
    // std::nullopt means that the login screen opens without an initial identifier.
    connect(signIn, &QPushButton::clicked, this,
            [this] { nav::push(this, _ctx.screens.clubLoginScreen(std::nullopt), true); });

    auto *outer = widgets::newLayout<QHBoxLayout>(_entries, {20, 24, 20, 24});
    outer->addStretch(1);
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    // The width is capped at 480 and the height at what the content needs; the stretches around
    // the column take up the rest and keep it centred.
    column->setMaximumWidth(480);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    middle->addWidget(column);
    middle->addStretch(1);
    outer->addLayout(middle, 100);
    outer->addStretch(1);
    _stack->addWidget(_entries);

    if (skipLoginCheck) {
        showEntries();
    } else {
        // Waits for the event loop so that the constructor has returned, and the screen can be put
        // in place, before a decision that may replace it. With this as the context the call is
        // dropped if the screen is destroyed first.
        QTimer::singleShot(0, this, [this] {
            fireAndForget(checkExistingLogin(), QStringLiteral("StartScreen"), QStringLiteral("start decision"));
        });
    }
}

// Touches members, so the coroutine may call it only after its token has confirmed that the screen
// still exists.
void StartScreen::showEntries() {
    _isCheckingLogin = false;
    _stack->setCurrentWidget(_entries);
}

// Ends, as long as the screen lives, either in the login transition or in the entries. Exceptions
// are caught and logged, so a failed check leads to the entries too and not to a checking view
// that stays up.
QCoro::Task<void> StartScreen::checkExistingLogin() {
    // Taken before the first co_await, while the screen is certain to exist.
    const LifetimeGuard::Token alive = _lifetime.token();
    // _ctx is destroyed with the screen. The copy holds references to the services, so it remains
    // usable after a suspension as long as they do.
    SignInContext ctx = _ctx;
    PreferencesStore &prefs = ctx.preferences;
    try {
        const SignedInMember signedIn = ctx.session().member();
        const QString organizationId = signedIn.storedOrganizationId().value_or(QString());
        const QString memberId = signedIn.storedMemberId().value_or(QString());
        const QString organizationUuid = signedIn.storedOrganizationUuid().value_or(QString());
        // A member id and at least one of the two organisation ids are needed: a UUID with a
        // member id goes on, an organisation id without a member id does not.
        if ((organizationId.isEmpty() && organizationUuid.isEmpty()) || memberId.isEmpty()) {
            appLog(QStringLiteral("[StartScreen] No cached login data – skipping session restore"));
            if (alive) {
                showEntries();
            }
            co_return;
        }
        // Has its own try because a failed restore does not settle the matter. Whether it threw or
        // returned false, the decision rests on currentUserId() below.
        try {
            const bool restored = co_await ctx.auth.ensureStartupSessionRestored(8000ms);
            appLog(QStringLiteral("[StartScreen] Startup session bootstrap: ") +
                   (restored ? QStringLiteral("true") : QStringLiteral("false")));
        } catch (...) {
            appLog(QStringLiteral("[StartScreen] Startup session bootstrap failed: ") +
                   errorText(std::current_exception()));
        }
        const QString loginIdentifier =
            preference::readString(prefs, QStringLiteral("login_identifier")).value_or(QString());
        const bool isSystemAdmin = preference::readBool(prefs, QStringLiteral("is_system_admin")).value_or(false);
        // Asked again: the restore may have stored the organisation meanwhile.
        const bool hasOrgId = ctx.session().member().storedOrganizationId().has_value();
        // With a stored id "club7" and the UUID "u-1" the key is "club7"; without a stored id it
        // is "u-1".
        const QString key = hasOrgId ? organizationId : organizationUuid;
        appLog(QStringLiteral("[StartScreen] Checking login - orgId: %1, memberId: %2, uuid: %3, identifier: %4")
                   .arg(organizationId, memberId, organizationUuid, loginIdentifier));
        if (!key.isEmpty()) {
            // Stored ids alone do not open the transition; there must also be a signed-in user.
            if (!ctx.currentUserId()) {
                appLog(QStringLiteral("[StartScreen] No active Supabase session, staying on start/login"));
                if (alive) {
                    showEntries();
                }
                co_return;
            }
            // If the screen has gone, loading an organisation would serve nothing; control then
            // falls to the end, where the token is asked again.
            if (alive) {
                // Filled from the first source that works: the backend, then the copy in the
                // preferences, then a minimal record put together from single preferences.
                std::optional<Organization> organization;
                // For a system administrator nothing is loaded, and the target goes out without an
                // organisation.
                if (!(isSystemAdmin || key == kSystemAdminOrganizationKey)) {
                    try {
                        // The UUID is preferred over the key for the request. The coroutine can be
                        // suspended here, which is why the token is checked again before
                        // navigating.
                        const Organization loaded =
                            co_await ctx.backend.getOrganization(organizationUuid.isEmpty() ? key : organizationUuid);
                        appLog(QStringLiteral("[StartScreen] Loaded org: %1, logo: %2")
                                   .arg(loaded.name, loaded.logoUrl.value_or(QString())));
                        organization = loaded;
                    } catch (...) {
                        appLog(QStringLiteral("[StartScreen] Error loading org: ") +
                               errorText(std::current_exception()));
                        const QString cached =
                            preference::readString(prefs, QStringLiteral("cached_organization")).value_or(QString());
                        if (!cached.isEmpty()) {
                            // Caught here because the outer handler would end in the entries. An
                            // unreadable copy should only leave the organisation empty, so that
                            // the minimal record is built.
                            try {
                                organization = Organization::fromJson(Json::parse(cached.toStdString()));
                                appLog(QStringLiteral("[StartScreen] Loaded org from cached_organization"));
                            } catch (...) {
                                appLog(QStringLiteral("[StartScreen] Failed to decode cached_organization: ") +
                                       errorText(std::current_exception()));
                            }
                        }
                    }
                    if (!organization) {
                        Organization minimal;
                        // Each id falls back to the key, which is not empty at this point, so both
                        // are filled: with the UUID "u-1" and no organisation id, both become
                        // "u-1".
                        minimal.id = organizationUuid.isEmpty() ? key : organizationUuid;
                        minimal.organizationId = organizationId.isEmpty() ? key : organizationId;
                        // value_or steps in only when the preference is absent; the organisation's
                        // id then serves as its name.
                        minimal.name =
                            preference::readString(prefs, QStringLiteral("organization_name")).value_or(organizationId);
                        minimal.primaryColor =
                            preference::readString(prefs, QStringLiteral("organization_primary_color"))
                                .value_or(QColor(theme::AppColors::brand).name());
                        minimal.secondaryColor =
                            preference::readString(prefs, QStringLiteral("organization_secondary_color"))
                                .value_or(QColor(Qt::white).name());
                        // The logo is stored per member, under a key that ends in the member id. A
                        // blank value leaves logoUrl unset.
                        const QString logo = preference::trimmedOrEmpty(
                            preference::readString(prefs, QStringLiteral("org_logo_member_") + memberId));
                        if (!logo.isEmpty()) {
                            minimal.logoUrl = logo;
                        }
                        // Both times are the moment of building this record and say nothing about
                        // the organisation's real age.
                        minimal.createdAt = ctx.clock.now().toUtc();
                        minimal.updatedAt = minimal.createdAt;
                        organization = minimal;
                        appLog(QStringLiteral("[StartScreen] Built minimal offline org fallback"));
                    }
                }
                if (!alive) {
                    co_return;
                }
                appLog(QStringLiteral("[StartScreen] Navigating to transition with org: ") +
                       (organization ? QStringLiteral("true") : QStringLiteral("false")));
                SignInTarget target;
                // Here the UUID comes first, while the key above prefers the organisation id.
                target.organizationId = organizationUuid.isEmpty() ? organizationId : organizationUuid;
                // The field is optional but is set in any case, to an empty string if no
                // identifier was stored.
                target.loginIdentifier = loginIdentifier;
                target.memberId = memberId;
                target.organization = organization;
                target.isSystemAdmin = isSystemAdmin;
                // The return right after it matters: without it, control would reach showEntries()
                // on a screen that has just been replaced.
                nav::replace(this, ctx.screens.loginTransitionScreen(target), true);
                co_return;
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[StartScreen] Error in checkExistingLogin: ") + errorText(std::current_exception()));
    }
    // Reached after an exception, with an empty key, or when the screen was gone before loading,
    // so the token has to be asked once more.
    if (alive) {
        showEntries();
    }
}

} // namespace quorvel
