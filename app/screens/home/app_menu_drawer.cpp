#include "screens/home/app_menu_drawer.h"

#include "models/member.h"
#include "platform/preference_reads.h"
#include "screens/home/home_frame.h"
#include "services/accounts/account_session.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/member_avatar.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

namespace quorvel::home {

namespace {

constexpr QRgb kDrawerNavy = theme::AppColors::brand;
constexpr QRgb kDestructive = theme::AppColors::dangerAction;
constexpr QRgb kDisabledGrey = theme::AppColors::iconDisabled;
const QString kDrawerLogTag = QStringLiteral("AppMenuDrawer");

QString drawerText(const char *key) {
    return widgets::kitText(key);
}

// A drawer shown by the home frame or anything inside it is on the dashboard already.
bool insideHomeFrame(const QWidget *page) {
    for (const QWidget *widget = page; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const HomeFrame *>(widget)) {
            return true;
        }
    }
    return false;
}

// Each entry's object name (its key for tests and the tutorial), its catalogue text and its glyph.
struct EntryNames {
    DrawerEntry entry;
    const char *objectName;
    const char *textKey;
    const char *icon;
};

constexpr EntryNames kEntryNames[] = {
    {DrawerEntry::dashboard, "drawer_dashboard", "drawerDashboard", "dashboard"},
    {DrawerEntry::myTasks, "drawer_my_tasks", "drawerMyTasks", "assignment_turned_in"},
    {DrawerEntry::privateGames, "drawer_private_games", "drawerPrivateGames", "sports_soccer"},
    {DrawerEntry::gameOverview, "drawer_game_overview", "drawerGameOverview", "sports_soccer"},
    {DrawerEntry::protocolArchive, "drawer_protocol_archive", "drawerProtocolArchive", "inventory_2"},
    {DrawerEntry::radioProtocol, "drawer_radio_protocol", "drawerRadioProtocol", "graphic_eq"},
    {DrawerEntry::stadium, "drawer_stadium", "drawerStadium", "stadium"},
    {DrawerEntry::generalSettings, "drawer_general_settings", "drawerGeneralSettings", "settings"},
    {DrawerEntry::clubSettings, "drawer_club_settings", "drawerClubSettings", "business"},
    {DrawerEntry::betaFeatures, "drawer_beta_features", "drawerBetaFeatures", "science"},
    {DrawerEntry::support, "drawer_support", "drawerSupport", "support_agent"},
    {DrawerEntry::switchAccount, "drawer_switch_account", "drawerSwitchAccount", "swap_horiz"},
    {DrawerEntry::logout, "drawer_logout", "drawerLogout", "logout"},
};
const EntryNames &namesOf(DrawerEntry entry) {
    for (const EntryNames &names : kEntryNames) {
        if (names.entry == entry) {
            return names;
        }
    }
    return kEntryNames[0];
}

QString entryKey(DrawerEntry entry) {
    return QString::fromLatin1(namesOf(entry).objectName);
}

QString sectionTitle(DrawerSection section) {
    switch (section) {
    case DrawerSection::gameManagement:
        return drawerText("drawerGameManagement");
    case DrawerSection::myClub:
        return drawerText("drawerMyClub");
    case DrawerSection::settings:
        return drawerText("drawerSettings");
    case DrawerSection::moreFeatures:
        return drawerText("drawerMoreFeatures");
    case DrawerSection::top:
    case DrawerSection::footer:
        break;
    }
    return {};
}

void paintEntryIcon(QPainter &p, DrawerEntry entry, const QRectF &box, const QColor &colour) {
    widgets::paintIcon(p, QString::fromLatin1(namesOf(entry).icon), box, colour);
}

// A bell, filled while something is unread.
void paintBell(QPainter &p, const QRectF &box, const QColor &colour, int unread) {
    widgets::paintIcon(p, unread > 0 ? QStringLiteral("notifications") : QStringLiteral("notifications_none"), box,
                       colour);
}

class DrawerItemRow : public QWidget {
public:
    explicit DrawerItemRow(const DrawerEntryView &view) : _view(view), _label(drawerEntryLabel(view.entry)) {
        setFixedHeight(44);
        setObjectName(entryKey(view.entry));
        setCursor(view.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAttribute(Qt::WA_Hover);
        setProperty("selectedEntry", view.selected);
        setProperty("badgeCount", view.badge);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor navy = QColor::fromRgba(kDrawerNavy);
        QColor fill = Qt::transparent;
        if (_view.selected) {
            fill = navy;
            fill.setAlphaF(0.08);
        } else if (_view.destructive) {
            fill = QColor(theme::AppColors::accentRed);
            fill.setAlphaF(0.05);
        } else if (underMouse() && _view.enabled) {
            fill = navy;
            fill.setAlphaF(0.04);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(area, 8, 8);
        if (_view.selected) {
            QColor outline = navy;
            outline.setAlphaF(0.16);
            p.setPen(QPen(outline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(area, 8, 8);
            p.setPen(Qt::NoPen);
            p.setBrush(navy);
            p.drawRoundedRect(QRectF(0, 10, 3, height() - 20), 1.5, 1.5);
        }
        const QColor colour = !_view.enabled      ? QColor::fromRgba(kDisabledGrey)
                              : _view.destructive ? QColor::fromRgba(kDestructive)
                                                  : navy;
        paintEntryIcon(p, _view.entry, QRectF(14, 11, 22, 22), colour);
        QFont font = theme::AppTheme::baseFont();
        font.setPixelSize(15);
        font.setWeight(_view.selected ? QFont::Bold : QFont::DemiBold);
        p.setFont(font);
        p.setPen(colour);
        int right = width() - 12;
        if (_view.badge > 0) {
            QFont small = font;
            small.setPixelSize(12);
            small.setBold(true);
            const QString count = QString::number(_view.badge);
            const int w = std::max(22, QFontMetrics(small).horizontalAdvance(count) + 12);
            const QRectF pill(width() - 12 - w, (height() - 20) / 2.0, w, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kDestructive));
            p.drawRoundedRect(pill, 10, 10);
            p.setFont(small);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, count);
            p.setFont(font);
            p.setPen(colour);
            right = static_cast<int>(pill.left()) - 8;
        }
        const QRect text(48, 0, std::max(0, right - 48), height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(_label, Qt::ElideRight, text.width()));
    }

private:
    DrawerEntryView _view;
    QString _label;
};

class DrawerAvatar : public QWidget {
public:
    DrawerAvatar(QString initials, QColor ring) : _initials(std::move(initials)), _ring(ring) {
        setFixedSize(48, 48);
        setObjectName(QStringLiteral("drawer_avatar"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(1, 1, 46, 46);
        QColor face = QColor::fromRgba(kDrawerNavy);
        face.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(face);
        p.drawEllipse(circle);
        QFont font = theme::AppTheme::baseFont();
        font.setPixelSize(17);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor::fromRgba(kDrawerNavy));
        p.drawText(circle, Qt::AlignCenter, _initials.isEmpty() ? QStringLiteral("QV") : _initials);
        QColor ring = _ring;
        ring.setAlphaF(0.22);
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
    }

private:
    QString _initials;
    QColor _ring;
};

QFrame *drawerDivider() {
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("drawer_divider"));
    return line;
}

} // namespace

QString drawerEntryLabel(DrawerEntry entry) {
    return drawerText(namesOf(entry).textKey);
}

NotificationBellButton::NotificationBellButton(QColor colour, QWidget *parent) : QToolButton(parent), _colour(colour) {
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setUnread(0);
}

void NotificationBellButton::setUnread(int unread) {
    _unread = std::max(0, unread);
    const QString name = drawerText("homeFrameNotifications");
    setToolTip(name);
    setAccessibleName(_unread > 0 ? drawerText("homeFrameNotificationsUnread").arg(_unread) : name);
    setProperty("unreadCount", _unread);
    update();
}

void NotificationBellButton::paintEvent(QPaintEvent *event) {
    QToolButton::paintEvent(event);
    QPainter p(this);
    paintBell(p, QRectF(10, 10, 24, 24), _colour, _unread);
    if (_unread > 0) {
        QFont font = theme::AppTheme::baseFont();
        font.setPixelSize(10);
        font.setBold(true);
        const QString text = QString::number(_unread);
        const int w = std::max(16, QFontMetrics(font).horizontalAdvance(text) + 8);
        const QRectF pill(width() - w - 2, 4, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kDestructive));
        p.drawRoundedRect(pill, 8, 8);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

AppMenuDrawer::AppMenuDrawer(AppMenuDrawerContext ctx, DrawerInputs inputs, QWidget *parent)
    : QWidget(parent), _ctx(ctx),
      _state(new DrawerState(std::move(inputs),
                             DrawerDependencies{ctx.signIn.preferences, ctx.signIn.auth.session(), ctx.permissions,
                                                ctx.backend, ctx.throttle},
                             this)),
      _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("app_menu_drawer"));
    _unread = std::max(0, _ctx.navigation.unreadNotificationCount());
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    connect(_state, &DrawerState::changed, this, &AppMenuDrawer::rebuild);
    _ctx.navigation.watchUnreadNotifications(this, _state->routeMemberId(),
                                             [this](int count) { setUnreadCount(count); });
    _state->open();
    rebuild();
}

void AppMenuDrawer::showEvent(QShowEvent *) {
    // Later refresh answers wait for the next opening instead of redrawing under the user's hand.
    QPointer<AppMenuDrawer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->_state->markFirstFrame();
        },
        Qt::QueuedConnection);
}

void AppMenuDrawer::setUnreadCount(int count) {
    if (count != _unread) {
        _unread = count;
        rebuild();
    }
}

void AppMenuDrawer::rebuild() {
    // The focus stays on the entry it was on when the drawer redraws.
    const QString focused = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget())
                                ? QApplication::focusWidget()->objectName()
                                : QString();
    if (_content) {
        // Out of the tree at once, so nothing finds the old entries; deleted once the event is done.
        widgets::releaseFocusWithin(_content);
        _content->hide();
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _content = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 0);
    _layout->addWidget(_content);
    if (!_state->cacheLoaded()) {
        auto *spinner = new QLabel(drawerText("drawerVersionLoading"));
        spinner->setAlignment(Qt::AlignCenter);
        column->addWidget(spinner, 1);
        return;
    }
    column->addWidget(buildHeader());
    column->addWidget(drawerDivider());

    const std::vector<DrawerSectionView> sections =
        drawerMenu(_state->gates(), _state->inputs().selected, _state->openTaskCount());
    auto *scroll = widgets::plainScrollArea();
    scroll->setObjectName(QStringLiteral("drawer_menu_body"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("drawer_menu_content"));
    auto *menu = widgets::newLayout<QVBoxLayout>(body, {12, 8, 12, 8}, 2);
    menu->addStretch(1);
    auto *footer = widgets::newLayout<QVBoxLayout>(nullptr, {12, 8, 12, 8}, 2);
    for (const DrawerSectionView &section : sections) {
        QVBoxLayout *target = section.section == DrawerSection::footer ? footer : menu;
        const QString title = sectionTitle(section.section);
        if (!title.isEmpty()) {
            auto *heading = widgets::roleLabel(title, "drawerSectionHeading", QStringLiteral("drawer_section_heading"));
            target->addWidget(heading);
        }
        for (const DrawerEntryView &view : section.entries) {
            target->addWidget(buildRow(view));
        }
    }
    menu->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(drawerDivider());
    column->addLayout(footer);
    const QString version = _state->versionText().isEmpty() ? drawerText("drawerVersionLoading")
                                                            : drawerText("drawerVersion").arg(_state->versionText());
    auto *copyright =
        widgets::roleLabel(QStringLiteral("\u00A9 ") + drawerText("drawerMaker") + QStringLiteral(" | ") + version,
                           "drawerCopyright", QStringLiteral("drawer_copyright"));
    copyright->setAlignment(Qt::AlignCenter);
    copyright->setAccessibleDescription(drawerText("drawerCopyright"));
    column->addWidget(copyright);
    if (!focused.isEmpty()) {
        if (auto *again = _content->findChild<QWidget *>(focused)) {
            again->setFocus();
        }
    }
}

QWidget *AppMenuDrawer::buildHeader() {
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("drawer_header"));
    auto *row = widgets::newLayout<QHBoxLayout>(header, {16, 16, 12, 12}, 12);
    // The member's picture when one is stored, kept current with the member row; else the initials.
    QWidget *avatar = nullptr;
    const std::optional<Member> &member = _state->member();
    MemberAvatarSource *pictures = _ctx.backend.avatarSource();
    if (member && pictures && member->avatarPath && !member->avatarPath->isEmpty()) {
        avatar = new widgets::MemberAvatar(*member, 24, _ctx.signIn.preferences, *pictures);
        avatar->setObjectName(QStringLiteral("drawer_avatar"));
        avatar->setCursor(Qt::PointingHandCursor);
    } else {
        if (member && member->updatedAt && (!member->avatarPath || member->avatarPath->isEmpty())) {
            // The picture was removed: its cached file goes too.
            MemberAvatarCache(_ctx.signIn.preferences).clear(member->id);
        }
        avatar = new DrawerAvatar(drawerInitials(_state->memberName()),
                                  drawerContrastColor(_state->primaryColor(), _state->secondaryColor()));
    }
    widgets::makePressable(avatar, drawerText("drawerOpenMyAccount"), [this] {
        const QString member = _state->routeMemberId().value_or(QString());
        if (!member.isEmpty()) {
            closeThen([this, member](QWidget *page) {
                _ctx.navigation.openOwnAccount(page, _state->inputs().organizationId, member);
            });
        }
    });
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = widgets::roleLabel(_state->title(), "drawerTitle", QStringLiteral("drawer_title"));
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!_state->memberName().isEmpty()) {
        QString who = _state->memberName();
        const QString number = Member::formatMemberNumber(_state->memberNumber());
        if (!number.isEmpty()) {
            who += QStringLiteral(" | ") + number;
        }
        auto *line = widgets::roleLabel(drawerText("drawerSignedInAs").arg(who), "drawerSignedInAs",
                                        QStringLiteral("drawer_signed_in_as"));
        line->setWordWrap(true);
        texts->addWidget(line);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *account = new QToolButton;
    account->setObjectName(QStringLiteral("drawer_account_button"));
    account->setIcon(widgets::icon(QStringLiteral("manage_accounts"), QColor::fromRgba(kDrawerNavy), 22));
    account->setIconSize(QSize(22, 22));
    account->setFixedSize(40, 40);
    account->setToolTip(drawerText("drawerMyAccount"));
    account->setAccessibleName(drawerText("drawerMyAccount"));
    account->setCursor(Qt::PointingHandCursor);
    if (_state->inputs().selected == AppMenuDestination::account) {
        account->setProperty("selectedEntry", true);
    }
    connect(account, &QToolButton::clicked, this, [this] {
        const QString member = _state->routeMemberId().value_or(QString());
        if (!member.isEmpty()) {
            closeThen([this, member](QWidget *page) {
                _ctx.navigation.openOwnAccount(page, _state->inputs().organizationId, member);
            });
        }
    });
    buttons->addWidget(account);
    auto *bell = new NotificationBellButton(QColor::fromRgba(kDrawerNavy), nullptr);
    bell->setObjectName(QStringLiteral("drawer_notifications_button"));
    bell->setUnread(_unread);
    connect(bell, &QToolButton::clicked, this,
            [this] { closeThen([this](QWidget *page) { _ctx.navigation.openNotifications(page); }); });
    buttons->addWidget(bell);
    texts->addLayout(buttons);
    row->addLayout(texts, 1);
    return header;
}

QWidget *AppMenuDrawer::buildRow(const DrawerEntryView &view) {
    auto *row = new DrawerItemRow(view);
    QString name = drawerEntryLabel(view.entry);
    if (view.badge > 0) {
        name = drawerText("drawerOpenCount").arg(name).arg(view.badge);
    }
    const DrawerEntry entry = view.entry;
    widgets::makePressable(row, name, [this, entry, enabled = view.enabled] {
        if (enabled) {
            activate(entry);
        }
    });
    row->setEnabled(view.enabled);
    return row;
}

void AppMenuDrawer::closeThen(std::function<void(QWidget *page)> then) {
    QPointer<QWidget> page = _page;
    emit closeRequested();
    if (page && then) {
        then(page);
    }
}

void AppMenuDrawer::activate(DrawerEntry entry) {
    const DrawerGates gates = _state->gates();
    switch (entry) {
    case DrawerEntry::dashboard: {
        // The home screen's own drawer is on the dashboard already: it only closes.
        if (_state->inputs().selected == AppMenuDestination::dashboard || insideHomeFrame(_page)) {
            emit closeRequested();
            return;
        }
        const DrawerInputs inputs = _state->inputs();
        closeThen([this, inputs](QWidget *page) {
            _ctx.navigation.openDashboard(page, inputs.organizationId, inputs.memberId);
        });
        return;
    }
    case DrawerEntry::myTasks:
        if (_state->inputs().memberId.value_or(QString()).isEmpty()) {
            emit closeRequested();
            return;
        }
        break;
    case DrawerEntry::support: {
        if (gates.offline) {
            return;
        }
        const DrawerInputs inputs = _state->inputs();
        closeThen([this, inputs](QWidget *page) {
            _ctx.navigation.openSupport(page, inputs.organizationId, inputs.memberId);
        });
        return;
    }
    case DrawerEntry::switchAccount:
        if (gates.offline) {
            return;
        }
        break;
    case DrawerEntry::gameOverview: {
        const GameOverviewTarget target = _state->gameOverviewTarget();
        const QString organization = _state->inputs().organizationId;
        const std::optional<QString> member = _state->routeMemberId();
        closeThen([this, organization, member, target](QWidget *page) {
            _ctx.navigation.openGameOverview(page, organization, member, target);
        });
        return;
    }
    case DrawerEntry::stadium: {
        // The right is asked again on the tap; the answer goes to the page, since the drawer is gone.
        const QString scope = _state->scopeKey();
        const std::optional<QString> member = _state->routeMemberId();
        QPointer<DrawerState> state(_state);
        QPointer<QWidget> page = _page;
        AppMenuNavigation &navigation = _ctx.navigation;
        PermissionService &permissions = _ctx.permissions;
        PreferencesStore &preferences = _ctx.signIn.preferences;
        emit closeRequested();
        fireAndForget(openStadiumWhenAllowed(navigation, permissions, preferences, state, page, member, scope),
                      kDrawerLogTag, QStringLiteral("stadium"));
        return;
    }
    case DrawerEntry::logout:
        if (!gates.offline) {
            logout();
        }
        return;
    default:
        break;
    }
    closeThen([this, entry](QWidget *page) { _ctx.navigation.openEntry(page, entry); });
}

void AppMenuDrawer::logout() {
    if (_signingOut) {
        return;
    }
    _signingOut = true;
    const LifetimeGuard::Token alive = _lifetime.token();
    QPointer<QWidget> page = _page;
    SignInContext ctx = _ctx.signIn;
    emit closeRequested();
    fireAndForget(signOutThen(ctx, page,
                              [this, alive] {
                                  if (alive) {
                                      _signingOut = false;
                                  }
                              }),
                  kDrawerLogTag, QStringLiteral("sign-out"));
}

AppMenuDrawerOverlay::AppMenuDrawerOverlay(QWidget *host, AppMenuDrawer *drawer)
    : widgets::SideDrawer(host, drawer), _drawer(drawer) {
    setObjectName(QStringLiteral("app_menu_drawer_overlay"));
    drawer->setHostPage(host);
    connect(drawer, &AppMenuDrawer::closeRequested, this, [this] { closeWith(QVariant()); });
}

void AppMenuDrawerOverlay::layoutSurface() {
    const int w = qRound(drawerWidthFor(width()));
    const int x = width() - qRound(w * progress());
    panel()->setGeometry(x, 0, w, height());
}

} // namespace quorvel::home
