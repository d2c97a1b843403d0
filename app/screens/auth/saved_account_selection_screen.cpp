/*
 * Shows saved accounts as cards and turns taps on them into calls of the owner's callbacks. The
 * setters only store their value and call rebuild(), which empties the list layout and fills it
 * again from the stored fields, so no card is ever patched in place. Logos, validation results and
 * the busy key are matched to accounts through SavedAccountValidationService::accountKey. While a
 * busy key is set, blocksInput() turns away the way back, the bottom action, card taps and the
 * forget entry; the handlers ask it at the moment of the tap, not only when the widgets are built.
 */
#include "screens/auth/saved_account_selection_screen.h"

#include "models/member.h"
#include "screens/auth/login_rules.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/layout_clearing.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/organization_logo_image.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor kBrand(theme::AppColors::brand);

// A card that reports a tap over its whole area.
class AccountCard : public QFrame {
public:
    // Set by buildCard only on cards that are neither current nor busy; on the others it stays
    // empty and must not be called.
    std::function<void()> onTap;
    // A child of the card that is in no layout, so the card has to place it itself. Null means
    // that nothing covers the card.
    QWidget *cover = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override {
        // No layout moves the cover, so it is stretched over the card at every resize. Raising it
        // puts it above the row's labels and icons.
        if (cover) {
            cover->setGeometry(rect());
            cover->raise();
        }
    }
};

// The initials (or, for a private account, a person) in the avatar's circle.
class InitialsAvatar : public QWidget {
public:
    // The flags and the initials are taken once, here. A changed account shows up only because
    // rebuild() creates new avatars.
    InitialsAvatar(const SavedAccount &account, bool current)
        : _current(current), _private(account.isPrivateAccount()), _initials(accountInitials(account.memberName)) {
        setObjectName(QStringLiteral("savedAccountInitials"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on the line it draws, so the 3 wide pen reaches 1.5 beyond the ellipse.
        // The inset of 2 keeps that inside the widget.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(_current ? kBrand : QColor(theme::AppColors::border), _current ? 3 : 1.2));
        painter.setBrush(_current ? kBrand : QColor(theme::AppColors::surfaceMuted));
        painter.drawEllipse(box);
        // The ink is the opposite of the fill: white on the brand colour of the current account,
        // brand on the muted surface of the others.
        const QColor ink = _current ? Qt::white : kBrand;
        if (_private) {
            // In a square of 56 the box measures 52, and 14 off each side leaves 24 for the icon.
            widgets::paintIcon(painter, QStringLiteral("person_outline"), box.adjusted(14, 14, -14, -14), ink);
            return;
        }
        QFont font = painter.font();
        font.setBold(true);
        // A single letter has room for 24 pixels; longer initials get 19 to stay within the
        // circle.
        font.setPixelSize(_initials.size() == 1 ? 24 : 19);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignCenter, _initials);
    }

private:
    bool _current;
    bool _private;
    QString _initials;
};

// The 56 round avatar: the organisation's logo inside a white circle with the card's frame, the
// initials until the logo is there (and whenever there is none).
class AccountAvatar : public QWidget {
public:
    AccountAvatar(const SavedAccount &account, bool current, OrganizationBrandingCache *branding,
                  const std::optional<QString> &logoReference, QWidget *parent)
        : QWidget(parent), _current(current) {
        setObjectName(QStringLiteral("savedAccountAvatar"));
        // Has to come before the logo image is created, because size() is read for it in the next
        // statement.
        setFixedSize(56, 56);
        // 9 keeps a logo's corners inside the circle.
        _logo = new widgets::OrganizationLogoImage(branding, size(), 9, new InitialsAvatar(account, current), this);
        // A missing or blank UUID falls back to organizationId: a UUID of two spaces trims to
        // empty, so the logo is then looked up by the organisation's id.
        const QString uuid = account.organizationUuid.value_or(QString()).trimmed();
        _logo->setSource(uuid.isEmpty() ? account.organizationId : uuid, logoReference);
    }

protected:
    // Inset and pen widths match InitialsAvatar, so the frame looks alike with a logo and with
    // initials. A parent paints before its children, which puts the logo on top of the white disc.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_current ? kBrand : QColor(theme::AppColors::border), _current ? 3 : 1.2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }

private:
    bool _current;
    widgets::OrganizationLogoImage *_logo = nullptr;
};

// The label has no parent yet; the layout it is added to gives it one. The Maximum policy keeps
// the badge from growing wider than its text.
QLabel *badge(const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("savedAccountBadge"));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

QLabel *sectionLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("savedAccountSection"));
    return label;
}

} // namespace

// buildCard takes an empty result to mean that no status label is added, and it passes the same
// text on to makePressable.
QString SavedAccountSelectionScreen::statusText(SavedAccountValidationStatus status) {
    switch (status) {
    case SavedAccountValidationStatus::checking:
        return widgets::kitText("savedAccountStatusChecking");
    case SavedAccountValidationStatus::needsRelogin:
        return widgets::kitText("savedAccountStatusRelogin");
    case SavedAccountValidationStatus::deletedOrUnavailable:
        return widgets::kitText("savedAccountStatusDeleted");
    case SavedAccountValidationStatus::networkUnknown:
        return widgets::kitText("savedAccountStatusNetwork");
    default:
        return {};
    }
}

// buildCard groups the statuses in the same way for its accountFrame property but does not call
// this method, so a change of grouping has to be made in both places. A status of checking has a
// text but no colour of its own.
std::optional<QColor> SavedAccountSelectionScreen::statusFrameColor(SavedAccountValidationStatus status) {
    switch (status) {
    case SavedAccountValidationStatus::needsRelogin:
    case SavedAccountValidationStatus::deletedOrUnavailable:
        return QColor(theme::AppColors::attentionBorder);
    case SavedAccountValidationStatus::networkUnknown:
        return QColor(theme::AppColors::statusUnknown);
    default:
        return std::nullopt;
    }
}

// The branding pointer is kept but not owned, and each rebuild hands it to new avatars, so it must
// stay valid as long as the screen does.
SavedAccountSelectionScreen::SavedAccountSelectionScreen(SavedAccountSelectionMode mode, Actions actions,
                                                         OrganizationBrandingCache *branding, QWidget *parent)
    : QWidget(parent), _mode(mode), _actions(std::move(actions)), _branding(branding) {
    setObjectName(QStringLiteral("savedAccountSelectionScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    outer->addWidget(page_scaffold::backHeaderBar(
        this,
        mode == SavedAccountSelectionMode::loginPicker ? widgets::kitText("savedAccountsTitle")
                                                       : widgets::kitText("switchAccountTitle"),
        widgets::kitText("standinBack"), QStringLiteral("savedAccountsBack"), [this] {
            // rebuild() does not touch the header's button, so the block is tested on each press.
            if (!blocksInput()) {
                nav::popTop(this);
            }
        }));

    auto *page = new QWidget;
    auto *pageColumn = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0});
    auto *scroll = widgets::plainScrollArea(page);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("savedAccountsList"));
    auto *centre = widgets::newLayout<QHBoxLayout>(_content, {16, 16, 16, 16});
    centre->addStretch(1);
    auto *listHost = new QWidget(_content);
    listHost->setMaximumWidth(640);
    listHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    _list = widgets::newLayout<QVBoxLayout>(listHost, {0, 0, 0, 0}, 10);
    // The host takes nearly all the width until it reaches its limit of 640, and the two stretches
    // share the rest. With 1000 available, 968 remain inside the margins, the host gets 640 and
    // about 164 stay free on either side.
    centre->addWidget(listHost, 100);
    centre->addStretch(1);
    scroll->setWidget(_content);
    pageColumn->addWidget(scroll, 1);

    const bool login = mode == SavedAccountSelectionMode::loginPicker;
    _bottom = widgets::primaryButton(
        login ? widgets::kitText("savedAccountsBackToLogin") : widgets::kitText("savedAccountsSignOut"),
        login ? kBrand : QColor(theme::AppColors::dangerStrong), QStringLiteral("savedAccountsBottom"), page);
    _bottom->setIcon(widgets::icon(login ? QStringLiteral("arrow_back") : QStringLiteral("logout"), Qt::white, 18));
    // Created without a parent because it is nested: addLayout below makes it part of the page's
    // column.
    auto *bottomRow = widgets::newLayout<QHBoxLayout>(nullptr, {16, 8, 16, 16});
    bottomRow->addStretch(1);
    _bottom->setMaximumWidth(640);
    _bottom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bottomRow->addWidget(_bottom, 100);
    bottomRow->addStretch(1);
    pageColumn->addLayout(bottomRow);
    connect(_bottom, &QPushButton::clicked, this, [this] {
        // onBottomAction may be unset, and calling an empty std::function throws, hence the second
        // test.
        if (!blocksInput() && _actions.onBottomAction) {
            _actions.onBottomAction();
        }
    });
    outer->addWidget(new widgets::AppBackground(page), 1);
    // Has to come last, as it uses _list and _bottom. With nothing set yet, it shows the text for
    // an empty list.
    rebuild();
}

// While loading, rebuild() shows the spinner alone. Accounts set in the meantime are kept and
// appear with the rebuild that setLoading(false) causes.
void SavedAccountSelectionScreen::setLoading(bool loading) {
    _loading = loading;
    rebuild();
}
// Nothing compares this account with the list from setAccounts: one that is in both gets two
// cards, so the owner has to leave it out of the list.
void SavedAccountSelectionScreen::setCurrentAccount(std::optional<SavedAccount> account) {
    _current = std::move(account);
    rebuild();
}
void SavedAccountSelectionScreen::setAccounts(std::vector<SavedAccount> accounts) {
    _accounts = std::move(accounts);
    rebuild();
}
void SavedAccountSelectionScreen::setOrganizationLogos(std::map<QString, QString> logos) {
    _logos = std::move(logos);
    rebuild();
}
// An account without an entry counts as unknown and gets no status line.
void SavedAccountSelectionScreen::setValidationResults(std::map<QString, SavedAccountValidationResult> results) {
    _results = std::move(results);
    rebuild();
}
// Input is blocked by the mere presence of a key, even if it matches no card. Only std::nullopt
// lifts the block.
void SavedAccountSelectionScreen::setBusyAccountKey(std::optional<QString> key) {
    _busyKey = std::move(key);
    rebuild();
}

void SavedAccountSelectionScreen::rebuild() {
    // A rebuild can start inside a card's own tap, when the owner sets the busy key from its
    // callback. The old cards must outlive that call, because the running handler belongs to one
    // of them.
    widgets::clearLayoutLater(_list);
    // Done before the early returns, so that the button is also right in the loading and empty
    // views.
    _bottom->setEnabled(!blocksInput());
    if (_loading) {
        auto *spinner = new widgets::BusySpinner(kBrand, 36);
        spinner->setObjectName(QStringLiteral("savedAccountsLoading"));
        _list->addStretch(1);
        _list->addWidget(spinner, 0, Qt::AlignCenter);
        _list->addStretch(1);
        return;
    }
    if (!_current && _accounts.empty()) {
        auto *empty = widgets::roleLabel(widgets::kitText("savedAccountsEmpty"), "savedAccountsEmpty",
                                         QStringLiteral("savedAccountsEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        _list->addStretch(1);
        _list->addWidget(empty);
        _list->addStretch(1);
        return;
    }
    if (_current) {
        _list->addWidget(sectionLabel(widgets::kitText("savedAccountsCurrentSection")));
        _list->addWidget(buildCard(*_current, true));
    }
    // This heading is also added when only a current account exists and no card follows it.
    _list->addWidget(sectionLabel(_mode == SavedAccountSelectionMode::switchAccount
                                      ? widgets::kitText("savedAccountsSavedSection")
                                      : widgets::kitText("savedAccountsLoginWithSection")));
    for (const SavedAccount &account : _accounts) {
        _list->addWidget(buildCard(account, false));
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    _list->addStretch(1);
}

// Builds one card from the account and the state stored for its key. The card is returned without
// a parent and gets one when rebuild() adds it to the list. A current card cannot be tapped and
// has no menu; a busy one has neither as well and is covered by a text.
QWidget *SavedAccountSelectionScreen::buildCard(const SavedAccount &account, bool current) {
    const QString key = SavedAccountValidationService::accountKey(account);
    const auto found = _results.find(key);
    const SavedAccountValidationStatus status =
        found == _results.end() ? SavedAccountValidationStatus::unknown : found->second.status;
    const bool busy = _busyKey && *_busyKey == key;
    auto *card = new AccountCard;
    card->setObjectName(current ? QStringLiteral("savedAccountCurrentCard") : QStringLiteral("savedAccountCard"));
    card->setProperty("accountKey", key);
    // The frame's colour says the account's state (statusFrameColor); the sheet draws each.
    QString frame = QStringLiteral("plain");
    // A problem outranks being current: a current account that needs a new login gets the warning
    // frame, not the current one. Its avatar still has the brand ring, which depends on the
    // current flag alone.
    if (status == SavedAccountValidationStatus::needsRelogin ||
        status == SavedAccountValidationStatus::deletedOrUnavailable) {
        frame = QStringLiteral("warning");
    } else if (status == SavedAccountValidationStatus::networkUnknown) {
        frame = QStringLiteral("unknown");
    } else if (current) {
        frame = QStringLiteral("current");
    }
    // Set before the card is first shown, so a style sheet that selects on the property matches at
    // once. A later change would need the style to be applied again.
    card->setProperty("accountFrame", frame);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 12, 10, 12}, 14);
    // No entry is passed on as std::nullopt, which keeps it distinct from a reference that is an
    // empty string.
    const auto logo = _logos.find(key);
    row->addWidget(new AccountAvatar(account, current, _branding,
                                     logo == _logos.end() ? std::nullopt : std::optional<QString>(logo->second), card),
                   0, Qt::AlignTop);
    auto *info = new QVBoxLayout;
    info->setSpacing(3);
    // Trimming only decides whether there is a name; a name that has one is shown as stored,
    // spaces included.
    const QString name =
        account.memberName.trimmed().isEmpty() ? widgets::kitText("savedAccountsPrivate") : account.memberName;
    info->addWidget(widgets::roleLabel(name, "savedAccountName", QStringLiteral("savedAccountName")));
    const bool privateAccount = account.isPrivateAccount();
    info->addWidget(
        widgets::roleLabel(privateAccount ? widgets::kitText("savedAccountsPrivate") : account.organizationName,
                           "savedAccountOrganization", QStringLiteral("savedAccountOrganization")));
    if (privateAccount) {
        info->addWidget(badge(widgets::kitText("savedAccountsPersonalBadge")), 0, Qt::AlignLeft);
    }
    if (!account.memberNumber.value_or(QString()).isEmpty()) {
        info->addWidget(widgets::roleLabel(
            widgets::kitText("savedAccountsMemberNumber").arg(Member::formatMemberNumber(account.memberNumber)),
            "savedAccountNumber", QStringLiteral("savedAccountNumber")));
    }
    if (current) {
        info->addWidget(badge(widgets::kitText("savedAccountsActiveBadge")), 0, Qt::AlignLeft);
    }
    const QString line = statusText(status);
    if (!line.isEmpty()) {
        // The tone divides the statuses more finely than the frame in one place: a needed login
        // and a deleted account share the warning frame but have different tones. Checking and an
        // unknown network both stay plain.
        QString tone = QStringLiteral("plain");
        if (status == SavedAccountValidationStatus::needsRelogin) {
            tone = QStringLiteral("relogin");
        } else if (status == SavedAccountValidationStatus::deletedOrUnavailable) {
            tone = QStringLiteral("gone");
        }
        auto *statusLabel = widgets::roleLabel(line, "savedAccountStatus", QStringLiteral("savedAccountStatus"));
        statusLabel->setProperty("accountStatus", tone);
        info->addWidget(statusLabel);
    }
    row->addLayout(info, 1);
    if (!current && !busy) {
        // Without a delete handler there is nothing to put in a menu, so the card shows a chevron
        // instead.
        if (_actions.onDeleteAccount) {
            auto *menuButton = new QToolButton(card);
            menuButton->setObjectName(QStringLiteral("savedAccountMenu"));
            menuButton->setAccessibleName(widgets::kitText("kitOptions"));
            menuButton->setIcon(widgets::icon(QStringLiteral("more_vert"), QColor(theme::AppColors::textBody), 20));
            menuButton->setAutoRaise(true);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            auto *menu = new QMenu(menuButton);
            QAction *forget =
                menu->addAction(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::dangerStrong), 18),
                                widgets::kitText("savedAccountsForget"));
            forget->setObjectName(QStringLiteral("savedAccountForget"));
            menuButton->setMenu(menu);
            // This card is not the busy one, but another may be, and that blocks the whole screen.
            menuButton->setEnabled(!blocksInput());
            // The handler outlives this call, while the reference may point into _accounts, which
            // setAccounts replaces. So it keeps an account of its own.
            const SavedAccount copy = account;
            connect(forget, &QAction::triggered, this, [this, copy] {
                // Tested again because the menu may already be open when a busy key arrives.
                if (!blocksInput() && _actions.onDeleteAccount) {
                    fireAndForget(_actions.onDeleteAccount(copy), QStringLiteral("SavedAccounts"),
                                  QStringLiteral("forget"));
                }
            });
            row->addWidget(menuButton, 0, Qt::AlignVCenter);
        } else {
            auto *icon = new QLabel(card);
            icon->setPixmap(widgets::iconPixmap(QStringLiteral("chevron_right"), kBrand, 20));
            row->addWidget(icon, 0, Qt::AlignVCenter);
        }
        const SavedAccount copy = account;
        card->setCursor(Qt::PointingHandCursor);
        card->onTap = [this, copy] {
            if (!blocksInput() && _actions.onAccountSelected) {
                fireAndForget(_actions.onAccountSelected(copy), QStringLiteral("SavedAccounts"),
                              QStringLiteral("select"));
            }
        };
        // onTap is assigned above, before this call, since the handler passed here invokes it
        // without testing for an empty function.
        widgets::makePressable(
            card,
            name + QStringLiteral(", ") +
                (privateAccount ? widgets::kitText("savedAccountsPrivate") : account.organizationName),
            [card] { card->onTap(); }, line);
    }
    if (busy) {
        // Parented to the card but left out of its row, so it lies over the content instead of
        // beside it.
        auto *cover = new QLabel(widgets::kitText("savedAccountsSwitching"), card);
        cover->setObjectName(QStringLiteral("savedAccountBusy"));
        cover->setAlignment(Qt::AlignCenter);
        // Assigned before the card gets its size from the list, so the resize that follows already
        // places the cover.
        card->cover = cover;
    }
    return card;
}

} // namespace quorvel
