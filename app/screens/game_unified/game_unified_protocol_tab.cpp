/*
 * Shows the protocol of one game as a list of cards under a collapsible search field and passes
 * what the user does on to the protocol state. Nothing here changes an entry: the buttons, the
 * menu and the search field call the state, and its changed signal leads to refresh(), which picks
 * the denied, loading or content page and replaces the rows only when its comparison finds a
 * difference. The shown entries and the model's rows are replaced together, because the delegate
 * names a pressed card by its entry id. Thumbnails load on demand: the first request starts a
 * read, and photoRead later brings the bytes.
 */
#include "screens/game_unified/game_unified_protocol_tab.h"

#include "models/game_time_calculator.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/media/photo_zoom_view.h"
#include "screens/protocol/protocol_entry_view.h"
#include "screens/settings/page_scaffold.h"
#include "services/protocol/protocol_log_search.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/floating_add_button.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kProtocolTabTag = QStringLiteral("GameUnifiedProtocolTab");
const QColor kProtocolNavy(theme::AppColors::brand);
const QColor kProtocolRed(theme::AppColors::danger);
// Room under the last card, so that the add button never lies over it.
constexpr int kAddButtonClearance = 80;

QString protocolTabText(const char *key) {
    return widgets::kitText(key);
}

// The list keeps a free band under its viewport while the add button floats there.
class ProtocolTabList final : public QListView {
public:
    using QListView::QListView;
    // setViewportMargins is protected in Qt's scroll areas, so setting the band from outside needs
    // this subclass.
    void setBottomClearance(int clearance) { setViewportMargins(0, 0, 0, clearance); }
};

} // namespace

// Builds all three pages once; afterwards refresh() only switches between them and updates their
// widgets. The closing refresh() has to stay last, since it touches nearly every widget made here,
// the list, the model and the add button among them.
GameUnifiedProtocolTab::GameUnifiedProtocolTab(GameUnifiedScreenState &state, QWidget *parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("game-unified-tab-0"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    _modes = new QStackedLayout(this);
    _modes->setContentsMargins(0, 0, 0, 0);

    _denied = new QWidget(this);
    auto *deniedColumn = new QVBoxLayout(_denied);
    auto *deniedText = workspace_kit::label(protocolTabText("wsProtoNoAccess"),
                                            QStringLiteral("workspace_protocol_no_access"), _denied);
    deniedText->setAlignment(Qt::AlignCenter);
    deniedColumn->addStretch(1);
    deniedColumn->addWidget(deniedText);
    deniedColumn->addStretch(1);
    _modes->addWidget(_denied);

    _loading = new QWidget(this);
    auto *loadingColumn = new QVBoxLayout(_loading);
    auto *spinner = new widgets::BusySpinner(kProtocolNavy, 36, _loading);
    spinner->setObjectName(QStringLiteral("workspace_protocol_loading"));
    spinner->setAccessibleName(protocolTabText("wsProtoLoading"));
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    _modes->addWidget(_loading);

    _content = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 0);
    auto *header = new QWidget(_content);
    header->setObjectName(QStringLiteral("workspace_protocol_filter_header"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerRow = widgets::newLayout<QHBoxLayout>(header, {12, 6, 12, 6});
    _panelToggle = new QPushButton(header);
    _panelToggle->setObjectName(QStringLiteral("workspace_protocol_filter_toggle"));
    _panelToggle->setFlat(true);
    _panelToggle->setCursor(Qt::PointingHandCursor);
    connect(_panelToggle, &QPushButton::clicked, this, [this] { _state.protocol().toggleFilterPanel(); });
    headerRow->addWidget(_panelToggle, 1);
    _reset = new QPushButton(protocolTabText("wsProtoReset"), header);
    _reset->setObjectName(QStringLiteral("workspace_protocol_reset"));
    _reset->setFlat(true);
    _reset->setCursor(Qt::PointingHandCursor);
    connect(_reset, &QPushButton::clicked, this, [this] { _state.protocol().resetSearch(); });
    headerRow->addWidget(_reset);
    column->addWidget(header);

    _searchRow = new QWidget(_content);
    auto *searchLine = widgets::newLayout<QHBoxLayout>(_searchRow, {12, 8, 12, 8});
    _search = page_scaffold::searchField(_searchRow, QStringLiteral("workspace_protocol_search"),
                                         protocolTabText("wsProtoSearchHint"), protocolTabText("wsProtoSearchHint"),
                                         QColor(theme::AppColors::textMuted));
    _search->setMinimumHeight(38);
    QAction *clear = _search->addAction(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textMuted), 18),
                                        QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("workspace_protocol_search_clear"));
    clear->setToolTip(protocolTabText("wsProtoSearchClear"));
    // Resets the state instead of clearing the field; the field takes over the state's text in
    // refresh().
    connect(clear, &QAction::triggered, this, [this] { _state.protocol().resetSearch(); });
    connect(_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { _state.protocol().setSearchText(text); });
    searchLine->addWidget(_search);
    column->addWidget(_searchRow);
    // The panel opens and closes by its height.
    _panelAnimation = new QPropertyAnimation(_searchRow, "maximumHeight", this);
    _panelAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    // A stop() halfway does not emit finished, so this runs only when the row has reached its
    // final height. Once open, the height limit is lifted so that the layout can size the row
    // freely; once closed, the row is hidden so that it takes no part in the layout.
    connect(_panelAnimation, &QPropertyAnimation::finished, this, [this] {
        if (_panelOpen) {
            _searchRow->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            _searchRow->hide();
        }
    });

    _model = new ProtocolEntryModel(this);
    _delegate = new ProtocolEntryDelegate(this);
    // Four lines of a message before its expand button.
    _delegate->setMessageLineLimit(4);
    _delegate->setThumbnailSource([this](const QString &id) { return thumbnailFor(id); });
    // _list must point to a ProtocolTabList, because refresh() casts it back to one to set the
    // bottom band.
    auto *list = new ProtocolTabList(_content);
    _list = list;
    _list->setObjectName(QStringLiteral("workspace_protocol_list"));
    _list->setAccessibleName(protocolTabText("wsProtoListName"));
    setUpProtocolEntryList(*_list, *_model, *_delegate);
    // The signal carries only the id, so the entry is looked up at the moment of the press, and
    // the right to change it is asked again then.
    connect(_delegate, &ProtocolEntryDelegate::cardPressed, this, [this](const QString &id) {
        const GameLog *entry = shownEntry(id);
        // Structured cards open their time edit; plain cards act only through their menu.
        if (entry && entry->eventCode && !entry->eventCode->isEmpty() && _state.protocol().canModify(*entry)) {
            // editEntry takes the entry by value, so the running task keeps its own copy even when
            // a refresh replaces _shown in the meantime.
            fireAndForget(_state.protocol().editEntry(*entry), kProtocolTabTag, QStringLiteral("edit"));
        }
    });
    connect(_delegate, &ProtocolEntryDelegate::overflowPressed, this,
            [this](const QString &id, const QRect &) { openEntryMenu(id); });
    connect(_delegate, &ProtocolEntryDelegate::expandPressed, this,
            [this](const QString &id) { _state.protocol().toggleExpanded(id); });
    column->addWidget(_list, 1);

    _empty = new QWidget(_content);
    auto *emptyColumn = new QVBoxLayout(_empty);
    auto *emptyIcon = new QLabel(_empty);
    emptyIcon->setPixmap(widgets::iconPixmap(QStringLiteral("description"), QColor(theme::AppColors::textFaint), 64));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto *emptyText =
        workspace_kit::label(protocolTabText("wsProtoEmpty"), QStringLiteral("workspace_protocol_empty"), _empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyIcon);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    column->addWidget(_empty, 1);
    _modes->addWidget(_content);

    // A child of the tab itself and in no layout, so it floats over whichever page is current;
    // placeAddButton() has to position it.
    _add = widgets::floatingAddButton(this, QStringLiteral("workspace_protocol_add"), protocolTabText("wsProtoActions"),
                                      28);
    _add->setCursor(Qt::PointingHandCursor);
    connect(_add, &QToolButton::clicked, this,
            [this] { fireAndForget(_state.protocol().showActions(), kProtocolTabTag, QStringLiteral("actions")); });

    connect(&_state, &GameUnifiedScreenState::changed, this, &GameUnifiedProtocolTab::refresh);
    connect(&_state, &GameUnifiedScreenState::photoRead, this, &GameUnifiedProtocolTab::showThumbnail);
    refresh();
}

// Gives one row per shown entry, in the same order. refresh() relies on this when it compares new
// and old rows index by index.
std::vector<ProtocolRowView> GameUnifiedProtocolTab::rowsFor(const GameUnifiedScreenState &state) {
    std::vector<ProtocolRowView> rows;
    const QList<GameLog> entries = state.protocolEntriesShown();
    rows.reserve(entries.size());
    const Game &game = state.current();
    const GameUnifiedProtocolState &part = state.protocol();
    for (const GameLog &entry : entries) {
        ProtocolRowView row;
        row.id = entry.id;
        row.message = entry.message;
        // An event code that is present but empty counts as none, so such an entry becomes a plain
        // card.
        row.structured = entry.eventCode && !entry.eventCode->isEmpty();
        row.eventCode = entry.eventCode.value_or(QString());
        row.clockTime = protocolClockTime(entry.occurredAt);
        // When no match time can be resolved, matchTime keeps its initial value and the card has
        // only its clock time.
        if (const std::optional<qint64> seconds = GameTimeCalculator::resolveForDisplay(game, entry)) {
            row.matchTime = GameTimeCalculator::format(seconds);
        }
        row.expanded = part.isExpanded(entry.id);
        row.canModify = part.canModify(entry);
        row.refused = state.isRefusedLog(entry.id);
        const GameLogMediaCount counts = state.mediaCounts().value(entry.id);
        row.hasFiles = counts.files > 0;
        row.hasAudio = counts.audios > 0;
        const QString reporter = workspace_protocol::reporterName(entry, state.memberNames());
        // The two kinds of card fill different fields: a structured one gets the club and a
        // reporter line, a plain one a heading made of the reporter and, when its unit is found,
        // the unit's name.
        if (row.structured) {
            // A goal gets its badge only when the entry also names a side.
            row.goalBadge = protocolGoalEvent(row.eventCode) && entry.teamSide && !entry.teamSide->isEmpty();
            const bool home = entry.teamSide == QStringLiteral("home");
            row.clubName = home ? game.homeTeam : game.guestTeam;
            row.clubAbbreviation = (home ? game.homeAbbreviation : game.guestAbbreviation).value_or(QString());
            row.reporterLine = reporter;
        } else {
            const std::optional<Unit> unit = workspace_protocol::unitOf(entry.unitId, state.gameUnits());
            row.hasUnit = unit.has_value();
            row.heading = reporter;
            if (unit) {
                row.heading += protocolTabText("wsProtoRadioPartnerLine").arg(unit->name);
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Runs on every change of the screen state, so it must be cheap to repeat. The order of the checks
// matters: missing rights win over loading, and loading wins over content.
void GameUnifiedProtocolTab::refresh() {
    const GameUnifiedRights &rights = _state.rights();
    const GameUnifiedProtocolState &part = _state.protocol();
    if (!rights.protocolAllowed()) {
        _modes->setCurrentWidget(_denied);
        // The button lies above the pages and would otherwise stay visible over the denied text.
        _add->hide();
        return;
    }
    _add->setVisible(rights.canEditProtocol);
    // Button and band go together: 80 pixels stay free with the edit right, 0 without it, when no
    // button covers the list.
    static_cast<ProtocolTabList *>(_list)->setBottomClearance(rights.canEditProtocol ? kAddButtonClearance : 0);
    placeAddButton();
    // Returns before the model is touched, so the earlier rows stay in place behind the spinner
    // and can be compared once loading ends.
    if (_state.logsLoading()) {
        _modes->setCurrentWidget(_loading);
        return;
    }
    _modes->setCurrentWidget(_content);
    const bool searching = !part.searchQuery().isEmpty();
    // A button reads a single & as the mark of a shortcut key, so it is doubled: "A & B" is set as
    // "A && B" and shown as "A & B". The accessible name below takes the text undoubled.
    _panelToggle->setText((part.filterPanelOpen() ? QStringLiteral("▴  ") : QStringLiteral("▾  ")) +
                          protocolTabText("wsProtoFilterTitle").replace(QLatin1Char('&'), QStringLiteral("&&")));
    _panelToggle->setAccessibleName(protocolTabText("wsProtoFilterTitle"));
    _reset->setVisible(searching);
    showFilterPanel(part.filterPanelOpen());
    // setText would move the cursor to the end and emit textChanged, which calls setSearchText
    // again. While the user types, both texts already agree and the field is left alone.
    if (_search->text() != part.searchText()) {
        _search->setText(part.searchText());
    }
    for (QAction *action : _search->actions()) {
        if (action->objectName() == QLatin1String("workspace_protocol_search_clear")) {
            action->setVisible(searching);
        }
    }
    const QList<GameLog> shown = _state.protocolEntriesShown();
    std::vector<ProtocolRowView> rows = rowsFor(_state);
    // Equal entries are not enough, since expansion, rights, member names, media counts and the
    // game can change what a card shows while its entry stays the same. The size check comes first
    // because the loop dereferences rowAt(i) for each new row.
    bool same = shown == _shown && rows.size() == size_t(_model->rowCount());
    for (size_t i = 0; same && i < rows.size(); ++i) {
        const ProtocolRowView &a = rows[i];
        const ProtocolRowView &b = *_model->rowAt(int(i));
        same = a.expanded == b.expanded && a.canModify == b.canModify && a.heading == b.heading &&
               a.reporterLine == b.reporterLine && a.hasFiles == b.hasFiles && a.hasAudio == b.hasAudio &&
               a.matchTime == b.matchTime && a.clubName == b.clubName && a.refused == b.refused;
    }
    if (!same) {
        // Must change together with the model's rows: shownEntry() looks up here the ids that the
        // delegate reports from those rows.
        _shown = shown;
        // The position is read before the rows are replaced and set again afterwards. Sizes are
        // dropped before the new rows arrive, because a card that was just expanded no longer has
        // its old height.
        const int scroll = _list->verticalScrollBar()->value();
        _delegate->forgetSizes();
        _model->setRows(std::move(rows));
        _list->verticalScrollBar()->setValue(scroll);
    }
    // Exactly one of the two is visible. A search without a match therefore shows the same empty
    // page as a protocol without entries.
    _list->setVisible(!_shown.isEmpty());
    _empty->setVisible(_shown.isEmpty());
}

// Looks first for a local copy, then in the pictures already held, and only then starts a read. A
// null pixmap means that there is nothing to show, or nothing yet. Local files are kept under
// "file:" plus their path, other photos under file id and path, so "a1" and "p/x.jpg" give
// "a1|p/x.jpg".
QPixmap GameUnifiedProtocolTab::thumbnailFor(const QString &id) {
    // A photo still waiting in the outbox shows from its copy on this device.
    const QString local = _state.pendingPhotoPathByLog().value(id);
    if (!local.isEmpty()) {
        const QString key = QStringLiteral("file:") + local;
        // A file that cannot be opened is kept as a null pixmap, so it is not tried again at each
        // request, and the lookup goes on to the photo in firstPhotoByLog.
        if (!_pictures.contains(key)) {
            QFile file(local);
            _pictures.insert(key, file.open(QIODevice::ReadOnly)
                                      ? decodePhotoCover(file.readAll(), kThumbnailBox, devicePixelRatioF())
                                      : QPixmap());
        }
        const QPixmap picture = _pictures.value(key);
        if (!picture.isNull()) {
            return picture;
        }
    }
    const auto photo = _state.firstPhotoByLog().constFind(id);
    if (photo == _state.firstPhotoByLog().cend()) {
        return {};
    }
    const QString key = photo->fileId + QLatin1Char('|') + photo->filePath;
    const auto known = _pictures.constFind(key);
    // A null pixmap left by a read without bytes counts as known too, so that photo is not
    // requested again.
    if (known != _pictures.cend()) {
        return known.value();
    }
    // The key is noted before the read starts, so further requests for the same picture while it
    // is under way do not start a second one.
    if (!_pictureLoads.contains(key)) {
        _pictureLoads.insert(key);
        _state.readPhoto(key, photo->fileId, photo->filePath);
    }
    return {};
}

// Takes the key that thumbnailFor() gave to readPhoto. Empty bytes are stored as a null pixmap,
// which marks the read as done. Repainting is enough for the picture to appear; no row changes.
void GameUnifiedProtocolTab::showThumbnail(const QString &key, const QByteArray &bytes) {
    _pictures.insert(key, bytes.isEmpty() ? QPixmap() : decodePhotoCover(bytes, kThumbnailBox, devicePixelRatioF()));
    _list->viewport()->update();
}

// refresh() calls this on every change, so an unchanged value returns at once and leaves a running
// animation alone. The first call always goes through, whatever _panelOpen holds.
void GameUnifiedProtocolTab::showFilterPanel(bool open) {
    if (_panelShown && open == _panelOpen) {
        return;
    }
    const bool first = !_panelShown;
    _panelShown = true;
    // Set before the animation starts, because its finished handler reads this to choose between
    // lifting the height limit and hiding the row.
    _panelOpen = open;
    _panelAnimation->stop();
    const int ms = widgets::KitEnvironment::duration(kFilterPanelAnimationMs);
    // The first display and a duration of 0 switch without movement. The height limit is lifted
    // here as well, since an animation stopped halfway may have left a small one behind.
    if (first || ms <= 0) {
        _searchRow->setMaximumHeight(QWIDGETSIZE_MAX);
        _searchRow->setVisible(open);
        return;
    }
    // Starts at the present height, so a change of direction continues smoothly: a row that is
    // closing and has reached 20 pixels opens again from 20, not from 0. The limit is set before
    // show(), or the row could appear at full height for a moment.
    const int from = _searchRow->isVisible() ? _searchRow->height() : 0;
    _searchRow->setMaximumHeight(from);
    _searchRow->show();
    _panelAnimation->setDuration(ms);
    _panelAnimation->setStartValue(from);
    _panelAnimation->setEndValue(open ? _searchRow->sizeHint().height() : 0);
    _panelAnimation->start();
}

// No layout moves the add button, so each new size of the tab has to place it again.
void GameUnifiedProtocolTab::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

void GameUnifiedProtocolTab::placeAddButton() {
    widgets::keepAddButtonInCorner(_add, this);
}

// The pointer leads into _shown and holds only until refresh() replaces that list; whoever needs
// the entry longer must copy it. Null when the id is no longer shown.
const GameLog *GameUnifiedProtocolTab::shownEntry(const QString &id) const {
    for (const GameLog &entry : _shown) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

void GameUnifiedProtocolTab::openEntryMenu(const QString &id) {
    const GameLog *found = shownEntry(id);
    // The entry may have gone, or the right to change it, since the card was drawn; then no menu
    // opens.
    if (!found || !_state.protocol().canModify(*found)) {
        return;
    }
    // The menu stays open while the event loop runs, and a refresh may replace _shown in that
    // time. The actions therefore capture this copy, not the pointer.
    const GameLog entry = *found;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("workspace_protocol_entry_menu"));
    // popup() returns at once, so no code here could delete the menu afterwards; it deletes itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(widgets::icon(QStringLiteral("description"), kProtocolNavy, 18),
                                    protocolTabText("wsProtoEdit"));
    edit->setObjectName(QStringLiteral("workspace_protocol_edit_") + id);
    connect(edit, &QAction::triggered, this, [this, entry] {
        fireAndForget(_state.protocol().editEntry(entry), kProtocolTabTag, QStringLiteral("edit"));
    });
    menu->addSeparator();
    QAction *remove = menu->addAction(widgets::icon(QStringLiteral("delete_outline"), kProtocolRed, 18),
                                      protocolTabText("wsProtoDelete"));
    remove->setObjectName(QStringLiteral("workspace_protocol_delete_") + id);
    connect(remove, &QAction::triggered, this, [this, entry] {
        fireAndForget(_state.protocol().deleteEntry(entry), kProtocolTabTag, QStringLiteral("delete"));
    });
    const int row = _model->rowOf(id);
    const QRect cell = _list->visualRect(_model->index(row));
    const ProtocolRowView *view = _model->rowAt(row);
    // The menu opens at the left edge of the card's menu button, 40 pixels below its top: a button
    // at (300, 120) gives (300, 160). Without a row the cell stands in for the button, and an
    // empty rectangle falls back to the centre of the cell.
    const QRect button = view ? _delegate->geometry(*view, cell).overflow : cell;
    const QPoint at = button.isEmpty() ? cell.center() : QPoint(button.left(), button.top() + 40);
    // The rectangles are in viewport coordinates, while popup() expects a position on the screen.
    menu->popup(_list->viewport()->mapToGlobal(at));
}

} // namespace quorvel
