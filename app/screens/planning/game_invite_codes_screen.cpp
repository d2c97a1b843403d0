/*
 * Shows the invite codes, guest accesses and direct invitations of one game, and supplies the
 * guest_ui helpers for cards, badges and header bars. The screen keeps no list data of its own:
 * GameInviteCodesState holds it, and its changed signal makes rebuild() swap the whole body for a
 * spinner, an error page or the lists. Buttons start tasks on the state through fireAndForget, and
 * the state answers with signals for notices, errors and editor forms. An editor reports through a
 * shared flag, read after it is destroyed, before the state is told of a save. The constructor
 * connects the signals before start(), and the destructor calls close().
 */
#include "screens/planning/game_invite_codes_screen.h"

#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/planning/guest_permission_groups.h"
#include "screens/planning/invite_code_editor_screen.h"
#include "screens/planning/member_invitation_editor_screen.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/centred_row.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kGuestCodesTag = QStringLiteral("[GameInviteCode]");
const QColor kGuestErrorColour(theme::AppColors::destructive);

// Looks a display text up by its key. Some callers fill the result with arg(), so those texts must
// keep their placeholders: guestRedemptions needs two, guestCodeLine one.
QString gtx(const char *key) {
    return widgets::kitText(key);
}

// look is a style name such as "body-13", not a text key. Callers that need a single line turn
// word wrap off on the returned label themselves.
QLabel *guestLabel(const QString &text, const char *look, QWidget *parent) {
    return office::officeLabel(text, look, {}, parent);
}

// A section of the page under its bold heading; its column is given back in column.
QWidget *guestPageSection(QWidget *parent, const QString &title, QVBoxLayout **column) {
    // The layout belongs to section, so *column may be used only while section lives. The heading
    // is already its first entry, and whatever the caller adds lands below it.
    auto *section = new QWidget(parent);
    *column = new QVBoxLayout(section);
    (*column)->setContentsMargins(0, 12, 0, 0);
    (*column)->setSpacing(8);
    (*column)->addWidget(guestLabel(title, "ink-18-bold", section));
    return section;
}

// A flat text button with an icon, in navy or, for a removal, in red.
QPushButton *guestTextButton(const QString &text, QString icon, bool removes, const QString &objectName,
                             QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(icon, removes ? kGuestErrorColour : QColor(theme::AppColors::brand), 18));
    button->setCursor(Qt::PointingHandCursor);
    // Set while the button is being built, because a Qt style sheet that selects on a dynamic
    // property does not notice a later change until the widget is polished again. It follows the
    // same flag as the icon colour, so both change together.
    button->setProperty("guestTextButton", removes ? QStringLiteral("red") : QStringLiteral("navy"));
    return button;
}

// A row of small icon-and-text items.
QWidget *metaRow(const std::vector<std::pair<QString, QString>> &items, QWidget *parent) {
    // In each pair the first string is an icon name and the second the caption, for example
    // "lock_outline" with the code line. The order of the vector is the order on screen.
    auto *row = new QWidget(parent);
    auto *layout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0}, 14);
    for (const auto &[icon, text] : items) {
        auto *item = new QWidget(row);
        auto *line = widgets::newLayout<QHBoxLayout>(item, {0, 0, 0, 0}, 4);
        auto *glyph = new QLabel(item);
        glyph->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::textMuted), 14));
        line->addWidget(glyph);
        auto *caption = guestLabel(text, "body-12", item);
        caption->setWordWrap(false);
        line->addWidget(caption);
        layout->addWidget(item);
    }
    // Takes up the spare width, so the items stay packed at the left instead of spreading over the
    // card.
    layout->addStretch(1);
    return row;
}

QLabel *summaryLabel(const GuestPermissions &permissions, QWidget *parent) {
    auto *label = guestLabel(guest_permissions::permissionSummary(permissions), "slate-13", parent);
    // Code, access and invitation cards all carry this label, so the object name is not unique on
    // the page. A lookup by name has to start from one card or expect several results.
    label->setObjectName(QStringLiteral("guestPermissionSummary"));
    return label;
}

} // namespace

namespace guest_ui {

// The widget is returned without a parent, so the caller must put it into a scroll area or layout
// that takes ownership. *column is its layout and lives as long as it does.
QWidget *editorContent(const QString &objectName, QVBoxLayout **column) {
    auto *content = new QWidget;
    content->setObjectName(objectName);
    content->setMaximumWidth(720);
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(16, 16, 16, 24);
    (*column)->setSpacing(14);
    return content;
}

// Adds the menu button only when openDrawer holds a function. The lambda copies its arguments, as
// the references end with this call, and so the member is fixed when the bar is built; a missing
// one is passed on as an empty string. A page that learns its member later must wrap the opener,
// as the GameInviteCodesScreen constructor does.
widgets::AppHeaderBar *headerBar(QWidget *page, const QString &title, const QString &backName,
                                 const GuestDrawerOpener &openDrawer, const QString &organizationId,
                                 const std::optional<QString> &memberId) {
    auto *bar = page_scaffold::backHeaderBar(page, title, gtx("guestBack"), backName);
    if (openDrawer) {
        auto *menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), gtx("guestOpenMenu"),
                                                       backName + QStringLiteral("Menu"), bar);
        bar->addAction(menu);
        QObject::connect(menu, &QToolButton::clicked, page, [page, openDrawer, organizationId, memberId] {
            openDrawer(page, organizationId, memberId.value_or(QString()));
        });
    }
    return bar;
}

// Returns the frame for placing in the page and its layout through *column for filling. The frame
// owns the layout, so neither needs deleting by the caller once the frame has a parent.
QWidget *card(QWidget *parent, QVBoxLayout **column, const QString &objectName) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("officeCard", QStringLiteral("guest"));
    auto *layout = widgets::newLayout<QVBoxLayout>(frame, {16, 14, 16, 12}, 6);
    *column = layout;
    return frame;
}

// Takes over content: setWidget() makes the scroll area the owner of the centred wrapper. The
// scroll area itself has no parent yet, so the caller has to add it to a layout.
QWidget *centredScroll(QWidget *content) {
    QWidget *centred = widgets::centredPage(content, QStringLiteral("guestCentred"));
    auto *scroll = widgets::plainScrollArea();
    scroll->setWidget(centred);
    return scroll;
}

// tone is a colour word stored as a property, not a colour value. codeBadge() and
// invitationBadge() produce grey, green, gold, red and navy, so a new word there needs matching
// styling.
QWidget *badge(const QString &text, const QString &tone, QWidget *parent) {
    auto *pill = new QLabel(text, parent);
    pill->setObjectName(QStringLiteral("guestBadge"));
    pill->setProperty("guestBadgeTone", tone);
    // Maximum keeps the pill from growing past its text when the row has width to spare.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

} // namespace guest_ui

// Builds the fixed parts first, then connects the signals, paints once and starts the state.
// rebuild() uses _reload, _reloadSpinner and _body without checking them, so they must exist
// before changed can arrive. The header stays for the life of the screen; only the page inside
// _body is replaced.
GameInviteCodesScreen::GameInviteCodesScreen(GuestAccessEnvironment &env, GuestDrawerOpener openDrawer, Game game,
                                             QWidget *parent)
    : QWidget(parent), _state(new GameInviteCodesState(env, *this, std::move(game), this)),
      _openDrawer(std::move(openDrawer)) {
    setObjectName(QStringLiteral("gameInviteCodesScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    // The drawer reads the member when it opens, so it sees the one read at the start.
    GameInviteCodesState *state = _state;
    // Stays empty without an opener, which makes headerBar() leave out the menu button. The
    // wrapper ignores the member the bar passes, since the bar is built with std::nullopt and
    // could only hand over an empty string.
    GuestDrawerOpener drawer;
    if (_openDrawer) {
        drawer = [opener = _openDrawer, state](QWidget *host, const QString &organizationId, const QString &) {
            opener(host, organizationId, state->memberId().value_or(QString()));
        };
    }
    auto *bar = guest_ui::headerBar(this, gtx("guestCodesTitle"), QStringLiteral("guestCodesBack"), drawer,
                                    _state->game().organizationId, std::nullopt);
    // Shares its place in the bar with the reload button: rebuild() shows the spinner while
    // refreshing and the button otherwise, so one of the two is visible at a time.
    _reloadSpinner = new widgets::BusySpinner(Qt::white, 20, bar);
    _reloadSpinner->setAccessibleName(gtx("guestLoading"));
    _reloadSpinner->hide();
    bar->addAction(_reloadSpinner);
    _reload = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), gtx("guestReload"),
                                                QStringLiteral("guestCodesReload"), bar);
    connect(_reload, &QToolButton::clicked, this, [this] { runSilentLoad(); });
    bar->addAction(_reload);
    outer->addWidget(bar);
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("guestCodesBody"));
    _body = widgets::newLayout<QVBoxLayout>(host, {0, 0, 0, 0});
    outer->addWidget(new widgets::AppBackground(host), 1);
    // Lets the state ask at any moment whether this screen is the one on top; the answer is worked
    // out per call, not stored.
    _state->setRouteIsCurrent([this] { return routeIsCurrent(); });
    connect(_state, &GameInviteCodesState::changed, this, &GameInviteCodesScreen::rebuild);
    connect(_state, &GameInviteCodesState::notice, this, [this](PlanningNoticeKind kind, const QString &message) {
        if (kind == PlanningNoticeKind::success) {
            widgets::CustomSnackBar::showSuccess(this, message);
        } else {
            widgets::CustomSnackBar::showError(this, message);
        }
    });
    connect(_state, &GameInviteCodesState::unanswered, this,
            [this](std::exception_ptr error) { widgets::CustomSnackBar::showError(this, error); });
    // existing is empty for a new code and filled for an edit. The editor's result flag is fetched
    // before the push, because it is read only after the editor is gone.
    connect(_state, &GameInviteCodesState::codeFormReady, this,
            [this](const std::optional<GameInviteCode> &existing, const GuestPermissions &initial) {
                auto *editor = new GameInviteCodeEditorScreen(_state->env(), _openDrawer, _state->game(),
                                                              _state->memberId(), existing, initial);
                pushEditor(editor, editor->result(), [state = _state] {
                    fireAndForget(state->codeSaved(), kGuestCodesTag, QStringLiteral("saved"));
                });
            });
    // Same path as for a code, but there is nothing to edit, so the form gets only the initial
    // permissions, and a save leads to invitationSent().
    connect(_state, &GameInviteCodesState::invitationFormReady, this, [this](const GuestPermissions &initial) {
        auto *editor = new GameMemberInvitationEditorScreen(_state->env(), _openDrawer, _state->game(),
                                                            _state->memberId(), initial);
        pushEditor(editor, editor->result(), [state = _state] {
            fireAndForget(state->invitationSent(), kGuestCodesTag, QStringLiteral("sent"));
        });
    });
    // Painted before start(), so the body and the reload button already match the state when the
    // first signal comes in.
    rebuild();
    _state->start();
}

GameInviteCodesScreen::~GameInviteCodesScreen() {
    // The state is still alive here, as Qt deletes child objects only in the base class
    // destructor, after this body has run. Closing it now happens while the screen and its members
    // are still whole.
    _state->close();
}

// The page on top of the navigator may be this screen or a container around it, so both count.
// With no top page the answer is false.
bool GameInviteCodesScreen::routeIsCurrent() const {
    AppNavigator *navigator = nav::navigatorOf(const_cast<GameInviteCodesScreen *>(this));
    if (navigator) {
        return navigator->topPage() && (navigator->topPage() == this || navigator->topPage()->isAncestorOf(this));
    }
    // Without a navigator the answer is false only when the window is visible and this screen is
    // hidden in it. A window that has not been shown yet counts as current.
    return isVisible() || !window()->isVisible();
}

// Serves the header button and the button in the refresh notice. The error page's retry calls
// load() without the argument instead.
void GameInviteCodesScreen::runSilentLoad() {
    fireAndForget(_state->load(true), kGuestCodesTag, QStringLiteral("reload"));
}

// The inactive check comes first, so a switched-off code is grey whatever its count. For active
// codes with maxUses 5, a usesCount of 4 gives green and 5 gives gold; with maxUses 0 the code
// counts as exhausted from the start.
std::pair<QString, QString> GameInviteCodesScreen::codeBadge(const GameInviteCode &code) {
    if (!code.isActive) {
        return {gtx("guestBadgeInactive"), QStringLiteral("grey")};
    }
    if (code.usesCount < code.maxUses) {
        return {gtx("guestBadgeActive"), QStringLiteral("green")};
    }
    return {gtx("guestBadgeExhausted"), QStringLiteral("gold")};
}

std::pair<QString, QString> GameInviteCodesScreen::invitationBadge(const GameMemberInvitation &invitation) {
    // Expiry outranks the stored status: once isExpired() is true, the badge reads expired even if
    // the status text still says something else.
    const QString status = invitation.isExpired() ? QStringLiteral("expired") : invitation.status;
    if (status == QLatin1String("accepted")) {
        return {gtx("guestStatusAccepted"), QStringLiteral("green")};
    }
    if (status == QLatin1String("declined")) {
        return {gtx("guestStatusDeclined"), QStringLiteral("red")};
    }
    if (status == QLatin1String("revoked")) {
        return {gtx("guestStatusRevoked"), QStringLiteral("grey")};
    }
    if (status == QLatin1String("expired")) {
        return {gtx("guestStatusExpired"), QStringLiteral("gold")};
    }
    // Also reached by a status text that none of the checks above knows, so an unfamiliar value
    // shows as pending.
    return {gtx("guestStatusPending"), QStringLiteral("navy")};
}

// Upper-case MM is the month and lower-case mm the minutes, so their case matters. 5 March at
// 14:07 in 2024 becomes "05.03.2024 14:07".
QString GameInviteCodesScreen::timeText(const Timestamp &time) {
    return time.toQDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Runs on each changed signal and builds the page anew from the state instead of patching widgets.
// Nothing may therefore keep a pointer to a widget inside the old page, and anything that must
// survive has to live in the state or the header.
void GameInviteCodesScreen::rebuild() {
    const bool busy = _state->loading() || _state->refreshing();
    _reload->setEnabled(!busy);
    _reload->setVisible(!_state->refreshing());
    _reloadSpinner->setVisible(_state->refreshing());
    if (_shown) {
        // The rebuild can be set off by a click on a button in this very page, so deleting it at
        // once could destroy the sender during its own signal. Hiding it takes it out of the
        // layout right away, and deleteLater() frees it from the event loop.
        _shown->hide();
        _shown->deleteLater();
    }
    QWidget *page = nullptr;
    // Loading is checked before the error, so a retry shows the spinner even if the last error is
    // still set.
    if (_state->loading()) {
        page = new QWidget;
        auto *column = new QVBoxLayout(page);
        auto *spinner = new widgets::BusySpinner(QColor(theme::AppColors::brand), 36, page);
        spinner->setObjectName(QStringLiteral("guestCodesProgress"));
        spinner->setAccessibleName(gtx("guestLoading"));
        column->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (_state->error()) {
        page = buildErrorState(nullptr);
    } else {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("guestCodesContent"));
        auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
        // One readable column on wide windows.
        content->setMaximumWidth(880);
        // A failed refresh does not replace the lists: the notice goes on top and the entries the
        // state still holds stay usable below it.
        if (_state->refreshFailed()) {
            column->addWidget(buildRefreshNotice(content));
        }
        auto *info = new QFrame(content);
        info->setObjectName(QStringLiteral("guestCodesInfo"));
        auto *infoRow = widgets::newLayout<QHBoxLayout>(info, {14, 12, 14, 12});
        auto *infoIcon = new QLabel(info);
        infoIcon->setPixmap(widgets::iconPixmap(QStringLiteral("info_outline"), QColor(theme::AppColors::brand), 20));
        infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
        infoRow->addWidget(guestLabel(gtx("guestCodesInfo"), "inkSoft-14", info), 1);
        column->addWidget(info);
        auto *invite = widgets::AppPopup::makePrimaryButton(gtx("guestInviteMember"), std::nullopt, content);
        invite->setObjectName(QStringLiteral("guestInviteMember"));
        invite->setIcon(widgets::icon(QStringLiteral("person_outline"), Qt::white, 18));
        connect(invite, &QPushButton::clicked, this,
                [this] { fireAndForget(_state->openInvitationForm(), kGuestCodesTag, QStringLiteral("invite")); });
        column->addWidget(invite);
        if (_state->codes().empty()) {
            auto *none = guestLabel(gtx("guestNoCodes"), "body-14", content);
            none->setAlignment(Qt::AlignCenter);
            column->addWidget(none);
        }
        for (const GameInviteCode &code : _state->codes()) {
            column->addWidget(codeCard(code, content));
        }
        // The button is offered for up to three codes: with two it is there, with three it is
        // gone. Inactive and exhausted codes count too, so only removing one from the list brings
        // it back.
        if (_state->codes().size() < 3) {
            auto *add = new QPushButton(gtx("guestNewCode"), content);
            add->setObjectName(QStringLiteral("guestNewCode"));
            add->setIcon(widgets::icon(QStringLiteral("add"), QColor(theme::AppColors::brand), 18));
            add->setCursor(Qt::PointingHandCursor);
            connect(add, &QPushButton::clicked, this, [this] {
                fireAndForget(_state->openCodeForm(std::nullopt), kGuestCodesTag, QStringLiteral("new code"));
            });
            column->addWidget(add);
        }
        column->addWidget(guestAccessSection(content));
        column->addWidget(memberInvitationsSection(content));
        column->addStretch(1);
        page = guest_ui::centredScroll(content);
    }
    // Adding the page to the layout gives it its parent, which is why the branches above create it
    // without one. _shown then marks it for removal on the next rebuild.
    _body->addWidget(page);
    _shown = page;
}

QWidget *GameInviteCodesScreen::buildErrorState(QWidget *parent) {
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("guestCodesError"));
    auto *column = widgets::newLayout<QVBoxLayout>(page, {24, 24, 24, 24}, 12);
    // This stretch of 1 and the one of 2 at the end set the block above the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    column->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("error_outline"), kGuestErrorColour, 56));
    column->addWidget(icon, 0, Qt::AlignCenter);
    auto *line = guestLabel(gtx("guestLoadFailed"), "ink-17-bold", page);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    auto *detail = guestLabel(_state->error().value_or(QString()), "body", page);
    detail->setObjectName(QStringLiteral("guestCodesErrorText"));
    detail->setAlignment(Qt::AlignCenter);
    column->addWidget(detail);
    auto *retry = widgets::AppPopup::makePrimaryButton(gtx("guestRetry"), std::nullopt, page);
    retry->setObjectName(QStringLiteral("guestCodesRetry"));
    retry->setIcon(widgets::icon(QStringLiteral("refresh"), Qt::white, 18));
    // Loads without the silent flag, unlike runSilentLoad(), since there are no lists on screen to
    // keep.
    connect(retry, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->load(), kGuestCodesTag, QStringLiteral("retry")); });
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch(2);
    return page;
}

QWidget *GameInviteCodesScreen::buildRefreshNotice(QWidget *parent) {
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("guestCodesRefreshFailed"));
    auto *row = widgets::newLayout<QHBoxLayout>(bar, {14, 10, 10, 10}, 10);
    auto *icon = new QLabel(bar);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("sync_alt"), QColor(theme::AppColors::warningMark), 20));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(guestLabel(gtx("guestRefreshFailed"), "guest-refresh-failed", bar), 1);
    auto *reload = guestTextButton(gtx("guestReload"), QStringLiteral("refresh"), false,
                                   QStringLiteral("guestCodesNoticeReload"), bar);
    // Fixed when the notice is built; it follows the state only because each changed signal builds
    // a new notice.
    reload->setEnabled(!_state->loading() && !_state->refreshing());
    connect(reload, &QPushButton::clicked, this, [this] { runSilentLoad(); });
    row->addWidget(reload, 0, Qt::AlignVCenter);
    return bar;
}

QWidget *GameInviteCodesScreen::codeCard(const GameInviteCode &code, QWidget *parent) {
    QVBoxLayout *column = nullptr;
    QWidget *frame = guest_ui::card(parent, &column, QStringLiteral("guestCodeCard"));
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    auto *title = guestLabel(gtx("guestCodeLine").arg(code.code), "ink-16-bold", frame);
    title->setWordWrap(false);
    head->addWidget(title);
    auto *copy = new QToolButton(frame);
    copy->setObjectName(QStringLiteral("guestCodeCopy"));
    copy->setIcon(widgets::icon(QStringLiteral("description"), QColor(theme::AppColors::brand), 18));
    copy->setToolTip(gtx("guestCopy"));
    copy->setAccessibleName(gtx("guestCopy"));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    // Copied for the lambda, because code refers to an entry in the state's list, which may be
    // replaced before the click. The edit and delete handlers below capture the whole code by
    // value for the same reason.
    const QString text = code.code;
    connect(copy, &QToolButton::clicked, this, [this, text] { copyCode(text); });
    head->addWidget(copy);
    head->addStretch(1);
    const auto [label, colour] = codeBadge(code);
    head->addWidget(guest_ui::badge(label, colour, frame));
    column->addLayout(head);
    // The order of the two calls matters: the first arg() fills the lower placeholder with the
    // uses so far, the second the limit, so 2 of 5 uses passes 2 and then 5.
    column->addWidget(guestLabel(gtx("guestRedemptions").arg(code.usesCount).arg(code.maxUses), "body-13", frame));
    column->addWidget(summaryLabel(code.permissions, frame));
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *edit =
        guestTextButton(gtx("guestEdit"), QStringLiteral("settings"), false, QStringLiteral("guestCodeEdit"), frame);
    connect(edit, &QPushButton::clicked, this,
            [this, code] { fireAndForget(_state->openCodeForm(code), kGuestCodesTag, QStringLiteral("edit code")); });
    actions->addWidget(edit);
    auto *remove = guestTextButton(gtx("guestDelete"), QStringLiteral("delete_outline"), true,
                                   QStringLiteral("guestCodeDelete"), frame);
    connect(remove, &QPushButton::clicked, this,
            [this, code] { fireAndForget(_state->deleteCode(code), kGuestCodesTag, QStringLiteral("delete code")); });
    actions->addWidget(remove);
    column->addLayout(actions);
    return frame;
}

QWidget *GameInviteCodesScreen::guestAccessSection(QWidget *parent) {
    QVBoxLayout *column = nullptr;
    QWidget *section = guestPageSection(parent, gtx("guestActiveAccess"), &column);
    column->addWidget(guestLabel(gtx("guestActiveAccessCaption"), "body-13", section));
    // The box stands in for the cards: with an empty list the loop below adds nothing.
    if (_state->guestAccesses().empty()) {
        auto *box = new QFrame(section);
        box->setObjectName(QStringLiteral("guestNoAccessBox"));
        auto *inner = widgets::newLayout<QVBoxLayout>(box, {14, 16, 14, 16});
        auto *none = guestLabel(gtx("guestNoAccess"), "body-14", box);
        none->setAlignment(Qt::AlignCenter);
        inner->addWidget(none);
        column->addWidget(box);
    }
    for (const GameGuestAccessEntry &entry : _state->guestAccesses()) {
        column->addWidget(guestAccessCard(entry, section));
    }
    return section;
}

QWidget *GameInviteCodesScreen::guestAccessCard(const GameGuestAccessEntry &entry, QWidget *parent) {
    QVBoxLayout *column = nullptr;
    QWidget *frame = guest_ui::card(parent, &column, QStringLiteral("guestAccessCard"));
    auto *head = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(guestLabel(entry.fullName(), "ink-15-bold", frame));
    // Only parts that are not blank are collected, so the separator never stands at an edge. With
    // a member number of 1042 and no email the line is just "1042"; with neither, no label is
    // added at all.
    QStringList details;
    if (!entry.displayMemberNumber().trimmed().isEmpty()) {
        details << entry.displayMemberNumber();
    }
    if (entry.email && !entry.email->trimmed().isEmpty()) {
        details << *entry.email;
    }
    if (!details.isEmpty()) {
        names->addWidget(guestLabel(details.join(QStringLiteral(" • ")), "body-13", frame));
    }
    head->addLayout(names, 1);
    auto *remove = guestTextButton(gtx("guestRemove"), QStringLiteral("person_outline"), true,
                                   QStringLiteral("guestAccessRemove"), frame);
    // The handler keeps its own copy of the entry, so revokeAccess() gets the person shown on this
    // card even if the list has changed since.
    connect(remove, &QPushButton::clicked, this, [this, entry] {
        fireAndForget(_state->revokeAccess(entry), kGuestCodesTag, QStringLiteral("remove access"));
    });
    head->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(head);
    std::vector<std::pair<QString, QString>> meta;
    // An access from a direct invitation is labelled as such; otherwise the line names the code it
    // came from.
    if (entry.isDirectInvitation) {
        meta.emplace_back(QStringLiteral("person_outline"), gtx("guestDirectInvitation"));
    } else {
        meta.emplace_back(QStringLiteral("lock_outline"), gtx("guestCodeLine").arg(entry.code));
    }
    if (entry.joinedAt) {
        meta.emplace_back(QStringLiteral("logout"), gtx("guestSince").arg(timeText(*entry.joinedAt)));
    }
    column->addWidget(metaRow(meta, frame));
    column->addWidget(summaryLabel(entry.permissions, frame));
    return frame;
}

QWidget *GameInviteCodesScreen::memberInvitationsSection(QWidget *parent) {
    QVBoxLayout *column = nullptr;
    QWidget *section = guestPageSection(parent, gtx("guestDirectInvitations"), &column);
    if (_state->invitations().empty()) {
        column->addWidget(guestLabel(gtx("guestNoInvitations"), "body-14", section));
    }
    for (const GameMemberInvitation &invitation : _state->invitations()) {
        column->addWidget(memberInvitationCard(invitation, section));
    }
    return section;
}

// Builds one card from the stored invitation. The badge comes from invitationBadge(), while the
// remove button further down has its own condition, so a change to one does not carry over to the
// other.
QWidget *GameInviteCodesScreen::memberInvitationCard(const GameMemberInvitation &invitation, QWidget *parent) {
    QVBoxLayout *column = nullptr;
    QWidget *frame = guest_ui::card(parent, &column, QStringLiteral("guestInvitationCard"));
    auto *head = new QHBoxLayout;
    head->addWidget(guestLabel(invitation.invitedFullName(), "ink-15-bold", frame), 1);
    const auto [label, colour] = invitationBadge(invitation);
    head->addWidget(guest_ui::badge(label, colour, frame));
    column->addLayout(head);
    column->addWidget(guestLabel(invitation.invitedDisplayMemberNumber(), "body-13", frame));
    if (invitation.invitedEmail && !invitation.invitedEmail->isEmpty()) {
        column->addWidget(guestLabel(*invitation.invitedEmail, "body-13", frame));
    }
    std::vector<std::pair<QString, QString>> meta;
    meta.emplace_back(QStringLiteral("calendar_today"), gtx("guestSentAt").arg(timeText(invitation.createdAt)));
    meta.emplace_back(QStringLiteral("person_outline"), gtx("guestFrom").arg(invitation.invitedByFullName()));
    // The three dates are checked separately and not as alternatives, so an invitation that was
    // accepted and later withdrawn shows both times after the sent date.
    if (invitation.acceptedAt) {
        meta.emplace_back(QStringLiteral("check_circle_outline"),
                          gtx("guestAcceptedAt").arg(timeText(*invitation.acceptedAt)));
    }
    if (invitation.declinedAt) {
        meta.emplace_back(QStringLiteral("close"), gtx("guestDeclinedAt").arg(timeText(*invitation.declinedAt)));
    }
    if (invitation.revokedAt) {
        meta.emplace_back(QStringLiteral("lock_outline"), gtx("guestWithdrawnAt").arg(timeText(*invitation.revokedAt)));
    }
    column->addWidget(metaRow(meta, frame));
    // Trimmed first, so a message made only of spaces adds no empty label.
    const QString message = invitation.message.value_or(QString()).trimmed();
    if (!message.isEmpty()) {
        column->addWidget(guestLabel(message, "guest-message", frame));
    }
    column->addWidget(summaryLabel(invitation.permissions, frame));
    // An accepted invitation can still be withdrawn, so it keeps the button beside the pending
    // ones. A status of declined or revoked gets none unless isPending() says otherwise.
    if (invitation.isPending() || invitation.status == QLatin1String("accepted")) {
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *remove = guestTextButton(gtx("guestRemoveInvitation"), QStringLiteral("person_outline"), true,
                                       QStringLiteral("guestInvitationRemove"), frame);
        connect(remove, &QPushButton::clicked, this, [this, invitation] {
            fireAndForget(_state->withdrawInvitation(invitation), kGuestCodesTag, QStringLiteral("withdraw"));
        });
        actions->addWidget(remove);
        column->addLayout(actions);
    }
    return frame;
}

// Replaces what the clipboard held with the bare code, without the text around it on the card, and
// confirms this in a snack bar.
void GameInviteCodesScreen::copyCode(const QString &code) {
    QGuiApplication::clipboard()->setText(code);
    widgets::CustomSnackBar::showInfo(this, gtx("guestCodeCopied"));
}

// Shows an editor and calls onSaved after it has closed with *result true; closing it without
// saving leaves the flag false and nothing follows. The flag is shared because the editor, which
// also holds it, no longer exists when it is read.
void GameInviteCodesScreen::pushEditor(QWidget *editor, std::shared_ptr<bool> result, std::function<void()> onSaved) {
    // Tracks whether the editor survives the push. If it has been destroyed by then, the raw
    // pointer must not be used for the connection below.
    QPointer<QWidget> shown(editor);
    nav::push(this, editor, true);
    if (!shown) {
        return;
    }
    // Not inside the editor's destructor: after it, on the next turn.
    connect(editor, &QObject::destroyed, this, [this, result, onSaved = std::move(onSaved)] {
        // With this as context, the callback is dropped if the screen is destroyed before the next
        // turn, so onSaved does not run for a closed screen.
        QTimer::singleShot(0, this, [result, onSaved] {
            if (*result) {
                onSaved();
            }
        });
    });
}

// Hands the dialog's own task back without awaiting it here, so the caller awaits the answer. The
// code is named in the message, so the user sees which one would go.
QCoro::Task<bool> GameInviteCodesScreen::confirmCodeDeletion(GameInviteCode code) {
    widgets::ConfirmOptions options;
    options.confirmLabel = gtx("guestDelete");
    options.cancelLabel = gtx("guestCancel");
    return widgets::AppConfirmDialog::show(this, gtx("guestDeleteCodeTitle"),
                                           gtx("guestDeleteCodeMessage").arg(code.code), options);
}

// The caller supplies title, message and confirm label, so one dialog serves different kinds of
// removal; only the cancel label and the icon are fixed here.
QCoro::Task<bool> GameInviteCodesScreen::confirmRevoke(QString title, QString message, QString confirmLabel) {
    widgets::ConfirmOptions options;
    options.confirmLabel = confirmLabel;
    options.cancelLabel = gtx("guestCancel");
    options.icon = QStringLiteral("person_outline");
    return widgets::AppConfirmDialog::show(this, title, message, options);
}

} // namespace quorvel
