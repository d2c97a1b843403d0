/*
 * Lists the app releases for the admin and edits one of them in a form. The list screen reads
 * through its AdminReleaseNotesState and rebuilds its cards from the state's releases when a read
 * starts or ends. The form gets a copy of those releases and a state object of its own. On save
 * the form's widgets are collected into a ReleaseFormInput, which checkReleaseForm turns into
 * either a refusal key or the input for the service. A successful save runs the callback that
 * makes the list load again. The free functions parse, compare and order versions and touch no
 * screen.
 */
#include "screens/admin/admin_release_notes.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/admin_system_pages.h"
#include "screens/admin/ui/admin_kit.h"
#include "services/maintenance/update_policy_service.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel::admin {

namespace {

const QString kAdminReleaseTag = QStringLiteral("AdminReleaseNotes");

// The form's platforms and their labels, in the form's order.
QList<QPair<QString, QString>> releaseFormPlatforms() {
    // The first of each pair is the name stored with a release and used as key in the form's maps;
    // the second is asked from activeText on each call and not kept in a static.
    return {{QStringLiteral("ios"), activeText("adminPlatformIos")},
            {QStringLiteral("android"), activeText("adminPlatformAndroid")},
            {QStringLiteral("web"), activeText("adminPlatformWeb")},
            {QStringLiteral("windows"), activeText("adminPlatformWindows")}};
}

// This is also the order of the form's channel box, so production is what a new form starts with.
const QStringList &releaseChannels() {
    static const QStringList channels{QStringLiteral("production"), QStringLiteral("testflight"),
                                      QStringLiteral("internal"), QStringLiteral("debug")};
    return channels;
}

// A channel outside the list is shown under its stored name, so its release still gets a readable
// badge.
QString releaseChannelLabel(const QString &channel) {
    if (channel == QLatin1String("production")) {
        return activeText("adminReleaseChannelProduction");
    }
    if (channel == QLatin1String("testflight")) {
        return QStringLiteral("TestFlight");
    }
    if (channel == QLatin1String("internal")) {
        return activeText("adminReleaseChannelInternal");
    }
    if (channel == QLatin1String("debug")) {
        return QStringLiteral("Debug");
    }
    return channel;
}

// Covers more platforms than the form has switches for, since a stored release may name them; a
// name outside the table is shown as stored.
QString releasePlatformLabel(const QString &platform) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("ios"), QStringLiteral("iOS")},     {QStringLiteral("android"), QStringLiteral("Android")},
        {QStringLiteral("web"), QStringLiteral("Web")},     {QStringLiteral("windows"), QStringLiteral("Windows")},
        {QStringLiteral("macos"), QStringLiteral("macOS")}, {QStringLiteral("linux"), QStringLiteral("Linux")}};
    return labels.value(platform, platform);
}

// The static table holds text keys and not texts, so the wording is looked up on each call. A
// status outside the table is returned unchanged.
QString releaseStatusLabel(const QString &status) {
    static const QHash<QString, const char *> keys{{QStringLiteral("pending"), "adminReleaseStatusPending"},
                                                   {QStringLiteral("available"), "adminReleaseStatusAvailable"},
                                                   {QStringLiteral("not_found"), "adminReleaseStatusNotFound"},
                                                   {QStringLiteral("error"), "adminReleaseStatusError"}};
    const auto key = keys.find(status);
    return key == keys.end() ? status : activeText(key.value());
}

// Reads digits only, after trimming: " 42 " gives 42 and an empty text gives nullopt. toLongLong
// alone would also take a sign, so the pattern is what stops "+5" and "-5"; the ok flag stops
// numbers too large for 64 bits.
std::optional<qint64> releaseWholeNumber(const QString &text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The validator limits which characters can be typed, not their shape: with the version pattern
// "1..2" can still be entered, and checkReleaseForm refuses it at save. The caller places the box
// in a layout, which gives it its parent.
QLineEdit *releaseBox(const QString &name, const QString &accessible, const QString &pattern, const QString &hint) {
    auto *box = new QLineEdit;
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    box->setAlignment(Qt::AlignCenter);
    box->setPlaceholderText(hint);
    box->setMaxLength(40);
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), box));
    return box;
}

// The plus sign is just a label between two separate boxes, which share the width 3 to 1.
QWidget *releaseVersionRow(const QString &label, QLineEdit *version, QLineEdit *build) {
    auto *row = new QWidget;
    auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
    line->addWidget(version, 3);
    line->addWidget(new QLabel(QStringLiteral("+")));
    line->addWidget(build, 1);
    return adminSystemLabelled(label, row);
}

} // namespace

// Takes three or four groups of digits and rewrites each as a plain number: "1.02.3" becomes
// "1.2.3", while "1.2" and "1.2.3-beta" give nullopt. A group too large for 64 bits gives nullopt
// as well.
std::optional<QString> normalizeReleaseVersionInput(const QString &text) {
    static const QRegularExpression shape(QStringLiteral("^\\d+\\.\\d+\\.\\d+(?:\\.\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!shape.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    QStringList groups;
    for (const QString &group : trimmed.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 value = group.toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        groups.append(QString::number(value));
    }
    return groups.join(QLatin1Char('.'));
}

// The lenient reading, which cannot refuse. Other characters are dropped from each piece, and a
// piece without digits counts as 0: "1.2.3-beta" gives 1, 2, 3 and "1.x" gives 1, 0. A missing
// build counts as 1.
ReleaseVersionParts ReleaseVersionParts::parse(const QString &version, std::optional<qint64> build) {
    static const QRegularExpression notDigits(QStringLiteral("[^0-9]"));
    ReleaseVersionParts parts;
    for (QString piece : version.split(QLatin1Char('.'))) {
        piece.remove(notDigits);
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok);
        parts.parts.append(ok ? value : 0);
    }
    parts.build = build.value_or(1);
    return parts;
}

std::optional<ReleaseVersionParts> ReleaseVersionParts::fromInputs(const QString &version, const QString &build) {
    const std::optional<QString> normalized = normalizeReleaseVersionInput(version);
    const std::optional<qint64> number = releaseWholeNumber(build);
    if (!normalized || !number) {
        return std::nullopt;
    }
    return parse(*normalized, number);
}

// Parts are compared from the left, with missing ones counted as 0, and the build decides only
// when they are equal. So 1.2+3 equals 1.2.0+3, and 1.2.0+9 is below 1.2.1+1.
int ReleaseVersionParts::compare(const ReleaseVersionParts &other) const {
    const qsizetype length = std::max(parts.size(), other.parts.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 mine = parts.value(i, 0);
        const qint64 theirs = other.parts.value(i, 0);
        if (mine != theirs) {
            return mine < theirs ? -1 : 1;
        }
    }
    return build == other.build ? 0 : (build < other.build ? -1 : 1);
}

// Leaves out the build, which is passed on as a number of its own.
QString ReleaseVersionParts::version() const {
    QStringList texts;
    for (qint64 part : parts) {
        texts.append(QString::number(part));
    }
    return texts.join(QLatin1Char('.'));
}

ReleaseVersionParts suggestNextReleaseVersion(const QList<AppRelease> &releases, const QString &channel) {
    std::optional<ReleaseVersionParts> highest;
    for (const AppRelease &release : releases) {
        if (release.releaseChannel != channel) {
            continue;
        }
        const ReleaseVersionParts parts = ReleaseVersionParts::parse(release.version, release.buildNumber);
        if (!highest || parts.compare(*highest) > 0) {
            highest = parts;
        }
    }
    if (!highest) {
        return ReleaseVersionParts{{1, 0, 0}, 1};
    }
    QList<qint64> parts = highest->parts;
    // parts[2] is read below without a test, so a shorter version must be filled up first: 2.1
    // becomes 2.1.0 and suggests 2.1.1.
    while (parts.size() < 3) {
        parts.append(0);
    }
    return ReleaseVersionParts{{parts[0], parts[1], parts[2] + 1}, 1};
}

// Sorts in place by version and build, joined into one text such as "1.4.2+7"; the creation time
// decides between equals. A missing build counts as 0 here, while ReleaseVersionParts::parse takes
// 1.
void sortReleasesDescending(QList<AppRelease> &releases) {
    const auto key = [](const AppRelease &release) {
        return release.version + QLatin1Char('+') + QString::number(release.buildNumber.value_or(0));
    };
    std::stable_sort(releases.begin(), releases.end(), [&key](const AppRelease &a, const AppRelease &b) {
        // The arguments are swapped to turn the comparison into a descending one; a result of 0
        // falls through to the time.
        const int order = compareAppVersions(key(b), key(a));
        if (order != 0) {
            return order < 0;
        }
        // A release without a time counts as the epoch and so comes after an equal version with a
        // later one. If the times are equal too, the stable sort keeps the order of the input.
        const qint64 aTime = a.createdAt ? a.createdAt->microsSinceEpoch() : 0;
        const qint64 bTime = b.createdAt ? b.createdAt->microsSinceEpoch() : 0;
        return aTime > bTime;
    });
}

// One held platform holds the whole release. The field must be the JSON value true: a missing
// payload, a missing field or the text "true" does not hold it.
bool releaseActivationHeld(const AppRelease &release) {
    return std::any_of(release.platformStatuses.begin(), release.platformStatuses.end(), [](const auto &status) {
        // The order of the tests matters: the payload must exist before it is asked for its type,
        // and must be an object before value() looks up a field.
        return status.rawPayload && status.rawPayload->is_object() &&
               status.rawPayload->value("activation_hold", Json()) == Json(true);
    });
}

// Checks version, minimum, platforms and Android code in this order and stops at the first
// refusal, so one message is shown at a time. The refusal is a text key for activeText. While it
// is set, the input has not been filled and must not be sent.
ReleaseFormCheck checkReleaseForm(const ReleaseFormInput &form) {
    ReleaseFormCheck check;
    const std::optional<ReleaseVersionParts> version = ReleaseVersionParts::fromInputs(form.version, form.build);
    if (!version) {
        check.refusal = "adminReleaseVersionInvalid";
        return check;
    }
    std::optional<ReleaseVersionParts> minimum;
    // The minimum is optional, but as a pair. Both boxes blank means none; one filled box leads
    // into fromInputs, which needs both, so "1.2.0" without a build is refused.
    if (!form.minimumVersion.trimmed().isEmpty() || !form.minimumBuild.trimmed().isEmpty()) {
        minimum = ReleaseVersionParts::fromInputs(form.minimumVersion, form.minimumBuild);
        if (!minimum) {
            check.refusal = "adminReleaseMinimumInvalid";
            return check;
        }
    }
    if (form.platforms.isEmpty()) {
        check.refusal = "adminReleasePlatformMissing";
        return check;
    }
    // Read for each form but required only when Android is selected. The test above 0 is needed
    // because releaseWholeNumber accepts "0".
    const std::optional<qint64> androidCode = releaseWholeNumber(form.androidVersionCode);
    if (form.platforms.contains(QStringLiteral("android")) && (!androidCode || *androidCode <= 0)) {
        check.refusal = "adminReleaseAndroidCodeMissing";
        return check;
    }
    SupabaseSystemService::ReleaseInput &input = check.input;
    input.id = form.id;
    // Taken from the parsed numbers and not from the typed text, so " 1.02.3 " is sent as "1.2.3".
    input.version = version->version();
    input.buildNumber = version->build;
    input.releaseChannel = form.channel;
    input.whatsNewDe = form.whatsNewDe.trimmed();
    input.whatsNewEn = form.whatsNewEn.trimmed();
    input.isMandatory = form.mandatory;
    // Without a minimum both fields stay as ReleaseInput starts them.
    if (minimum) {
        input.minimumVersion = minimum->version();
        input.minimumBuildNumber = minimum->build;
    }
    input.isActive = form.active;
    // Each selected platform goes out as pending, and the Android entry alone carries the store's
    // build number, which was checked above.
    for (const QString &platform : form.platforms) {
        AppReleasePlatformStatus status;
        status.platform = platform;
        status.status = QStringLiteral("pending");
        if (platform == QLatin1String("android")) {
            status.storeBuildNumber = androidCode;
        }
        input.platformStatuses.append(status);
    }
    return check;
}

// ---- list ---------------------------------------------------------------------------------------

AdminReleaseNotesScreen::AdminReleaseNotesScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminReleaseNotesState(_backend, this)) {
    setObjectName(QStringLiteral("admin_release_notes_screen"));
    connect(_state, &AdminReleaseNotesState::releasesLoaded, this, &AdminReleaseNotesScreen::loadEnded);
    connect(_state, &AdminReleaseNotesState::loadFailed, this, [this](const QString &text) {
        // The list shown stays; the failure is said, and the refresh can be pressed again.
        loadEnded();
        widgets::CustomSnackBar::showError(this, text);
    });
    connect(_state, &AdminReleaseNotesState::storeChecked, this,
            [this] { widgets::CustomSnackBar::showSuccess(this, activeText("adminReleaseChecked")); });
    connect(_state, &AdminReleaseNotesState::actionFailed, this,
            [this](const QString &text) { widgets::CustomSnackBar::showError(this, text); });
    QVBoxLayout *column = nullptr;
    // Fills _progress, _content and column through the pointers, so it has to run before the list
    // is appended and before showList uses them.
    QWidget *body = adminSystemBusyList(activeText("adminReleaseLoading"), &_progress, &_content, &column);
    auto *listHost = new QWidget;
    _list = widgets::appendListColumn(column, listHost, 12);
    auto *add = adminSystemPrimaryButton(QStringLiteral("add"), activeText("adminReleaseNew"),
                                         QStringLiteral("admin_release_new"));
    auto *bar = new QWidget;
    auto *barLine = widgets::newLayout<QHBoxLayout>(bar, {16, 8, 16, 12});
    barLine->addStretch(1);
    barLine->addWidget(add);

    auto *page = new AdminPage(activeText("adminMoreReleases"), true, body, bar, this);
    // The desktop's pull-to-refresh: the list stays on screen while it is read again.
    _refresh = adminRefreshAction(QStringLiteral("admin_release_refresh"));
    page->addAction(_refresh);
    adminMountPage(this, page);
    // nullopt asks openForm for the empty form of a new release.
    connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    connect(_refresh, &QToolButton::clicked, this, [this] { load(); });
    showList();
    // Runs the first load from the event loop, after the constructor has returned. With the screen
    // as context, the call is dropped if the screen is deleted before that.
    QTimer::singleShot(0, this, [this] { load(); });
}

// Started by the first timer, the refresh button and the form's callback after a save. _loading
// has to be set before showList, which reads it to choose between progress bar and list.
void AdminReleaseNotesScreen::load() {
    // Only the first read replaces the list by the progress bar; a reload keeps what is shown.
    _loading = !_state->loaded();
    _refresh->setEnabled(false);
    showList();
    fireAndForget(_state->load(), kAdminReleaseTag, QStringLiteral("load"));
}

// Has to run on success and on failure alike: without it a failed first read would leave the
// progress bar up and the refresh button disabled.
void AdminReleaseNotesScreen::loadEnded() {
    _loading = false;
    _refresh->setEnabled(true);
    showList();
}

// Without a release the form creates one, with a release it edits that one. The form keeps its own
// copy of the releases for its version suggestions, so a later reload of the list does not reach
// it.
void AdminReleaseNotesScreen::openForm(std::optional<AppRelease> release) {
    appLog(QStringLiteral("[AdminReleaseNotes] form open: ") +
           (release ? QStringLiteral("edit") : QStringLiteral("create")));
    // The form keeps the callback, so the screen is held through a QPointer, which turns null when
    // the screen is deleted; the reload is then skipped.
    QPointer<AdminReleaseNotesScreen> self(this);
    adminPushPage(this, new AdminReleaseNoteEditScreen(_backend, std::move(release), _state->releases(), [self] {
                      if (self) {
                          self->load();
                      }
                  }));
}

// Rebuilds the cards from the state on each call. The old ones are cleared first, so repeated
// calls leave no duplicates.
void AdminReleaseNotesScreen::showList() {
    _progress->setVisible(_loading);
    _content->setVisible(!_loading);
    widgets::clearLayoutNow(_list);
    // Also true before the first read has ended; the empty state is then built but not seen,
    // because _content is hidden while _loading is set.
    if (_state->releases().isEmpty()) {
        _list->addWidget(adminEmptyState(QStringLiteral("new_releases"), activeText("adminReleaseEmpty")));
    }
    for (const AppRelease &release : _state->releases()) {
        const bool held = releaseActivationHeld(release);
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(QStringLiteral("new_releases"));
        spec.title = QLatin1Char('v') + release.displayVersion();
        QStringList flags;
        if (release.isMandatory) {
            flags.append(activeText("adminReleaseRequired"));
        }
        if (!release.isActive) {
            flags.append(activeText("adminReleaseInactive"));
        }
        if (!flags.isEmpty()) {
            spec.lines.append(flags.join(QStringLiteral(" · ")));
        }
        const QString german = release.whatsNewDe.trimmed();
        // Shows at most the first two lines of the German notes: section takes pieces 0 to 1
        // between the line breaks, so a text of three lines loses its third.
        spec.lines.append(german.isEmpty() ? activeText("adminReleaseNoDe") : german.section(QLatin1Char('\n'), 0, 1));
        const QString minimum = release.minimumVersion.value_or(QString()).trimmed();
        // Either half is enough for the line, and a dash takes the place of a missing version:
        // 1.2.0 with build 7 gives "1.2.0+7", 1.2.0 alone gives "1.2.0", and build 7 alone gives
        // "-+7".
        if (!minimum.isEmpty() || release.minimumBuildNumber) {
            spec.lines.append(
                activeText("adminReleaseMinimumLine")
                    .arg((minimum.isEmpty() ? QStringLiteral("-") : minimum) +
                         (release.minimumBuildNumber ? QLatin1Char('+') + QString::number(*release.minimumBuildNumber)
                                                     : QString())));
        }
        if (held) {
            spec.lines.append(activeText("adminReleaseHeld"));
        }
        QStringList statuses;
        for (const AppReleasePlatformStatus &status : release.platformStatuses) {
            QString badge =
                releasePlatformLabel(status.platform) + QStringLiteral(": ") + releaseStatusLabel(status.status);
            // The store's number is added for Android alone, and only if one is stored.
            if (status.platform == QLatin1String("android") && status.storeBuildNumber) {
                badge += QStringLiteral(" · versionCode ") + QString::number(*status.storeBuildNumber);
            }
            statuses.append(badge);
        }
        spec.lines.append(statuses.isEmpty() ? activeText("adminReleaseNoPlatform")
                                             : statuses.join(QStringLiteral(" | ")));
        spec.badge = adminBadge(releaseChannelLabel(release.releaseChannel), AdminStatus::info);
        auto *actions = new QWidget;
        auto *row = widgets::newLayout<QHBoxLayout>(actions, {0, 0, 0, 0});
        auto *checkButton = new QToolButton;
        checkButton->setObjectName(QStringLiteral("admin_release_check_") + release.id);
        checkButton->setIcon(widgets::icon(QStringLiteral("sync"), QColor(theme::AppColors::brand), 22));
        checkButton->setToolTip(activeText(held ? "adminReleaseCheckHeld" : "adminReleaseCheck"));
        checkButton->setAccessibleName(activeText("adminReleaseCheck") + QLatin1Char(' ') + spec.title);
        // A held release cannot be checked from the card; the tooltip set above changes with the
        // same flag.
        checkButton->setEnabled(!held);
        auto *editButton = new QToolButton;
        editButton->setObjectName(QStringLiteral("admin_release_edit_") + release.id);
        editButton->setIcon(widgets::icon(QStringLiteral("edit"), QColor(theme::AppColors::brand), 22));
        editButton->setToolTip(activeText("adminReleaseEdit"));
        editButton->setAccessibleName(activeText("adminReleaseEdit") + QLatin1Char(' ') + spec.title);
        auto *deleteButton = new QToolButton;
        deleteButton->setObjectName(QStringLiteral("admin_release_delete_") + release.id);
        deleteButton->setIcon(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::destructive), 22));
        deleteButton->setToolTip(activeText("adminReleaseDelete"));
        deleteButton->setAccessibleName(activeText("adminReleaseDelete") + QLatin1Char(' ') + spec.title);
        row->addWidget(checkButton);
        row->addWidget(editButton);
        row->addWidget(deleteButton);
        spec.trailing = actions;
        spec.objectName = QStringLiteral("admin_release_") + release.id;
        // Each lambda keeps its own copy of the release. The loop's reference points into the
        // state's list, which may have changed by the time a button is clicked.
        connect(checkButton, &QToolButton::clicked, this, [this, release] { check(release); });
        connect(editButton, &QToolButton::clicked, this, [this, release] { openForm(release); });
        connect(deleteButton, &QToolButton::clicked, this, [this, release] { remove(release); });
        _list->addWidget(adminListCard(std::move(spec)));
    }
}

// Tests the hold again, so the rule does not rest on the disabled button alone. The outcome comes
// back by signal: storeChecked and actionFailed are joined to snack bars in the constructor.
void AdminReleaseNotesScreen::check(const AppRelease &release) {
    if (releaseActivationHeld(release)) {
        widgets::CustomSnackBar::showError(this, activeText("adminReleaseHeldRefused"));
        return;
    }
    fireAndForget(_state->checkStore(release.id), kAdminReleaseTag, QStringLiteral("check"));
}

// Asks first and hands the removal to the state once the dialog is answered. The answer comes
// later, so the lambda holds neither the screen nor the release.
void AdminReleaseNotesScreen::remove(const AppRelease &release) {
    widgets::ConfirmOptions options;
    options.confirmLabel = activeText("adminReleaseDelete");
    options.cancelLabel = activeText("adminMaintenanceConfirmCancel");
    options.icon = QStringLiteral("delete_outline");
    // The question is the page's; the removal is the state's, once the answer is yes.
    QPointer<AdminReleaseNotesState> state(_state);
    // Copied because release refers to the copy held by the clicked card's connection, and that
    // goes away when showList rebuilds the cards while the dialog is open.
    const QString id = release.id;
    fireAndForget(widgets::AppConfirmDialog::show(this, activeText("adminReleaseDeleteTitle"),
                                                  activeText("adminReleaseDeleteMessage").arg(release.version), options)
                      .then([state, id](bool confirmed) {
                          // The state is a child of the screen and may be gone before the answer
                          // arrives, so yes alone is not enough to go on.
                          if (confirmed && state) {
                              fireAndForget(state->remove(id), kAdminReleaseTag, QStringLiteral("delete"));
                          }
                      }),
                  kAdminReleaseTag, QStringLiteral("delete question"));
}

AdminReleaseNoteEditScreen::AdminReleaseNoteEditScreen(std::shared_ptr<AdminSystemBackend> backend,
                                                       std::optional<AppRelease> release, QList<AppRelease> releases,
                                                       std::function<void()> saved, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminReleaseNotesState(_backend, this)),
      _release(std::move(release)), _releases(std::move(releases)), _saved(std::move(saved)) {
    connect(_state, &AdminReleaseNotesState::actionFailed, this,
            [this](const QString &text) { widgets::CustomSnackBar::showError(this, text); });
    // Ends what save() began. On success the callback runs before the page is closed, and the
    // early return leaves the form locked. On failure the flag and the button are released, so the
    // same entries can be sent again.
    connect(_state, &AdminReleaseNotesState::saveFinished, this, [this](bool saved) {
        if (saved) {
            if (_saved) {
                _saved();
            }
            adminClosePage(this);
            return;
        }
        _saving = false;
        _submit->setEnabled(true);
    });
    setObjectName(QStringLiteral("admin_release_edit_screen"));
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);

    const QString versionPattern = QStringLiteral("[0-9.]*");
    const QString digitsPattern = QStringLiteral("[0-9]*");
    _version = releaseBox(QStringLiteral("admin_release_version"), QStringLiteral("Version"), versionPattern,
                          activeText("adminReleaseVersionHint"));
    _build = releaseBox(QStringLiteral("admin_release_build"), activeText("adminReleaseBuild"), digitsPattern,
                        activeText("adminReleaseBuild"));
    _channel = new QComboBox;
    _channel->setObjectName(QStringLiteral("admin_release_channel"));
    _channel->setAccessibleName(activeText("adminReleaseChannel"));
    for (const QString &channel : releaseChannels()) {
        // The label is what is read and the raw channel name is the item's data. input(), findData
        // and the suggestions work on the data, so they do not depend on the language.
        _channel->addItem(releaseChannelLabel(channel), channel);
    }
    _minimumVersion = releaseBox(QStringLiteral("admin_release_minimum_version"), activeText("adminReleaseMinimum"),
                                 versionPattern, {});
    _minimumBuild = releaseBox(QStringLiteral("admin_release_minimum_build"), activeText("adminReleaseMinimumBuild"),
                               digitsPattern, {});
    _de =
        adminSystemTextArea(QStringLiteral("admin_release_whats_new_de"), activeText("adminReleaseWhatsNewDe"), {}, 5);
    _en =
        adminSystemTextArea(QStringLiteral("admin_release_whats_new_en"), activeText("adminReleaseWhatsNewEn"), {}, 5);
    column->addWidget(
        adminFormSection({}, {releaseVersionRow(QStringLiteral("Version"), _version, _build),
                              adminSystemLabelled(activeText("adminReleaseChannel"), _channel),
                              releaseVersionRow(activeText("adminReleaseMinimum"), _minimumVersion, _minimumBuild),
                              adminSystemLabelled(activeText("adminReleaseWhatsNewDe"), _de),
                              adminSystemLabelled(activeText("adminReleaseWhatsNewEn"), _en)}));

    QList<QWidget *> platformRows;
    // Starting values for the lines beside the switches; the statuses of a stored release replace
    // them below. They feed showPlatforms and are not read by input().
    _statuses = {{QStringLiteral("ios"), QStringLiteral("pending")},
                 {QStringLiteral("android"), QStringLiteral("pending")},
                 {QStringLiteral("web"), QStringLiteral("available")},
                 {QStringLiteral("windows"), QStringLiteral("available")}};
    QMap<QString, bool> selected{{QStringLiteral("ios"), true},
                                 {QStringLiteral("android"), true},
                                 {QStringLiteral("web"), false},
                                 {QStringLiteral("windows"), false}};
    // Made before the rows, because the Android row places it in its own box.
    _androidCode = releaseBox(QStringLiteral("admin_release_android_code"), activeText("adminReleaseAndroidCode"),
                              digitsPattern, activeText("adminReleaseAndroidCodeHint"));
    _androidCode->setAlignment(Qt::AlignLeft);
    if (_release) {
        // The preselection above is for a new release. It is cleared first, so that iOS and
        // Android are not switched on for a stored release that lacks them.
        for (auto it = selected.begin(); it != selected.end(); ++it) {
            it.value() = false;
        }
        for (const AppReleasePlatformStatus &status : _release->platformStatuses) {
            // This can also add a name outside the four, such as macos. It gets no row and is
            // picked up after the rows are built.
            selected.insert(status.platform, true);
            _statuses.insert(status.platform, status.status);
        }
    }
    for (const auto &[platform, label] : releaseFormPlatforms()) {
        auto *row = new QWidget;
        auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
        auto *texts = new QVBoxLayout;
        texts->addWidget(new QLabel(label));
        auto *status = adminSystemNote(QString());
        texts->addWidget(status);
        line->addLayout(texts, 1);
        auto *toggle = new widgets::SwitchToggle(QColor(theme::AppColors::brand));
        toggle->setObjectName(QStringLiteral("admin_release_platform_") + platform);
        toggle->setAccessibleName(label);
        // Set before toggled is connected below. Otherwise the iOS row, which is built first,
        // would call showPlatforms before the Android row has made _androidBox.
        toggle->setChecked(selected.value(platform));
        line->addWidget(toggle);
        // Both maps use the platform name as key: input() reads the switches from _platforms, and
        // showPlatforms writes the lines in _platformLines.
        _platforms.insert(platform, toggle);
        _platformLines.insert(platform, status);
        platformRows.append(row);
        connect(toggle, &QCheckBox::toggled, this, [this] { showPlatforms(); });
        // The code and its note share one widget right under the Android switch, so that
        // showPlatforms can show or hide them together.
        if (platform == QLatin1String("android")) {
            _androidBox = new QWidget;
            auto *androidColumn = widgets::newLayout<QVBoxLayout>(_androidBox, {0, 0, 0, 0});
            androidColumn->addWidget(adminSystemLabelled(activeText("adminReleaseAndroidCode"), _androidCode));
            androidColumn->addWidget(adminSystemNote(activeText("adminReleaseAndroidCodeNote")));
            platformRows.append(_androidBox);
        }
    }
    // Platforms without a tile stay selected and are saved again.
    for (auto it = selected.begin(); it != selected.end(); ++it) {
        // A null switch marks a platform that is on and cannot be turned off here. A release for
        // ios and macos ends with four switches, of which ios is on, and macos mapped to null;
        // readers of _platforms must test for null.
        if (!_platforms.contains(it.key()) && it.value()) {
            _platforms.insert(it.key(), nullptr);
        }
    }
    column->addWidget(adminFormSection(activeText("adminReleasePlatforms"), platformRows));

    _mandatory = new widgets::SwitchToggle(QColor(theme::AppColors::brand));
    _mandatory->setObjectName(QStringLiteral("admin_release_mandatory"));
    _mandatory->setAccessibleName(activeText("adminReleaseMandatory"));
    auto *mandatoryRow = new QWidget;
    auto *mandatoryLine = widgets::newLayout<QHBoxLayout>(mandatoryRow, {0, 0, 0, 0});
    auto *mandatoryTexts = new QVBoxLayout;
    mandatoryTexts->addWidget(new QLabel(activeText("adminReleaseMandatory")));
    mandatoryTexts->addWidget(adminSystemNote(activeText("adminReleaseMandatoryHint")));
    mandatoryLine->addLayout(mandatoryTexts, 1);
    mandatoryLine->addWidget(_mandatory);
    // The form shows whether the release is active but has no switch for it. input() passes the
    // stored value on, so a new release is saved as inactive.
    const bool active = _release && _release->isActive;
    // Matters just for the wording of an inactive release, since the line for an active one is
    // chosen first.
    const bool held = _release && releaseActivationHeld(*_release);
    auto *activeRow = new QWidget;
    auto *activeLine = widgets::newLayout<QHBoxLayout>(activeRow, {0, 0, 0, 0});
    auto *activeIcon = new QLabel;
    activeIcon->setPixmap(widgets::icon(active ? QStringLiteral("check_circle") : QStringLiteral("schedule"),
                                        QColor(active ? theme::AppColors::successMark : theme::AppColors::queued), 22)
                              .pixmap(22, 22));
    activeLine->addWidget(activeIcon);
    auto *activeTexts = new QVBoxLayout;
    activeTexts->addWidget(new QLabel(activeText("adminReleaseActive")));
    activeTexts->addWidget(adminSystemNote(
        activeText(active ? "adminReleaseActiveLine" : (held ? "adminReleaseHeldLine" : "adminReleaseInactiveLine"))));
    activeLine->addLayout(activeTexts, 1);
    column->addWidget(adminFormSection(activeText("adminReleaseOptions"), {mandatoryRow, activeRow}));
    column->addStretch(1);

    _submit = adminSystemPrimaryButton(QStringLiteral("save"), activeText("adminReleaseSave"),
                                       QStringLiteral("admin_release_save"));
    auto *bar = new QWidget;
    auto *barLine = widgets::newLayout<QHBoxLayout>(bar, {16, 8, 16, 12});
    barLine->addWidget(_submit);
    auto *page =
        new AdminPage(activeText(_release ? "adminReleaseEditTitle" : "adminReleaseNewTitle"), true, list, bar, this);
    adminMountPage(this, page);

    if (_release) {
        // The stored text is shown as it is. A version with two parts, such as 1.2, therefore
        // appears unchanged and is refused at save until a third part is added.
        _version->setText(_release->version);
        _build->setText(_release->buildNumber ? QString::number(*_release->buildNumber) : QString());
        // findData gives -1 for a channel that is not in the box; the first entry is then
        // selected.
        const int channel = _channel->findData(_release->releaseChannel);
        _channel->setCurrentIndex(channel >= 0 ? channel : 0);
        _minimumVersion->setText(_release->minimumVersion.value_or(QString()));
        _minimumBuild->setText(_release->minimumBuildNumber ? QString::number(*_release->minimumBuildNumber)
                                                            : QString());
        const auto android = _release->statusForPlatform(QStringLiteral("android"));
        // Without a stored number the box stays empty, and with Android on the form cannot be
        // saved until one is entered.
        if (android && android->storeBuildNumber) {
            _androidCode->setText(QString::number(*android->storeBuildNumber));
        }
        _de->setPlainText(_release->whatsNewDe);
        _en->setPlainText(_release->whatsNewEn);
        _mandatory->setChecked(_release->isMandatory);
    } else {
        // The channel box stands at its first entry, production, so the first suggestion is made
        // for that channel.
        const ReleaseVersionParts next = suggestNextReleaseVersion(_releases, QStringLiteral("production"));
        _version->setText(next.version());
        _build->setText(QString::number(next.build));
    }
    // For a new release a change of channel overwrites version and build, typed ones included,
    // with the suggestion for that channel. A stored release keeps its numbers.
    connect(_channel, &QComboBox::currentIndexChanged, this, [this] {
        if (_release) {
            return;
        }
        const ReleaseVersionParts next = suggestNextReleaseVersion(_releases, _channel->currentData().toString());
        _version->setText(next.version());
        _build->setText(QString::number(next.build));
    });
    connect(_submit, &QPushButton::clicked, this, [this] { save(); });
    // Needed once by hand, because the switches got their values before their signal was
    // connected.
    showPlatforms();
}

// Works out the lines and the Android box from the switches alone, so it can be called after any
// change. It walks _platformLines, which holds just the platforms with a row.
void AdminReleaseNoteEditScreen::showPlatforms() {
    for (auto it = _platformLines.begin(); it != _platformLines.end(); ++it) {
        QCheckBox *toggle = _platforms.value(it.key());
        const bool on = toggle && toggle->isChecked();
        it.value()->setText(on ? activeText("adminReleasePlatformStatus")
                                     .arg(releaseStatusLabel(_statuses.value(it.key(), QStringLiteral("pending"))))
                               : activeText("adminReleasePlatformOff"));
    }
    // Hiding the box keeps its number: switching Android off and on again brings it back, and
    // checkReleaseForm ignores it while Android is off.
    QCheckBox *android = _platforms.value(QStringLiteral("android"));
    _androidBox->setVisible(android && android->isChecked());
}

// Collects the widgets' contents as they are; trimming and refusing are left to checkReleaseForm.
// For a new release the id stays as ReleaseFormInput starts it.
ReleaseFormInput AdminReleaseNoteEditScreen::input() const {
    ReleaseFormInput form;
    if (_release) {
        form.id = _release->id;
    }
    form.version = _version->text();
    form.build = _build->text();
    form.channel = _channel->currentData().toString();
    form.minimumVersion = _minimumVersion->text();
    form.minimumBuild = _minimumBuild->text();
    form.whatsNewDe = _de->toPlainText();
    form.whatsNewEn = _en->toPlainText();
    form.mandatory = _mandatory->isChecked();
    form.active = _release && _release->isActive;
    for (auto it = _platforms.begin(); it != _platforms.end(); ++it) {
        // The null test has to come first: a platform without a row has no switch to ask and
        // counts as selected.
        if (!it.value() || it.value()->isChecked()) {
            form.platforms.append(it.key());
        }
    }
    // In the platforms' order of the form, tiles first.
    std::stable_sort(form.platforms.begin(), form.platforms.end(), [](const QString &a, const QString &b) {
        const QStringList &order = AppReleasePlatformStatus::platformNames();
        return order.indexOf(a) < order.indexOf(b);
    });
    form.androidVersionCode = _androidCode->text();
    return form;
}

void AdminReleaseNoteEditScreen::save() {
    // Set from an accepted form until saveFinished reports a failure, so a second click cannot
    // send the form twice.
    if (_saving) {
        return;
    }
    // The check runs before anything is locked, so after a refusal the entries can be corrected
    // and saved again at once.
    const ReleaseFormCheck check = checkReleaseForm(input());
    if (check.refusal) {
        widgets::CustomSnackBar::showError(this, activeText(check.refusal));
        return;
    }
    // Locked before the save starts. The saveFinished handler unlocks the form, so locking
    // afterwards could undo an answer that had come already and leave the button disabled.
    _saving = true;
    _submit->setEnabled(false);
    fireAndForget(_state->save(check.input), kAdminReleaseTag, QStringLiteral("save"));
}

} // namespace quorvel::admin
