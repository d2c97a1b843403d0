#include "screens/unit/radio_partner_layouts_screen.h"

#include "screens/unit/radio_partner_layout_wizard.h"
#include "screens/unit/unit_list_page.h"
#include "screens/unit/units_environment.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/card_menu.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QString kLayoutsScreenTag = QStringLiteral("RadioPartnerLayouts");
const QString kLayoutsManageAction = QStringLiteral("write:radio_partner_layouts");
const QColor kLayoutsNavy(theme::AppColors::brand);
const QColor kLayoutsGreen(theme::AppColors::success);
const QColor kLayoutsOrange(theme::AppColors::queued);

// A label's look is one of the sheet's QLabel[layoutsText="…"] rules.
QLabel *layoutsLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "layoutsText", look, parent, objectName);
}

} // namespace

SortedLayouts sortLayoutsForCards(const std::vector<RadioPartnerLayout> &layouts) {
    SortedLayouts sorted;
    for (const RadioPartnerLayout &layout : layouts) {
        (layout.layoutType ? sorted.typed : sorted.untyped).push_back(layout);
    }
    std::stable_sort(
        sorted.typed.begin(), sorted.typed.end(),
        [](const RadioPartnerLayout &a, const RadioPartnerLayout &b) { return a.isHome() && !b.isHome(); });
    std::stable_sort(
        sorted.untyped.begin(), sorted.untyped.end(),
        [](const RadioPartnerLayout &a, const RadioPartnerLayout &b) { return a.name.toLower() < b.name.toLower(); });
    return sorted;
}

QString layoutsSignature(const std::vector<RadioPartnerLayout> &layouts) {
    QStringList parts;
    for (const RadioPartnerLayout &layout : layouts) {
        parts.append(
            QStringList{layout.id, layout.name, layout.layoutType.value_or(QString()), layout.createdAt.toIso8601()}
                .join(QLatin1Char('|')));
    }
    return parts.join(QStringLiteral("||"));
}

// ---------------------------------------------------------------------------------------------

RadioPartnerLayoutsScreenState::RadioPartnerLayoutsScreenState(UnitsEnvironment &env, QString organizationId,
                                                               std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)),
      _poll(std::make_unique<RepeatingCheck>(env.clock(), std::chrono::milliseconds(kPermissionPollMs), [this] {
          fireAndForget(checkPermissions(), kLayoutsScreenTag, QStringLiteral("rights check"));
      })) {}

RadioPartnerLayoutsScreenState::~RadioPartnerLayoutsScreenState() {
    _lifetime.invalidate();
    _poll.reset();
}

std::optional<RadioPartnerLayout> RadioPartnerLayoutsScreenState::layoutById(const QString &id) const {
    return unitListItemById(_layouts, id);
}

void RadioPartnerLayoutsScreenState::start() {
    _poll->start();
    fireAndForget(checkPermissions(), kLayoutsScreenTag, QStringLiteral("rights check"));
}

QCoro::Task<void> RadioPartnerLayoutsScreenState::checkPermissions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        QString member = _memberId.value_or(QString());
        if (member.isEmpty()) {
            member = _env.storedMemberId();
        }
        if (member.isEmpty()) {
            const bool wasChecking = _checkingPermission;
            _hasPermission = false;
            _checkingPermission = false;
            if (wasChecking) {
                emit changed();
            }
            co_return;
        }
        const bool before = _hasPermission;
        bool answer = false;
        try {
            auto asking = guarded(alive, _env.mayDo(member, kLayoutsManageAction));
            answer = co_await asking;
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // A failed question counts as no right.
            answer = false;
        }
        const bool wasChecking = _checkingPermission;
        _hasPermission = answer;
        _checkingPermission = false;
        if (wasChecking || answer != before) {
            emit changed();
        }
        if (answer && !before) {
            auto loading = guarded(alive, loadLayouts(true));
            co_await loading;
        } else if (answer && before) {
            auto loading = guarded(alive, loadLayouts(false));
            co_await loading;
        } else if (!answer && before) {
            emit permissionLost();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const bool wasChecking = _checkingPermission;
        _hasPermission = false;
        _checkingPermission = false;
        if (wasChecking) {
            emit changed();
        }
    }
}

QCoro::Task<void> RadioPartnerLayoutsScreenState::loadLayouts(bool showLoading) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (showLoading) {
        _loading = true;
        _loadError.reset();
        emit changed();
    }
    try {
        auto reading = guarded(alive, _env.readLayouts(_organizationId));
        std::vector<RadioPartnerLayout> layouts = co_await reading;
        const bool differs = layoutsSignature(layouts) != layoutsSignature(_layouts);
        if (showLoading || differs || _loadError) {
            _layouts = std::move(layouts);
            _loading = false;
            _loadError.reset();
            ++_rebuilds;
            emit changed();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        appLog(QStringLiteral("[RadioPartnerLayouts] load failed: ") + text);
        if (showLoading) {
            _loading = false;
            _loadError = text;
            emit changed();
            emit failed(widgets::kitText("layoutsError"));
        }
    }
}

QCoro::Task<void> RadioPartnerLayoutsScreenState::setLayoutType(QString layoutId, std::optional<QString> type) {
    auto changing =
        applyChange(QStringLiteral("type change"), writeLayoutType(layoutId, std::move(type)), "layoutsTypeUpdated");
    co_await changing;
}

QCoro::Task<void> RadioPartnerLayoutsScreenState::writeLayoutType(QString layoutId, std::optional<QString> type) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (type) {
        auto clearing = guarded(alive, _env.clearLayoutTypeForOrg(_organizationId, *type));
        co_await clearing;
    }
    auto setting = guarded(alive, _env.setLayoutType(layoutId, type));
    co_await setting;
}

QCoro::Task<void> RadioPartnerLayoutsScreenState::deleteLayout(QString layoutId) {
    auto changing = applyChange(QStringLiteral("delete"), _env.deleteLayout(layoutId), "layoutsDeleted");
    co_await changing;
}

QCoro::Task<void> RadioPartnerLayoutsScreenState::applyChange(QString what, QCoro::Task<void> change,
                                                              const char *doneKey) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto changing = guardedFailure(alive, std::move(change));
    if (const std::exception_ptr failure = co_await changing) {
        appLog(QStringLiteral("[RadioPartnerLayouts] ") + what + QStringLiteral(" failed: ") + errorText(failure));
        emit failed(widgets::kitText("layoutsError"));
        co_return;
    }
    emit info(widgets::kitText(doneKey));
    auto loading = guarded(alive, loadLayouts(true));
    co_await loading;
}

// ---------------------------------------------------------------------------------------------

RadioPartnerLayoutsScreen::RadioPartnerLayoutsScreen(UnitsEnvironment &env, QString organizationId,
                                                     std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("radioPartnerLayoutsScreen"));
    const bool drawerAllowed = memberId.has_value() && !memberId->isEmpty();
    _state = new RadioPartnerLayoutsScreenState(env, organizationId, std::move(memberId), this);

    UnitListPage::Config frame;
    frame.namePrefix = QStringLiteral("layouts");
    frame.title = widgets::kitText("layoutsTitle");
    frame.deniedText = widgets::kitText("unitsPermissionLost");
    frame.withDrawer = _env.offersDrawer() && drawerAllowed;
    frame.onBack = [this] { _env.close(this); };
    frame.onOptions = [this](QWidget *anchor) { openOptionsMenu(anchor); };
    frame.onDrawer = [this] { _env.openDrawer(this, _state->organizationId(), _state->memberId(), true); };
    frame.onRetry = [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); };
    frame.organizationId = organizationId;
    frame.areas = {DataRefreshArea::stadium};
    QPointer<RadioPartnerLayoutsScreenState> state(_state);
    frame.onRefresh = [state]() -> QCoro::Task<void> {
        if (state && state->hasPermission()) {
            auto loading = state->loadLayouts(false);
            co_await loading;
        }
    };
    _page = std::make_unique<UnitListPage>(this, std::move(frame));

    // Above the cards: the header card with the count of the five.
    QWidget *listPage = _page->listPage();
    auto *header = new QFrame(listPage);
    header->setObjectName(QStringLiteral("layoutsHeaderCard"));
    auto *headerColumn = new QVBoxLayout(header);
    auto *headingRow = new QHBoxLayout;
    auto *glyph = new QLabel(header);
    glyph->setPixmap(widgets::icon(QStringLiteral("dashboard"), kLayoutsNavy, 28).pixmap(28, 28));
    headingRow->addWidget(glyph);
    auto *headingTexts = new QVBoxLayout;
    headingTexts->addWidget(layoutsLabel(widgets::kitText("layoutsTitle"), "title", header));
    headingTexts->addWidget(layoutsLabel(widgets::kitText("layoutsSubtitle"), "subtitle", header));
    headingRow->addLayout(headingTexts, 1);
    headerColumn->addLayout(headingRow);
    _count = layoutsLabel(QString(), "count", header, QStringLiteral("layoutsCount"));
    headerColumn->addWidget(_count);
    _bar = new QProgressBar(header);
    _bar->setRange(0, kMaxRadioPartnerLayouts);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(8);
    _bar->setAccessibleName(widgets::kitText("layoutsTitle"));
    headerColumn->addWidget(_bar);
    _add = widgets::primaryButton(widgets::kitText("unitsAdd"), kLayoutsNavy, QStringLiteral("layoutsAdd"), header);
    _add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
    connect(_add, &QPushButton::clicked, this, [this] { createNewLayout(); });
    headerColumn->addWidget(_add);
    _page->addAboveList(header);

    followUnitListState(this, _state, [this] { rebuild(); });
    connect(_state, &RadioPartnerLayoutsScreenState::info, this,
            [this](const QString &message) { widgets::CustomSnackBar::showInfo(this, message); });
    rebuild();
    _state->start();
}

RadioPartnerLayoutsScreen::~RadioPartnerLayoutsScreen() {
    _lifetime.invalidate();
}

QStackedWidget *RadioPartnerLayoutsScreen::modes() const {
    return _page->modes();
}

QStringList RadioPartnerLayoutsScreen::cardOrder() const {
    return _cardOrder;
}

void RadioPartnerLayoutsScreen::rebuild() {
    _page->show({_state->checkingPermission(), _state->hasPermission(), _state->loading(), _state->loadError()},
                [this] { rebuildList(); });
}

void RadioPartnerLayoutsScreen::rebuildList() {
    const int count = int(_state->layouts().size());
    _count->setText(widgets::kitText("layoutsCount").arg(count).arg(kMaxRadioPartnerLayouts));
    _bar->setValue(std::min(count, kMaxRadioPartnerLayouts));
    _add->setEnabled(_state->mayAdd());
    _page->clearList();
    _cardOrder.clear();
    QWidget *host = _page->listHost();
    QVBoxLayout *cards = _page->listColumn();
    if (_state->layouts().empty()) {
        cards->addWidget(unitListEmpty(
            QStringLiteral("folder_open"), widgets::kitText("layoutsEmptyTitle"), widgets::kitText("layoutsEmptyHint"),
            QStringLiteral("layoutsEmpty"), widgets::kitText("unitsAdd"), QStringLiteral("layoutsEmptyAdd"),
            [this] { createNewLayout(); }, host));
        return;
    }
    const SortedLayouts sorted = sortLayoutsForCards(_state->layouts());
    for (const RadioPartnerLayout &layout : sorted.typed) {
        cards->addWidget(buildCard(layout, host));
        _cardOrder.append(layout.id);
    }
    if (!sorted.typed.empty() && !sorted.untyped.empty()) {
        auto *divider = new QFrame(host);
        divider->setObjectName(QStringLiteral("layoutsDivider"));
        divider->setFrameShape(QFrame::HLine);
        cards->addWidget(divider);
        _cardOrder.append(QStringLiteral("|"));
    }
    for (const RadioPartnerLayout &layout : sorted.untyped) {
        cards->addWidget(buildCard(layout, host));
        _cardOrder.append(layout.id);
    }
}

QWidget *RadioPartnerLayoutsScreen::buildCard(const RadioPartnerLayout &layout, QWidget *parent) {
    auto *card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("layoutCard_") + layout.id);
    card->setAccessibleName(layout.name);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(72);
    // The kind picks the card's edge, its glyph's ground and its badge in the sheet.
    QString kind = QStringLiteral("plain");
    QString glyphName = QStringLiteral("dashboard");
    QColor glyphColour = kLayoutsNavy;
    QString badge;
    if (layout.isHome()) {
        kind = QStringLiteral("home");
        glyphName = QStringLiteral("stadium");
        glyphColour = kLayoutsGreen;
        badge = widgets::kitText("layoutsHomeGame");
    } else if (layout.isAway()) {
        kind = QStringLiteral("away");
        glyphName = QStringLiteral("flight_takeoff");
        glyphColour = kLayoutsOrange;
        badge = widgets::kitText("layoutsAwayGame");
    } else if (layout.isDefault()) {
        // A default layout gets its own neutral badge, not the away game's.
        kind = QStringLiteral("default");
        badge = widgets::kitText("layoutsDefaultBadge");
    }
    card->setProperty("layoutKind", kind);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 10, 8, 10});
    auto *glyph = new QLabel(card);
    glyph->setFixedSize(44, 44);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setProperty("layoutGlyph", kind);
    glyph->setPixmap(widgets::icon(glyphName, glyphColour, 26).pixmap(26, 26));
    row->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->addWidget(layoutsLabel(layout.name, "name", card, QStringLiteral("layoutName")));
    if (!badge.isEmpty()) {
        QLabel *badgeLabel = layoutsLabel(badge, "badge", card, QStringLiteral("layoutBadge"));
        badgeLabel->setProperty("layoutBadge", kind);
        texts->addWidget(badgeLabel);
    }
    row->addLayout(texts, 1);
    QToolButton *menu = widgets::cardMenuButton(QStringLiteral("layoutMenu_") + layout.id,
                                                widgets::kitText("unitsCardMenu").arg(layout.name), card);
    const QString layoutId = layout.id;
    connect(menu, &QToolButton::clicked, this, [this, layoutId, menu] { openCardMenu(layoutId, menu); });
    row->addWidget(menu);
    connect(card, &QPushButton::clicked, this, [this, layoutId] { openEditor(layoutId); });
    return card;
}

void RadioPartnerLayoutsScreen::openCardMenu(const QString &layoutId, QWidget *anchor) {
    const std::optional<RadioPartnerLayout> layout = _state->layoutById(layoutId);
    if (!layout) {
        return;
    }
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("layoutCardMenuList"));
    const auto setType = [this, layoutId](std::optional<QString> type) {
        fireAndForget(_state->setLayoutType(layoutId, std::move(type)), kLayoutsScreenTag, QStringLiteral("type"));
    };
    menu->addAction(widgets::icon(QStringLiteral("edit"), kLayoutsNavy, 20), widgets::kitText("unitsEdit"), this,
                    [this, layoutId] { openEditor(layoutId); });
    if (!layout->isHome()) {
        menu->addAction(widgets::icon(QStringLiteral("stadium"), kLayoutsGreen, 20), widgets::kitText("layoutsSetHome"),
                        this, [setType] { setType(QStringLiteral("home")); });
    }
    if (!layout->isAway()) {
        menu->addAction(widgets::icon(QStringLiteral("flight_takeoff"), kLayoutsOrange, 20),
                        widgets::kitText("layoutsSetAway"), this, [setType] { setType(QStringLiteral("away")); });
    }
    if (!layout->isDefault()) {
        menu->addAction(widgets::icon(QStringLiteral("dashboard"), kLayoutsNavy, 20),
                        widgets::kitText("layoutsSetDefault"), this, [setType] { setType(QStringLiteral("default")); });
    }
    if (layout->layoutType) {
        menu->addAction(widgets::icon(QStringLiteral("label_off"), kLayoutsNavy, 20),
                        widgets::kitText("layoutsRemoveType"), this, [setType] { setType(std::nullopt); });
    }
    menu->addSeparator();
    menu->addAction(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::danger), 20),
                    widgets::kitText("unitsDelete"), this, [this, layoutId] {
                        fireAndForget(confirmAndDelete(layoutId), kLayoutsScreenTag, QStringLiteral("delete"));
                    });
    widgets::popupBelow(menu, anchor);
}

void RadioPartnerLayoutsScreen::openOptionsMenu(QWidget *anchor) {
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("layoutsOptionsMenu"));
    if (_state->mayAdd()) {
        menu->addAction(widgets::icon(QStringLiteral("add"), kLayoutsNavy, 20), widgets::kitText("unitsAdd"), this,
                        [this] { createNewLayout(); });
    }
    menu->addAction(widgets::icon(QStringLiteral("refresh"), kLayoutsNavy, 20), widgets::kitText("unitsReload"), this,
                    [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); });
    widgets::popupBelow(menu, anchor);
}

void RadioPartnerLayoutsScreen::createNewLayout() {
    if (!_state->mayAdd()) {
        widgets::CustomSnackBar::showError(this, widgets::kitText("layoutsMaximum"));
        return;
    }
    auto *wizard = new RadioPartnerLayoutWizard(_env, _state->organizationId(), std::nullopt);
    connect(wizard, &RadioPartnerLayoutWizard::saved, this,
            [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); });
    _env.push(this, wizard);
}

void RadioPartnerLayoutsScreen::openEditor(const QString &layoutId) {
    const std::optional<RadioPartnerLayout> layout = _state->layoutById(layoutId);
    if (!layout) {
        return;
    }
    auto *wizard = new RadioPartnerLayoutWizard(_env, _state->organizationId(), *layout);
    connect(wizard, &RadioPartnerLayoutWizard::saved, this,
            [this] { fireAndForget(_state->loadLayouts(true), kLayoutsScreenTag, QStringLiteral("reload")); });
    _env.push(this, wizard);
}

QCoro::Task<void> RadioPartnerLayoutsScreen::confirmAndDelete(QString layoutId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<RadioPartnerLayout> layout = _state->layoutById(layoutId);
    if (!layout) {
        co_return;
    }
    auto asking = guarded(alive, confirmUnitListDelete(this, widgets::kitText("layoutsDeleteTitle"),
                                                       widgets::kitText("layoutsDeleteMessage").arg(layout->name)));
    if (!co_await asking) {
        co_return;
    }
    auto deleting = guarded(alive, _state->deleteLayout(layoutId));
    co_await deleting;
}

} // namespace quorvel
