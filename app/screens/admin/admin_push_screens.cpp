/*
 * Builds the administrator's push pages: a menu, a searchable recipient list, a form for a push to
 * one person and a page that announces a new app version to one platform. The three pages behind
 * the menu each own an AdminPushState, start its work through fireAndForget and get the outcome
 * back as signals, so a method that starts work returns before the result is known. Fields such as
 * _loading, _sending and _sendingTo hold what is under way, and one redraw method per page turns
 * them into widgets. Change the field first and redraw afterwards. The free functions hold the
 * filtering, link checking and request building.
 */
#include "screens/admin/admin_push_screens.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/admin_system_pages.h"
#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

// Passed to fireAndForget with a short label such as "members" or "send", so the work started by
// the different pages shares one tag.
const QString kAdminPushTag = QStringLiteral("AdminPush");

// Gives "?" for a person without a name, as left(1) would leave the avatar blank. The recipient
// button of the personal push uses the same letter.
QString adminPushAvatarLetter(const QString &name) {
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

QLabel *adminPushAvatar(const QString &name) {
    auto *avatar = new QLabel(adminPushAvatarLetter(name));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setObjectName(QStringLiteral("admin_push_avatar"));
    return avatar;
}

// Only "android" is tested, so every other value gets the iOS text. Compare the raw platform value
// elsewhere, not this label, which depends on the language.
QString adminPushPlatformLabel(const QString &platform) {
    return activeText(platform == QLatin1String("android") ? "adminPlatformAndroid" : "adminPlatformIos");
}

// The version goes into the placeholder of the platform's own text. The preview and the request
// both call this, so the administrator reads the same message that is sent.
QString adminPushUpdateMessage(const QString &platform, const QString &version) {
    return activeText(platform == QLatin1String("android") ? "adminPushUpdateMessageAndroid"
                                                           : "adminPushUpdateMessageIos")
        .arg(version);
}

QWidget *adminPushBodyPage(QVBoxLayout **column) {
    return adminScrollList(column);
}

} // namespace

// Looks the server's code up in a small table and puts the matching reason into the placeholder of
// the general error sentence. A new server code needs a row here and a text key; until then, like
// an empty code, it falls through to the unknown reason.
QString adminPushRefusal(const AdminPushAnswer &answer) {
    static const std::pair<const char *, const char *> kRefusals[] = {
        {"MISSING_PERMISSION", "adminPushRefusedPermission"},
        {"INVALID_PUSH_DATA", "adminPushRefusedData"},
        {"MEMBER_NOT_FOUND", "adminPushRefusedMember"},
    };
    for (const auto &[known, key] : kRefusals) {
        if (answer.error == QLatin1String(known)) {
            return activeText("adminPushError").arg(activeText(key));
        }
    }
    return activeText("adminPushError").arg(activeText("adminPushErrorUnknown"));
}

bool adminPushLinkValid(const QString &link) {
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty()) {
        return true;
    }
    // Strict parsing rejects malformed text instead of repairing it. Validity alone is not enough:
    // "club/news" parses as a relative address but has an empty scheme, so the scheme test refuses
    // it, and the host test refuses an address that names no server.
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

// Trimming removes the joining space when one part is missing: an empty first name and "Berg" give
// "Berg", and two empty parts give an empty string, which callers replace with the unnamed text.
QString adminPushMemberName(const AdminMember &member) {
    return (member.firstName + QLatin1Char(' ') + member.lastName).trimmed();
}

QString adminPushMemberClub(const AdminMember &member) {
    return member.organizationName.isEmpty() ? QStringLiteral("-") : member.organizationName;
}

// Keeps the order of the rows. Since the fields are searched one at a time, "ber" finds Anna Berg,
// but "anna berg" does not unless a single field holds that whole text.
std::vector<AdminMember> adminPushFilterMembers(const std::vector<AdminMember> &rows, const QString &query) {
    if (query.isEmpty()) {
        return rows;
    }
    const QString needle = query.toLower();
    std::vector<AdminMember> kept;
    for (const AdminMember &row : rows) {
        for (const QString &field : {row.firstName, row.lastName, row.memberNumber, row.organizationName}) {
            if (field.toLower().contains(needle)) {
                kept.push_back(row);
                // One matching field is enough; without leaving the inner loop, a person whose
                // first name and club both match would be listed twice.
                break;
            }
        }
    }
    return kept;
}

// Trims the texts but does not check them, so an empty title or message would pass through.
// AdminPushMemberScreen::send() makes those checks and validates the link before it calls this.
Json adminDirectPushBody(const AdminMember &recipient, const QString &title, const QString &message,
                         const QString &link) {
    Json body = Json::object();
    body["type"] = "admin_direct";
    body["memberId"] = recipient.id.toStdString();
    body["organizationId"] = recipient.organizationId.toStdString();
    body["title"] = title.trimmed().toStdString();
    body["message"] = message.trimmed().toStdString();
    const QString trimmedLink = link.trimmed();
    if (!trimmedLink.isEmpty()) {
        body["data"] = Json{{"target_url", trimmedLink.toStdString()}};
    }
    return body;
}

QMap<QString, AdminPushRelease> adminPushLatestReleases(const QList<AppRelease> &releasesNewestFirst) {
    QMap<QString, AdminPushRelease> found;
    for (const AppRelease &release : releasesNewestFirst) {
        // Inactive releases and those of other channels are passed over whole, so a newer one of
        // these does not hide an older production release.
        if (!release.isActive || release.releaseChannel != QLatin1String("production")) {
            continue;
        }
        for (const AppReleasePlatformStatus &status : release.platformStatuses) {
            if (status.status != QLatin1String("available") ||
                (status.platform != QLatin1String("android") && status.platform != QLatin1String("ios"))) {
                continue;
            }
            // Keeps the entry of the newer release; inserting without this test would replace it,
            // since QMap::insert overwrites an existing key. The store address is saved beside the
            // release because it belongs to the platform's status.
            if (!found.contains(status.platform)) {
                found.insert(status.platform, AdminPushRelease{release, status.storeUrl});
            }
        }
    }
    return found;
}

// The readable message carries release.version, while the data block carries displayVersion(), so
// a change to one does not reach the other. The caller picks targetUrl, including the fallback for
// a release without a store address.
Json adminUpdatePushBody(const QString &platform, const AdminPushRelease &entry, const QString &targetUrl) {
    Json body = Json::object();
    body["type"] = "admin_broadcast";
    body["platform"] = platform.toStdString();
    body["title"] = activeText("adminPushUpdateTitle").toStdString();
    body["message"] = adminPushUpdateMessage(platform, entry.release.version).toStdString();
    body["data"] = Json{{"notification_type", "app_update"},
                        {"target_url", targetUrl.toStdString()},
                        {"version", entry.release.displayVersion().toStdString()},
                        {"release_channel", entry.release.releaseChannel.toStdString()}};
    return body;
}

// ---- menu -------------------------------------------------------------------------------------

AdminPushScreen::AdminPushScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)) {
    // The page is mounted first and filled afterwards through column, which adminPushBodyPage sets
    // to the layout inside the scroll list.
    setObjectName(QStringLiteral("admin_push_screen"));
    QVBoxLayout *column = nullptr;
    QWidget *list = adminPushBodyPage(&column);
    auto *page = new AdminPage(activeText("adminMorePush"), true, list, nullptr, this);
    adminMountPage(this, page);
    column->addWidget(adminSectionHeader(activeText("adminPushActions")));
    const auto card = [this, column](const char *title, const char *line, const QString &icon, const QString &name,
                                     std::function<QWidget *()> make) {
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(icon);
        spec.title = activeText(title);
        spec.lines = {activeText(line)};
        spec.objectName = name;
        // The factory is stored and run on each tap, so every visit opens a new screen with empty
        // fields and its own state.
        spec.onTap = [this, make = std::move(make)] { adminPushPage(this, make()); };
        column->addWidget(adminListCard(std::move(spec)));
    };
    // A local copy of the shared pointer lets each factory capture the backend itself and not
    // reach it through this screen.
    std::shared_ptr<AdminSystemBackend> shared = _backend;
    card("adminPushUpdateCard", "adminPushUpdateCardLine", QStringLiteral("system_update"),
         QStringLiteral("admin_push_update_card"), [shared] { return new AdminPushUpdateScreen(shared); });
    card("adminPushMemberCard", "adminPushMemberCardLine", QStringLiteral("person"),
         QStringLiteral("admin_push_member_card"), [shared] { return new AdminPushMemberScreen(shared); });
    column->addStretch(1);
}

// ---- recipient list -----------------------------------------------------------------------------

AdminPushMemberSelectScreen::AdminPushMemberSelectScreen(std::shared_ptr<AdminSystemBackend> backend,
                                                         std::function<void(AdminMember)> chosen, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminPushState(_backend, this)),
      _chosen(std::move(chosen)) {
    // Signals are connected before any loading is started, so no answer can be missed. The widgets
    // that showRows() touches must all exist before its first call near the end.
    setObjectName(QStringLiteral("admin_push_select_screen"));
    connect(_state, &AdminPushState::membersLoaded, this, &AdminPushMemberSelectScreen::loaded);
    // A failure also runs loaded(); without it the progress bar would stay and the search field
    // would remain hidden.
    connect(_state, &AdminPushState::membersFailed, this, [this] {
        widgets::CustomSnackBar::showError(this, activeText("adminPushMembersFailed"));
        loaded();
    });
    auto *body = new QWidget;
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(body, {16, 12, 16, 0});
    _progress = new QProgressBar;
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage, as the
    // length of the load is not known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedWidth(160);
    _progress->setAccessibleName(activeText("adminPushLoadingMembers"));
    bodyColumn->addWidget(_progress, 0, Qt::AlignHCenter);
    _content = new QWidget;
    auto *contentColumn = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0});
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("admin_push_search"));
    _search->setAccessibleName(activeText("adminPushSearchHint"));
    _search->setPlaceholderText(activeText("adminPushSearchHint"));
    _search->setMaxLength(100);
    _count = new QLabel;
    _count->setObjectName(QStringLiteral("admin_push_result_count"));
    contentColumn->addWidget(_search);
    contentColumn->addWidget(_count);
    QVBoxLayout *listColumn = nullptr;
    contentColumn->addWidget(adminScrollList(&listColumn), 1);
    _list = listColumn;
    bodyColumn->addWidget(_content, 1);
    auto *page = new AdminPage(activeText("adminPushSelectTitle"), true, body, nullptr, this);
    adminMountPage(this, page);
    // Typing filters the members already held by the state and sends no new request.
    connect(_search, &QLineEdit::textChanged, this, [this] { showRows(); });
    showRows();
    // The load starts once control is back in the event loop, after construction is complete. With
    // this as context, the timer does not fire if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] { load(); });
}

// Raises the flag and redraws before the request starts, so the progress bar replaces the list at
// once. The flag falls again in loaded(), on success and failure alike.
void AdminPushMemberSelectScreen::load() {
    _loading = true;
    showRows();
    fireAndForget(_state->loadMembers(), kAdminPushTag, QStringLiteral("members"));
}

// The search field lies inside _content, which is hidden during a load, so the rows are shown
// before the field takes the focus.
void AdminPushMemberSelectScreen::loaded() {
    _loading = false;
    showRows();
    _search->setFocus();
}

// Rebuilds the whole list from the state, the search text and _loading. During a load it still
// fills the list, even with the empty notice, but _content is hidden, so none of that is seen.
void AdminPushMemberSelectScreen::showRows() {
    _progress->setVisible(_loading);
    _content->setVisible(!_loading);
    widgets::clearLayoutNow(_list);
    const std::vector<AdminMember> rows = adminPushFilterMembers(_state->members(), _search->text());
    // Only exactly one hit takes the singular text; zero hits use the plural text with 0.
    _count->setText(rows.size() == 1 ? activeText("adminPushResultsOne")
                                     : activeText("adminPushResults").arg(rows.size()));
    if (rows.empty()) {
        _list->addWidget(adminEmptyState(QStringLiteral("person_search"), activeText("adminPushNoMembers")));
    }
    for (const AdminMember &row : rows) {
        AdminListCardSpec spec;
        const QString name = adminPushMemberName(row);
        spec.leading = adminPushAvatar(name);
        spec.title = name.isEmpty() ? activeText("adminPushUnnamed") : name;
        const QString &number = row.memberNumber;
        if (!number.isEmpty()) {
            spec.lines.append(QLatin1Char('#') + number);
        }
        spec.lines.append(adminPushMemberClub(row));
        spec.objectName = QStringLiteral("admin_push_member_") + row.id;
        // The row is captured by value because the filtered vector ends with this method, long
        // before a tap. The choice is handed over before the page is asked to close.
        spec.onTap = [this, row] {
            if (_chosen) {
                _chosen(row);
            }
            adminClosePage(this);
        };
        _list->addWidget(adminListCard(std::move(spec)));
    }
    _list->addStretch(1);
}

// ---- personal push ------------------------------------------------------------------------------

AdminPushMemberScreen::AdminPushMemberScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminPushState(_backend, this)) {
    // The recipient, title and message decide whether sending is possible, so changes to each of
    // them lead to refresh(). The closing call sets the first look of the recipient and send
    // buttons.
    setObjectName(QStringLiteral("admin_push_member_screen"));
    connect(_state, &AdminPushState::sent, this, &AdminPushMemberScreen::sent);
    connect(_state, &AdminPushState::refused, this, &AdminPushMemberScreen::refused);
    QVBoxLayout *column = nullptr;
    QWidget *list = adminPushBodyPage(&column);
    auto *page = new AdminPage(activeText("adminPushMemberCard"), true, list, nullptr, this);
    adminMountPage(this, page);

    _recipientBox = new QPushButton;
    _recipientBox->setObjectName(QStringLiteral("admin_push_recipient"));
    _recipientBox->setMinimumHeight(52);
    _title = adminSystemLineField(QStringLiteral("admin_push_title"), activeText("adminPushTitleLabel"),
                                  activeText("adminPushTitleHint"), 200);
    _message = adminSystemTextArea(QStringLiteral("admin_push_message"), activeText("adminPushMessageLabel"),
                                   activeText("adminPushMessageHint"), 4);
    _link = adminSystemLineField(QStringLiteral("admin_push_link"), activeText("adminPushLinkLabel"),
                                 QStringLiteral("https://..."), 200);
    _link->addAction(widgets::icon(QStringLiteral("link"), QColor(theme::AppColors::textInkMuted), 18),
                     QLineEdit::LeadingPosition);
    _send = adminSystemPrimaryButton(QStringLiteral("send"), activeText("adminPushSend"),
                                     QStringLiteral("admin_push_send"));
    column->addWidget(adminSystemLabelled(activeText("adminPushRecipient"), _recipientBox));
    column->addWidget(adminSystemLabelled(activeText("adminPushTitleLabel"), _title));
    column->addWidget(adminSystemLabelled(activeText("adminPushMessageLabel"), _message));
    column->addWidget(adminSystemLabelled(activeText("adminPushLinkLabel"), _link));
    column->addWidget(_send);
    column->addStretch(1);

    connect(_recipientBox, &QPushButton::clicked, this, [this] {
        // The callback is kept by another page, so it holds a QPointer, which turns null when this
        // form is destroyed. A choice made after that is dropped.
        QPointer<AdminPushMemberScreen> self(this);
        adminPushPage(this, new AdminPushMemberSelectScreen(_backend, [self](AdminMember row) {
                          if (self) {
                              self->setRecipient(std::move(row));
                          }
                      }));
    });
    // The link field has no such connection because its content does not affect the send button;
    // send() checks it on the click.
    connect(_title, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_message, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(_send, &QPushButton::clicked, this, [this] { send(); });
    refresh();
}

// May be called while a push is under way: it changes only the next recipient, as _sendingTo keeps
// its own copy of the current one.
void AdminPushMemberScreen::setRecipient(AdminMember member) {
    _recipient = std::move(member);
    refresh();
}

// Derives the recipient button and the send button from _recipient, _sendingTo and the two texts.
// Call it after any change to these. The accessible name is built from the button's text, so it
// has to be set after that text.
void AdminPushMemberScreen::refresh() {
    if (_recipient) {
        const QString name = adminPushMemberName(*_recipient);
        _recipientBox->setIcon(widgets::icon(QStringLiteral("swap_horiz"), QColor(theme::AppColors::brand), 20));
        _recipientBox->setText(adminPushAvatarLetter(name) + QStringLiteral("  ") +
                               (name.isEmpty() ? activeText("adminPushUnnamed") : name) + QStringLiteral(" · ") +
                               adminPushMemberClub(*_recipient));
    } else {
        _recipientBox->setIcon(widgets::icon(QStringLiteral("person_search"), QColor(theme::AppColors::brand), 20));
        _recipientBox->setText(activeText("adminPushSelectMember"));
    }
    _recipientBox->setAccessibleName(activeText("adminPushRecipient") + QStringLiteral(": ") + _recipientBox->text());
    // Texts of spaces alone count as empty, in line with the trimming in the request. A push under
    // way also blocks the button, which prevents a second click from sending again.
    const bool ready = _recipient && !_title->text().trimmed().isEmpty() &&
                       !_message->toPlainText().trimmed().isEmpty() && !_sendingTo;
    _send->setEnabled(ready);
    _send->setText(activeText(_sendingTo ? "adminPushSending" : "adminPushSend"));
}

// Repeats the button's conditions because the method is public and can be called without a click.
// Each failed check shows its own message and leaves the form as it is; a call during a running
// push returns silently.
void AdminPushMemberScreen::send() {
    if (!_recipient) {
        widgets::CustomSnackBar::showError(this, activeText("adminPushPickMember"));
        return;
    }
    if (_title->text().trimmed().isEmpty() || _message->toPlainText().trimmed().isEmpty()) {
        widgets::CustomSnackBar::showError(this, activeText("adminPushFillIn"));
        return;
    }
    if (!adminPushLinkValid(_link->text())) {
        widgets::CustomSnackBar::showError(this, activeText("adminPushLinkInvalid"));
        return;
    }
    if (_sendingTo) {
        return;
    }
    // This copy marks the push as running and fixes its recipient. It is set before refresh() so
    // that the button is locked before the request starts, and sent() or refused() must reset it
    // to allow another push.
    _sendingTo = *_recipient;
    refresh();
    fireAndForget(
        _state->send(adminDirectPushBody(*_sendingTo, _title->text(), _message->toPlainText(), _link->text())),
        kAdminPushTag, QStringLiteral("send"));
}

// The name comes from _sendingTo, not _recipient: if Anna's push is running and Ben is picked
// meanwhile, the success message still names Anna. The chosen recipient stays for a further push;
// only the texts are emptied.
void AdminPushMemberScreen::sent() {
    const QString name = _sendingTo ? adminPushMemberName(*_sendingTo) : QString();
    widgets::CustomSnackBar::showSuccess(this, activeText("adminPushSent").arg(name));
    _title->clear();
    _message->clear();
    _link->clear();
    // Clearing the fields above already triggers refresh() through their signals, with the push
    // still marked as running. The reset therefore needs the explicit refresh() after it to
    // restore the button's normal text.
    _sendingTo.reset();
    refresh();
}

// Keeps the title, message and link so that the administrator can correct them or try again, and
// releases the send button.
void AdminPushMemberScreen::refused(const QString &text) {
    widgets::CustomSnackBar::showError(this, text);
    _sendingTo.reset();
    refresh();
}

// ---- update notice ------------------------------------------------------------------------------

AdminPushUpdateScreen::AdminPushUpdateScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminPushState(_backend, this)) {
    // Builds the page in its loading state and starts the first load from the event loop. The
    // reload button calls the same load(), and both platform buttons share one send() that differs
    // only in the platform key.
    setObjectName(QStringLiteral("admin_push_update_screen"));
    connect(_state, &AdminPushState::releasesLoaded, this, &AdminPushUpdateScreen::loaded);
    connect(_state, &AdminPushState::sent, this, &AdminPushUpdateScreen::sent);
    connect(_state, &AdminPushState::refused, this, &AdminPushUpdateScreen::refused);
    QVBoxLayout *column = nullptr;
    QWidget *list = adminPushBodyPage(&column);
    auto *page = new AdminPage(activeText("adminPushUpdateCard"), true, list, nullptr, this);
    adminMountPage(this, page);

    auto *info = adminSystemNote(activeText("adminPushUpdateInfo"));
    column->addWidget(adminCard(info, 12));
    _version = new QLineEdit;
    _version->setObjectName(QStringLiteral("admin_push_update_version"));
    _version->setReadOnly(true);
    _version->setAccessibleName(activeText("adminPushUpdateLatest"));
    column->addWidget(adminSystemLabelled(activeText("adminPushUpdateLatest"), _version));
    _reload = new QPushButton(widgets::icon(QStringLiteral("sync"), QColor(theme::AppColors::brand), 20),
                              activeText("adminPushUpdateReload"));
    _reload->setObjectName(QStringLiteral("admin_push_update_reload"));
    column->addWidget(_reload);
    auto *previews = new QWidget;
    _previews = widgets::newLayout<QVBoxLayout>(previews, {0, 0, 0, 0});
    column->addWidget(previews);
    column->addWidget(new QLabel(activeText("adminPushUpdateSendTo")));
    auto *buttons = new QHBoxLayout;
    _android = adminSystemPrimaryButton(QStringLiteral("android"), activeText("adminPlatformAndroid"),
                                        QStringLiteral("admin_push_update_android"));
    _ios = adminSystemPrimaryButton(QStringLiteral("phone_iphone"), activeText("adminPlatformIos"),
                                    QStringLiteral("admin_push_update_ios"));
    buttons->addWidget(_android);
    buttons->addWidget(_ios);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(_reload, &QPushButton::clicked, this, [this] { load(); });
    connect(_android, &QPushButton::clicked, this, [this] { send(QStringLiteral("android")); });
    connect(_ios, &QPushButton::clicked, this, [this] { send(QStringLiteral("ios")); });
    refresh();
    QTimer::singleShot(0, this, [this] { load(); });
}

// Any key other than "android" returns the iOS button, so the result is never tied to whether a
// release was found.
QPushButton *AdminPushUpdateScreen::sendButton(const QString &platform) const {
    return platform == QLatin1String("android") ? _android : _ios;
}

// Sets _loading before refresh(), which then disables the reload button and switches the version
// field's placeholder to the loading text.
void AdminPushUpdateScreen::load() {
    _loading = true;
    refresh();
    fireAndForget(_state->loadReleases(), kAdminPushTag, QStringLiteral("releases"));
}

void AdminPushUpdateScreen::loaded() {
    const QMap<QString, AdminPushRelease> &releases = _state->releases();
    // One field shows one version, so android is preferred and ios is used only when android has
    // no release. With android at 5.1 and ios at 5.0 it shows 5.1; the previews show each
    // platform's own version.
    const auto pick = releases.contains(QStringLiteral("android")) ? releases.find(QStringLiteral("android"))
                                                                   : releases.find(QStringLiteral("ios"));
    // With neither platform present the text is empty, which lets the placeholder chosen in
    // refresh() appear.
    _version->setText(pick != releases.end() ? pick->release.version : QString());
    _loading = false;
    refresh();
}

// Redraws everything that depends on _loading, _sending and the found releases. The previews are
// removed and built again, so repeated calls do not pile up cards, and a platform without a
// release gets none.
void AdminPushUpdateScreen::refresh() {
    const QMap<QString, AdminPushRelease> &releases = _state->releases();
    _version->setPlaceholderText(activeText(_loading ? "adminPushUpdateLoading" : "adminPushUpdateNone"));
    _reload->setEnabled(!_loading);
    widgets::clearLayoutNow(_previews);
    for (const QString &platform : {QStringLiteral("android"), QStringLiteral("ios")}) {
        const auto entry = releases.find(platform);
        if (entry == releases.end()) {
            continue;
        }
        auto *card = new QWidget;
        auto *lines = widgets::newLayout<QVBoxLayout>(card, {0, 0, 0, 0});
        auto *head = new QLabel(activeText("adminPushUpdatePreview") + adminPushPlatformLabel(platform));
        head->setObjectName(QStringLiteral("admin_push_update_head"));
        lines->addWidget(head);
        lines->addWidget(new QLabel(activeText("adminPushUpdateTitle")));
        auto *message = new QLabel(adminPushUpdateMessage(platform, entry->release.version));
        message->setWordWrap(true);
        lines->addWidget(message);
        lines->addWidget(adminSystemNote(QStringLiteral("URL: ") + entry->storeUrl));
        _previews->addWidget(adminCard(card, 12));
    }
    for (const QString &platform : {QStringLiteral("android"), QStringLiteral("ios")}) {
        QPushButton *button = sendButton(platform);
        // A notice under way to one platform locks both buttons, because _sending can hold just
        // one. Only the button of that platform changes its text: with _sending at "ios", android
        // is disabled but keeps its label.
        button->setEnabled(releases.contains(platform) && _sending.isEmpty());
        button->setText(_sending == platform ? activeText("adminPushSending") : adminPushPlatformLabel(platform));
    }
}

// Looks the release up again, as the method can be called without the button. A missing release is
// reported before the check for a running notice, which returns without a message.
void AdminPushUpdateScreen::send(const QString &platform) {
    const auto entry = _state->releases().find(platform);
    if (entry == _state->releases().end()) {
        widgets::CustomSnackBar::showError(this, activeText("adminPushUpdateMissing").arg(platform));
        return;
    }
    if (!_sending.isEmpty()) {
        return;
    }
    // Works on a copy, so the address and the request are built from one release whatever happens
    // to the state's map during refresh().
    const AdminPushRelease release = *entry;
    // The release's own store address goes first; if it is blank, the backend's listing for the
    // platform becomes the target.
    const QString target =
        release.storeUrl.trimmed().isEmpty() ? _backend->storeListing(platform) : release.storeUrl.trimmed();
    _sending = platform;
    refresh();
    fireAndForget(_state->send(adminUpdatePushBody(platform, release, target)), kAdminPushTag,
                  QStringLiteral("update ") + platform);
}

// The platform is read from _sending for the message, so it must be cleared only afterwards.
// Clearing it unlocks the buttons again for each platform that has a release.
void AdminPushUpdateScreen::sent(const AdminPushAnswer &answer) {
    widgets::CustomSnackBar::showSuccess(
        this, activeText("adminPushUpdateSent").arg(adminPushPlatformLabel(_sending)).arg(answer.recipients));
    _sending.clear();
    refresh();
}

// The found releases stay, so after refresh() the same notice can be sent again without a reload.
void AdminPushUpdateScreen::refused(const QString &text) {
    widgets::CustomSnackBar::showError(this, text);
    _sending.clear();
    refresh();
}

} // namespace quorvel::admin
