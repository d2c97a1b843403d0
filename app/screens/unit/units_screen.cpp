#include "screens/unit/units_screen.h"

#include "screens/unit/unit_edit_screen.h"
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
#include "widgets/unit_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QString kUnitsScreenTag = QStringLiteral("units");
const QString kUnitsManageAction = QStringLiteral("createUnit");
const QColor kUnitsNavy(theme::AppColors::brand);

// A label's look is one of the sheet's QLabel[unitsText="…"] rules.
QLabel *unitsLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "unitsText", look, parent, objectName);
}

bool unitsFieldContains(const std::optional<QString> &field, const QString &needle) {
    return field && field->toLower().contains(needle);
}

} // namespace

bool unitMatchesSearch(const Unit &unit, const QString &search) {
    if (search.isEmpty()) {
        return true;
    }
    const QString needle = search.toLower();
    return unit.name.toLower().contains(needle) || unitsFieldContains(unit.description, needle) ||
           unitsFieldContains(unit.defaultResponsible, needle) || unitsFieldContains(unit.phoneNumber, needle);
}

void sortUnitsByName(std::vector<Unit> &units) {
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit &a, const Unit &b) { return a.name.toLower() < b.name.toLower(); });
}

// ---------------------------------------------------------------------------------------------

UnitsScreenState::UnitsScreenState(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                                   QObject *parent)
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)),
      _poll(std::make_unique<RepeatingCheck>(env.clock(), std::chrono::milliseconds(kPermissionPollMs), [this] {
          fireAndForget(checkPermissions(), kUnitsScreenTag, QStringLiteral("rights check"));
      })) {}

UnitsScreenState::~UnitsScreenState() {
    _lifetime.invalidate();
    _poll.reset();
    _watch.reset();
}

std::optional<Unit> UnitsScreenState::unitById(const QString &id) const {
    return unitListItemById(_units, id);
}

void UnitsScreenState::start() {
    appLog(QStringLiteral("[units] initState org=") + _organizationId + QStringLiteral(" member=") +
           _memberId.value_or(QStringLiteral("null")));
    _poll->start();
    const LifetimeGuard::Token alive = _lifetime.token();
    _watch = _env.watchUnits(_organizationId, [this, alive](std::vector<Unit> units) {
        if (!alive) {
            return;
        }
        sortUnitsByName(units);
        _units = std::move(units);
        applyFilter();
        _loading = false;
        _loadError.reset();
        emit changed();
    });
    fireAndForget(checkPermissions(), kUnitsScreenTag, QStringLiteral("rights check"));
}

QCoro::Task<void> UnitsScreenState::checkPermissions() {
    const LifetimeGuard::Token alive = _lifetime.token();
    QString member = _memberId.value_or(QString());
    const bool wasChecking = _checkingPermission;
    try {
        if (member.isEmpty()) {
            member = _env.storedMemberId();
        }
        if (member.isEmpty()) {
            _checkingPermission = false;
            if (wasChecking) {
                emit changed();
            }
            co_return;
        }
        const bool before = _hasPermission;
        auto asking = guarded(alive, _env.mayDo(member, kUnitsManageAction));
        const bool answer = co_await asking;
        const bool stillChecking = _checkingPermission;
        _hasPermission = answer;
        _checkingPermission = false;
        if (stillChecking || answer != before) {
            emit changed();
        }
        if (!answer && before) {
            emit permissionLost();
        } else if (answer && !before) {
            auto loading = guarded(alive, loadUnits(false));
            co_await loading;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[units] permission check error=") + errorText(std::current_exception()));
        const bool stillChecking = _checkingPermission;
        _checkingPermission = false;
        if (stillChecking) {
            emit changed();
        }
    }
}

QCoro::Task<void> UnitsScreenState::loadUnits(bool forceRemote) {
    const LifetimeGuard::Token alive = _lifetime.token();
    _loading = true;
    emit changed();
    appLog(QStringLiteral("[units] load start org=") + _organizationId + QStringLiteral(" forceRemote=") +
           (forceRemote ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        auto reading = guarded(alive, _env.readUnitsLocalFirst(_organizationId, forceRemote));
        std::vector<Unit> units = co_await reading;
        sortUnitsByName(units);
        _units = std::move(units);
        applyFilter();
        _loading = false;
        _loadError.reset();
        appLog(QStringLiteral("[units] load success count=") + QString::number(_units.size()));
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        appLog(QStringLiteral("[units] load error=") + text);
        _loading = false;
        _loadError = text;
        emit changed();
        emit failed(widgets::kitText("unitsLoadFailed"));
    }
}

void UnitsScreenState::filterUnits(const QString &search) {
    _search = search;
    applyFilter();
    emit changed();
}

void UnitsScreenState::applyFilter() {
    _shown.clear();
    for (const Unit &unit : _units) {
        if (unitMatchesSearch(unit, _search)) {
            _shown.push_back(unit);
        }
    }
}

QCoro::Task<bool> UnitsScreenState::deleteUnit(Unit unit) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto deleting = guardedFailure(alive, _env.deleteUnit(unit));
    if (const std::exception_ptr failure = co_await deleting) {
        appLog(QStringLiteral("[units] delete error=") + errorText(failure));
        emit failed(widgets::kitText("unitsDeleteFailed"));
        co_return false;
    }
    emit succeeded(widgets::kitText("unitsDeleted").arg(unit.name));
    co_return true;
}

// ---------------------------------------------------------------------------------------------

UnitsScreen::UnitsScreen(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                         QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("unitsScreen"));
    _state = new UnitsScreenState(env, organizationId, std::move(memberId), this);

    UnitListPage::Config frame;
    frame.namePrefix = QStringLiteral("units");
    frame.title = widgets::kitText("unitsTitle");
    frame.deniedText = widgets::kitText("unitsNoAccess");
    frame.withDrawer = _env.offersDrawer();
    frame.onBack = [this] { _env.close(this); };
    frame.onOptions = [this](QWidget *anchor) { openOptionsMenu(anchor); };
    frame.onDrawer = [this] { _env.openDrawer(this, _state->organizationId(), _state->memberId(), false); };
    frame.onRetry = [this] { fireAndForget(_state->loadUnits(false), kUnitsScreenTag, QStringLiteral("reload")); };
    frame.organizationId = organizationId;
    frame.areas = {DataRefreshArea::units};
    QPointer<UnitsScreenState> state(_state);
    frame.onRefresh = [state]() -> QCoro::Task<void> {
        if (state && state->hasPermission()) {
            auto loading = state->loadUnits(true);
            co_await loading;
        }
    };
    _page = std::make_unique<UnitListPage>(this, std::move(frame));

    // Above the cards: the header card and the search field.
    QWidget *listPage = _page->listPage();
    auto *header = new QFrame(listPage);
    header->setObjectName(QStringLiteral("unitsHeaderCard"));
    auto *headerColumn = new QVBoxLayout(header);
    auto *headingRow = new QHBoxLayout;
    auto *headset = new QLabel(header);
    headset->setPixmap(widgets::icon(QStringLiteral("headset_mic"), kUnitsNavy, 24).pixmap(24, 24));
    headingRow->addWidget(headset);
    headingRow->addWidget(unitsLabel(widgets::kitText("unitsTitle"), "title", header));
    headingRow->addStretch(1);
    headerColumn->addLayout(headingRow);
    headerColumn->addWidget(unitsLabel(widgets::kitText("unitsHeaderLine"), "headerLine", header));
    auto *add =
        widgets::primaryButton(widgets::kitText("unitsAddUnit"), kUnitsNavy, QStringLiteral("unitsAddUnit"), header);
    add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
    connect(add, &QPushButton::clicked, this, [this] { openEditor(); });
    headerColumn->addWidget(add);
    _page->addAboveList(header);

    _search = new QLineEdit(listPage);
    _search->setObjectName(QStringLiteral("units_search"));
    _search->setPlaceholderText(widgets::kitText("unitsSearchHint"));
    _search->setAccessibleName(widgets::kitText("unitsSearchHint"));
    auto *searchRow = new QHBoxLayout;
    auto *searchGlyph = new QLabel(listPage);
    searchGlyph->setPixmap(
        widgets::icon(QStringLiteral("search"), QColor(theme::AppColors::textMuted), 20).pixmap(20, 20));
    searchRow->addWidget(searchGlyph);
    searchRow->addWidget(_search, 1);
    auto *clear = new QToolButton(listPage);
    clear->setObjectName(QStringLiteral("unitsSearchClear"));
    clear->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textBody), 18));
    clear->setToolTip(widgets::kitText("unitsSearchClear"));
    clear->setAccessibleName(clear->toolTip());
    clear->setAutoRaise(true);
    clear->hide();
    searchRow->addWidget(clear);
    connect(clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        _state->filterUnits(text);
    });
    _page->addAboveList(searchRow);

    followUnitListState(this, _state, [this] { rebuild(); });
    connect(_state, &UnitsScreenState::succeeded, this,
            [this](const QString &message) { widgets::CustomSnackBar::showSuccess(this, message); });
    rebuild();
    _state->start();
}

UnitsScreen::~UnitsScreen() {
    _lifetime.invalidate();
}

QStackedWidget *UnitsScreen::modes() const {
    return _page->modes();
}

QWidget *UnitsScreen::unitCard(const QString &unitId) const {
    return _page->listHost()->findChild<QWidget *>(QStringLiteral("unit_card_") + unitId);
}

void UnitsScreen::rebuild() {
    _page->show({_state->checkingPermission(), _state->hasPermission(), _state->loading(), _state->loadError()},
                [this] { rebuildList(); });
}

void UnitsScreen::rebuildList() {
    _page->clearList();
    QWidget *host = _page->listHost();
    QVBoxLayout *cards = _page->listColumn();
    if (_state->units().empty()) {
        cards->addWidget(unitListEmpty(
            QStringLiteral("person_outline"), widgets::kitText("unitsEmptyTitle"), widgets::kitText("unitsEmptyText"),
            QStringLiteral("unitsEmpty"), widgets::kitText("unitsAddUnit"), QStringLiteral("unitsEmptyAdd"),
            [this] { openEditor(); }, host));
        return;
    }
    if (_state->shownUnits().empty()) {
        QWidget *none = unitListMessage(QStringLiteral("search"), widgets::kitText("unitsNoneFoundTitle"),
                                        widgets::kitText("unitsNoneFoundFor").arg(_state->searchText()), host);
        none->setObjectName(QStringLiteral("unitsNoneFound"));
        cards->addWidget(none);
        return;
    }
    for (const Unit &unit : _state->shownUnits()) {
        cards->addWidget(buildCard(unit, host));
    }
}

QWidget *UnitsScreen::buildCard(const Unit &unit, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("unit_card_") + unit.id);
    card->setProperty("unitsCard", true);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 8, 12});
    auto *row = new QHBoxLayout;
    row->addWidget(widgets::UnitIconHelper::buildUnitIconContainer(unit, 48, std::nullopt, std::nullopt, card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(unitsLabel(unit.name, "cardName", card, QStringLiteral("unitName")));
    if (unit.description && !unit.description->isEmpty()) {
        auto *shortText = unitsLabel(*unit.description, "cardShortText", card, QStringLiteral("unitShortText"));
        texts->addWidget(shortText);
    }
    row->addLayout(texts, 1);
    QToolButton *menu = widgets::cardMenuButton(QStringLiteral("unit_menu_") + unit.id,
                                                widgets::kitText("unitsCardMenu").arg(unit.name), card);
    const QString unitId = unit.id;
    connect(menu, &QToolButton::clicked, this, [this, unitId, menu] { openCardMenu(unitId, menu); });
    row->addWidget(menu, 0, Qt::AlignTop);
    column->addLayout(row);

    const bool hasResponsible = unit.defaultResponsible && !unit.defaultResponsible->isEmpty();
    const bool hasPhone = unit.phoneNumber && !unit.phoneNumber->isEmpty();
    auto *chips = new QHBoxLayout;
    if (hasResponsible) {
        auto *chip = unitsLabel(
            widgets::kitText("unitsChip").arg(widgets::kitText("unitsResponsible"), *unit.defaultResponsible), "chip",
            card, QStringLiteral("unitResponsibleChip"));
        chips->addWidget(chip);
    }
    if (hasPhone) {
        auto *chip =
            new QPushButton(widgets::kitText("unitsChip").arg(widgets::kitText("unitsPhone"), *unit.phoneNumber), card);
        chip->setObjectName(QStringLiteral("unitPhoneChip"));
        chip->setIcon(widgets::icon(QStringLiteral("content_copy"), QColor(theme::AppColors::textMuted), 14));
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(chip->text());
        connect(chip, &QPushButton::clicked, this, [this, unitId] { copyPhone(unitId); });
        chips->addWidget(chip);
    }
    if (!hasResponsible && !hasPhone) {
        chips->addWidget(unitsLabel(widgets::kitText("unitsNoInfo"), "noInfo", card, QStringLiteral("unitNoInfo")));
    }
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

void UnitsScreen::openOptionsMenu(QWidget *anchor) {
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("unitsOptionsMenu"));
    menu->addAction(widgets::icon(QStringLiteral("add"), kUnitsNavy, 20), widgets::kitText("unitsAdd"), this,
                    [this] { openEditor(); });
    menu->addAction(widgets::icon(QStringLiteral("refresh"), kUnitsNavy, 20), widgets::kitText("unitsReload"), this,
                    [this] { fireAndForget(_state->loadUnits(false), kUnitsScreenTag, QStringLiteral("reload")); });
    widgets::popupBelow(menu, anchor);
}

void UnitsScreen::openCardMenu(const QString &unitId, QWidget *anchor) {
    QMenu *menu = widgets::newPopupMenu(this, QStringLiteral("unitCardMenuList"));
    menu->addAction(widgets::icon(QStringLiteral("edit"), kUnitsNavy, 20), widgets::kitText("unitsEdit"), this,
                    [this, unitId] {
                        if (const std::optional<Unit> unit = _state->unitById(unitId)) {
                            openEditor(*unit);
                        }
                    });
    menu->addAction(
        widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::danger), 20), widgets::kitText("unitsDelete"),
        this, [this, unitId] { fireAndForget(confirmAndDelete(unitId), kUnitsScreenTag, QStringLiteral("delete")); });
    widgets::popupBelow(menu, anchor);
}

void UnitsScreen::openEditor(std::optional<Unit> unit) {
    const bool isNew = !unit.has_value();
    auto *editor = new UnitEditScreen(_env, _state->organizationId(), std::move(unit));
    QPointer<UnitsScreen> self(this);
    connect(editor, &UnitEditScreen::saved, this, [self, isNew] {
        if (!self) {
            return;
        }
        if (isNew) {
            emit self->newUnitSaved();
        }
        fireAndForget(self->_state->loadUnits(true), kUnitsScreenTag, QStringLiteral("reload after save"));
        widgets::CustomSnackBar::showSuccess(self, widgets::kitText("unitsSaved"));
    });
    _env.push(this, editor);
}

QCoro::Task<void> UnitsScreen::confirmAndDelete(QString unitId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<Unit> unit = _state->unitById(unitId);
    if (!unit) {
        co_return;
    }
    auto asking = guarded(alive, confirmUnitListDelete(this, widgets::kitText("unitsDeleteTitle"),
                                                       widgets::kitText("unitsDeleteMessage").arg(unit->name)));
    if (!co_await asking) {
        co_return;
    }
    auto deleting = guarded(alive, _state->deleteUnit(*unit));
    co_await deleting;
}

void UnitsScreen::copyPhone(const QString &unitId) {
    const std::optional<Unit> unit = _state->unitById(unitId);
    if (!unit || !unit->phoneNumber) {
        return;
    }
    _env.copyToClipboard(*unit->phoneNumber);
    widgets::CustomSnackBar::showSuccess(this, widgets::kitText("unitsPhoneCopied"));
}

} // namespace quorvel
