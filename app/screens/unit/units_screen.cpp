#include "screens/unit/units_screen.h"

#include "screens/auth/sign_in_widgets.h"
#include "screens/unit/unit_edit_screen.h"
#include "screens/unit/units_environment.h"
#include "services/global_data_refresh.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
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
const QColor kUnitsNavy(0x00, 0x1A, 0x4D);

enum UnitsScreenMode { unitsModeChecking, unitsModeDenied, unitsModeLoading, unitsModeError, unitsModeList };

QString unitsText(const char *key) {
    return widgets::kitText(key);
}

QLabel *unitsLabel(const QString &text, const QString &css, QWidget *parent, const QString &objectName = {}) {
    return signin::styledLabel(text, css, objectName, parent);
}

bool unitsFieldContains(const std::optional<QString> &field, const QString &needle) {
    return field && field->toLower().contains(needle);
}

QWidget *unitsCentredMessage(widgets::KitIcon icon, const QString &title, const QString &text, QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *glyph = new QLabel(page);
    glyph->setPixmap(widgets::kitIconSet(icon, QColor(0x94, 0xA3, 0xB8), 56).pixmap(56, 56));
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    auto *heading = unitsLabel(title, QStringLiteral("color: #0F172A; font-size: 18px; font-weight: bold;"), page);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (!text.isEmpty()) {
        auto *body = unitsLabel(text, QStringLiteral("color: #475569; font-size: 14px;"), page);
        body->setAlignment(Qt::AlignCenter);
        body->setWordWrap(true);
        column->addWidget(body);
    }
    column->addStretch(1);
    return page;
}

QWidget *unitsSpinnerPage(QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *bar = new QProgressBar(page);
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    bar->setTextVisible(false);
    bar->setAccessibleName(unitsText("unitsTitle"));
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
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
    : QObject(parent), _env(env), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)) {}

UnitsScreenState::~UnitsScreenState() {
    _lifetime.invalidate();
    if (_pollTimer) {
        _env.clock().cancelTimer(_pollTimer);
    }
    _watch.reset();
}

std::optional<Unit> UnitsScreenState::unitById(const QString &id) const {
    for (const Unit &unit : _units) {
        if (unit.id == id) {
            return unit;
        }
    }
    return std::nullopt;
}

void UnitsScreenState::start() {
    appLog(QStringLiteral("[units] initState org=") + _organizationId + QStringLiteral(" member=") +
           _memberId.value_or(QStringLiteral("null")));
    schedulePoll();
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

void UnitsScreenState::schedulePoll() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _pollTimer = _env.clock().startTimer(std::chrono::milliseconds(kPermissionPollMs), [this, alive] {
        if (!alive) {
            return;
        }
        _pollTimer = 0;
        schedulePoll();
        fireAndForget(checkPermissions(), kUnitsScreenTag, QStringLiteral("rights check"));
    });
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
        emit failed(unitsText("unitsLoadFailed"));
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
    try {
        auto deleting = guarded(alive, _env.deleteUnit(unit));
        co_await deleting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[units] delete error=") + errorText(std::current_exception()));
        emit failed(unitsText("unitsDeleteFailed"));
        co_return false;
    }
    emit succeeded(unitsText("unitsDeleted").arg(unit.name));
    co_return true;
}

// ---------------------------------------------------------------------------------------------

UnitsScreen::UnitsScreen(UnitsEnvironment &env, QString organizationId, std::optional<QString> memberId,
                         QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("unitsScreen"));
    _state = new UnitsScreenState(env, organizationId, std::move(memberId), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new widgets::AppHeaderBar(unitsText("unitsTitle"), this);
    auto *back = widgets::AppHeaderBar::makeButton(widgets::KitIcon::ArrowBack, unitsText("unitsBack"),
                                                   QStringLiteral("unitsBack"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { _env.close(this); });
    _optionsButton = widgets::AppHeaderBar::makeButton(widgets::KitIcon::MoreVertical, unitsText("unitsOptions"),
                                                       QStringLiteral("unitsOptions"), bar);
    bar->addAction(_optionsButton);
    connect(_optionsButton, &QToolButton::clicked, this, [this] { openOptionsMenu(_optionsButton); });
    if (_env.offersDrawer()) {
        _drawerButton = widgets::AppHeaderBar::makeButton(widgets::KitIcon::Menu, unitsText("unitsMenu"),
                                                          QStringLiteral("unitsDrawer"), bar);
        bar->addAction(_drawerButton);
        connect(_drawerButton, &QToolButton::clicked, this,
                [this] { _env.openDrawer(this, _state->organizationId(), _state->memberId(), false); });
    }
    outer->addWidget(bar);

    _modes = new QStackedWidget(this);
    _modes->setObjectName(QStringLiteral("unitsModes"));
    _modes->addWidget(unitsSpinnerPage(_modes));
    _modes->addWidget(unitsCentredMessage(widgets::KitIcon::Lock, unitsText("unitsNoPermissionTitle"),
                                          unitsText("unitsNoAccess"), _modes));
    _modes->addWidget(unitsSpinnerPage(_modes));

    auto *errorPage = new QWidget(_modes);
    auto *errorColumn = new QVBoxLayout(errorPage);
    errorColumn->addStretch(1);
    auto *errorGlyph = new QLabel(errorPage);
    errorGlyph->setPixmap(widgets::kitIconSet(widgets::KitIcon::ErrorCircle, QColor(0xDC, 0x26, 0x26), 56).pixmap(56));
    errorGlyph->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorGlyph);
    _errorText = unitsLabel(QString(), QStringLiteral("color: #0F172A; font-size: 14px;"), errorPage,
                            QStringLiteral("unitsErrorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    errorColumn->addWidget(_errorText);
    auto *retry = signin::outlinedButton(unitsText("unitsReload"), QStringLiteral("unitsErrorReload"), errorPage);
    retry->setIcon(widgets::kitIconSet(widgets::KitIcon::Refresh, kUnitsNavy, 18));
    connect(retry, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->loadUnits(false), kUnitsScreenTag, QStringLiteral("reload")); });
    errorColumn->addWidget(retry, 0, Qt::AlignCenter);
    errorColumn->addStretch(1);
    _modes->addWidget(errorPage);

    // The list: header card, search field and the cards, in one scroll view.
    auto *scroll = new QScrollArea(_modes);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _listPage = new QWidget;
    _listPage->setObjectName(QStringLiteral("unitsListPage"));
    auto *column = new QVBoxLayout(_listPage);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    auto *header = new QFrame(_listPage);
    header->setObjectName(QStringLiteral("unitsHeaderCard"));
    header->setStyleSheet(QStringLiteral("QFrame#unitsHeaderCard { background: white; border-radius: 14px; }"));
    auto *headerColumn = new QVBoxLayout(header);
    auto *headingRow = new QHBoxLayout;
    auto *headset = new QLabel(header);
    headset->setPixmap(widgets::icon(QStringLiteral("headset_mic"), kUnitsNavy, 24).pixmap(24, 24));
    headingRow->addWidget(headset);
    headingRow->addWidget(unitsLabel(unitsText("unitsTitle"),
                                     QStringLiteral("color: #001A4D; font-size: 17px; font-weight: bold;"), header));
    headingRow->addStretch(1);
    headerColumn->addLayout(headingRow);
    headerColumn->addWidget(
        unitsLabel(unitsText("unitsHeaderLine"), QStringLiteral("color: #475569; font-size: 13px;"), header));
    auto *add = signin::primaryButton(unitsText("unitsAddUnit"), kUnitsNavy, QStringLiteral("unitsAddUnit"), header);
    add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
    connect(add, &QPushButton::clicked, this, [this] { openEditor(); });
    headerColumn->addWidget(add);
    column->addWidget(header);

    _search = new QLineEdit(_listPage);
    _search->setObjectName(QStringLiteral("units_search"));
    _search->setPlaceholderText(unitsText("unitsSearchHint"));
    _search->setAccessibleName(unitsText("unitsSearchHint"));
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #CBD5E1;"
                                          " border-radius: 10px; padding: 8px; font-size: 14px; }"
                                          "QLineEdit:focus { border: 2px solid #001A4D; }"));
    auto *searchRow = new QHBoxLayout;
    auto *searchGlyph = new QLabel(_listPage);
    searchGlyph->setPixmap(widgets::icon(QStringLiteral("search"), QColor(0x64, 0x74, 0x8B), 20).pixmap(20, 20));
    searchRow->addWidget(searchGlyph);
    searchRow->addWidget(_search, 1);
    auto *clear = new QToolButton(_listPage);
    clear->setObjectName(QStringLiteral("unitsSearchClear"));
    clear->setIcon(widgets::kitIconSet(widgets::KitIcon::Close, QColor(0x47, 0x55, 0x69), 18));
    clear->setToolTip(unitsText("unitsSearchClear"));
    clear->setAccessibleName(clear->toolTip());
    clear->setAutoRaise(true);
    clear->hide();
    searchRow->addWidget(clear);
    connect(clear, &QToolButton::clicked, this, [this] { _search->clear(); });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        _state->filterUnits(text);
    });
    column->addLayout(searchRow);

    _listHost = new QWidget(_listPage);
    _listColumn = new QVBoxLayout(_listHost);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(10);
    column->addWidget(_listHost);
    column->addStretch(1);
    scroll->setWidget(_listPage);
    _modes->addWidget(scroll);

    QPointer<UnitsScreenState> state(_state);
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        organizationId, std::nullopt, {DataRefreshArea::units},
        [state]() -> QCoro::Task<void> {
            if (state && state->hasPermission()) {
                auto loading = state->loadUnits(true);
                co_await loading;
            }
        },
        _modes);
    outer->addWidget(new widgets::AppBackground(wrapped, this), 1);

    connect(_state, &UnitsScreenState::changed, this, [this] { rebuild(); });
    connect(_state, &UnitsScreenState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &UnitsScreenState::succeeded, this,
            [this](const QString &message) { widgets::CustomSnackBar::showSuccess(this, message); });
    connect(_state, &UnitsScreenState::permissionLost, this,
            [this] { widgets::UnauthorizedDialog::show(this, unitsText("unitsPermissionLost")); });
    rebuild();
    _state->start();
}

UnitsScreen::~UnitsScreen() {
    _lifetime.invalidate();
}

QWidget *UnitsScreen::unitCard(const QString &unitId) const {
    return _listHost->findChild<QWidget *>(QStringLiteral("unit_card_") + unitId);
}

void UnitsScreen::rebuild() {
    const bool permitted = !_state->checkingPermission() && _state->hasPermission();
    _optionsButton->setVisible(permitted);
    if (_drawerButton) {
        _drawerButton->setVisible(permitted);
    }
    if (_state->checkingPermission()) {
        _modes->setCurrentIndex(unitsModeChecking);
    } else if (!_state->hasPermission()) {
        _modes->setCurrentIndex(unitsModeDenied);
    } else if (_state->loading()) {
        _modes->setCurrentIndex(unitsModeLoading);
    } else if (_state->loadError()) {
        _errorText->setText(unitsText("unitsLoadFailedPrefix") + *_state->loadError());
        _modes->setCurrentIndex(unitsModeError);
    } else {
        rebuildList();
        _modes->setCurrentIndex(unitsModeList);
    }
}

void UnitsScreen::rebuildList() {
    while (QLayoutItem *item = _listColumn->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
    if (_state->units().empty()) {
        QWidget *empty = unitsCentredMessage(widgets::KitIcon::Person, unitsText("unitsEmptyTitle"),
                                             unitsText("unitsEmptyText"), _listHost);
        empty->setObjectName(QStringLiteral("unitsEmpty"));
        auto *add =
            signin::primaryButton(unitsText("unitsAddUnit"), kUnitsNavy, QStringLiteral("unitsEmptyAdd"), empty);
        connect(add, &QPushButton::clicked, this, [this] { openEditor(); });
        static_cast<QVBoxLayout *>(empty->layout())
            ->insertWidget(empty->layout()->count() - 1, add, 0, Qt::AlignCenter);
        _listColumn->addWidget(empty);
        return;
    }
    if (_state->shownUnits().empty()) {
        QWidget *none = unitsCentredMessage(widgets::KitIcon::Search, unitsText("unitsNoneFoundTitle"),
                                            unitsText("unitsNoneFoundFor").arg(_state->searchText()), _listHost);
        none->setObjectName(QStringLiteral("unitsNoneFound"));
        _listColumn->addWidget(none);
        return;
    }
    for (const Unit &unit : _state->shownUnits()) {
        _listColumn->addWidget(buildCard(unit, _listHost));
    }
}

QWidget *UnitsScreen::buildCard(const Unit &unit, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("unit_card_") + unit.id);
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: white; border-radius: 14px; }").arg(card->objectName()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 8, 12);
    auto *row = new QHBoxLayout;
    row->addWidget(widgets::UnitIconHelper::buildUnitIconContainer(unit, 48, std::nullopt, std::nullopt, card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(unitsLabel(unit.name, QStringLiteral("color: #0F172A; font-size: 15px; font-weight: bold;"), card,
                                QStringLiteral("unitName")));
    if (unit.description && !unit.description->isEmpty()) {
        auto *shortText = unitsLabel(*unit.description, QStringLiteral("color: #64748B; font-size: 12px;"), card,
                                     QStringLiteral("unitShortText"));
        texts->addWidget(shortText);
    }
    row->addLayout(texts, 1);
    auto *menu = new QToolButton(card);
    menu->setObjectName(QStringLiteral("unit_menu_") + unit.id);
    menu->setIcon(widgets::kitIconSet(widgets::KitIcon::MoreVertical, QColor(0x47, 0x55, 0x69), 22));
    menu->setToolTip(unitsText("unitsCardMenu").arg(unit.name));
    menu->setAccessibleName(menu->toolTip());
    menu->setAutoRaise(true);
    const QString unitId = unit.id;
    connect(menu, &QToolButton::clicked, this, [this, unitId, menu] { openCardMenu(unitId, menu); });
    row->addWidget(menu, 0, Qt::AlignTop);
    column->addLayout(row);

    const bool hasResponsible = unit.defaultResponsible && !unit.defaultResponsible->isEmpty();
    const bool hasPhone = unit.phoneNumber && !unit.phoneNumber->isEmpty();
    auto *chips = new QHBoxLayout;
    const QString chipCss =
        QStringLiteral("QPushButton { color: #334155; background: #F1F5F9; border: none;"
                       " border-radius: 8px; padding: 4px 10px; font-size: 12px; text-align: left; }"
                       "QPushButton:focus { border: 2px solid #001A4D; }");
    if (hasResponsible) {
        auto *chip = unitsLabel(unitsText("unitsChip").arg(unitsText("unitsResponsible"), *unit.defaultResponsible),
                                QStringLiteral("color: #334155; background: #F1F5F9; border-radius: 8px;"
                                               " padding: 4px 10px; font-size: 12px;"),
                                card, QStringLiteral("unitResponsibleChip"));
        chips->addWidget(chip);
    }
    if (hasPhone) {
        auto *chip = new QPushButton(unitsText("unitsChip").arg(unitsText("unitsPhone"), *unit.phoneNumber), card);
        chip->setObjectName(QStringLiteral("unitPhoneChip"));
        chip->setIcon(widgets::icon(QStringLiteral("content_copy"), QColor(0x64, 0x74, 0x8B), 14));
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setStyleSheet(chipCss);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(chip->text());
        connect(chip, &QPushButton::clicked, this, [this, unitId] { copyPhone(unitId); });
        chips->addWidget(chip);
    }
    if (!hasResponsible && !hasPhone) {
        chips->addWidget(unitsLabel(unitsText("unitsNoInfo"),
                                    QStringLiteral("color: #94A3B8; font-size: 12px; font-style: italic;"), card,
                                    QStringLiteral("unitNoInfo")));
    }
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

void UnitsScreen::openOptionsMenu(QWidget *anchor) {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("unitsOptionsMenu"));
    menu->addAction(widgets::icon(QStringLiteral("add"), kUnitsNavy, 20), unitsText("unitsAdd"), this,
                    [this] { openEditor(); });
    menu->addAction(widgets::icon(QStringLiteral("refresh"), kUnitsNavy, 20), unitsText("unitsReload"), this,
                    [this] { fireAndForget(_state->loadUnits(false), kUnitsScreenTag, QStringLiteral("reload")); });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void UnitsScreen::openCardMenu(const QString &unitId, QWidget *anchor) {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("unitCardMenuList"));
    menu->addAction(widgets::icon(QStringLiteral("edit"), kUnitsNavy, 20), unitsText("unitsEdit"), this,
                    [this, unitId] {
                        if (const std::optional<Unit> unit = _state->unitById(unitId)) {
                            openEditor(*unit);
                        }
                    });
    menu->addAction(
        widgets::icon(QStringLiteral("delete"), QColor(0xDC, 0x26, 0x26), 20), unitsText("unitsDelete"), this,
        [this, unitId] { fireAndForget(confirmAndDelete(unitId), kUnitsScreenTag, QStringLiteral("delete")); });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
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
        widgets::CustomSnackBar::showSuccess(self, unitsText("unitsSaved"));
    });
    _env.push(this, editor);
}

QCoro::Task<void> UnitsScreen::confirmAndDelete(QString unitId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<Unit> unit = _state->unitById(unitId);
    if (!unit) {
        co_return;
    }
    widgets::ConfirmOptions options;
    options.confirmLabel = unitsText("unitsDelete");
    options.cancelLabel = unitsText("unitsCancel");
    auto asking =
        guarded(alive, widgets::AppConfirmDialog::show(this, unitsText("unitsDeleteTitle"),
                                                       unitsText("unitsDeleteMessage").arg(unit->name), options));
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
    widgets::CustomSnackBar::showSuccess(this, unitsText("unitsPhoneCopied"));
}

} // namespace quorvel
