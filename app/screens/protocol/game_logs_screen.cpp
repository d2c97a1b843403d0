/*
 * Shows the protocol of one game as a searchable list and turns presses, keys and menus into calls
 * on GameLogsState, which holds the entries. The state's changed signal leads to refresh(), which
 * picks the loading, failure or content page, and on to rebuildRows(), which gives the model new
 * rows when the content or the filter has changed. The screen is also handed to the state as its
 * partner for questions and notices, which it answers with dialogs, sheets and snack bars.
 * Thumbnails are loaded when the delegate asks for them and cached by key.
 */
#include "screens/protocol/game_logs_screen.h"

#include "screens/core/delete_question.h"
#include "screens/protocol/edit_game_log_screen.h"
#include "screens/protocol/score_correction_dialogs.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"

#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/gameday/game_screen_pages.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace game_logs_view {

const QColor kMenuInk(theme::AppColors::textPrimary);
const QColor kMenuRed(theme::AppColors::danger);
const QColor kListNavy(theme::AppColors::brand);
// Side of the decoded thumbnails in pixels; the cache holds pictures of this size and not the full
// photos.
constexpr int kPictureSize = 108;

QString gameLogsViewText(const char *key) {
    return widgets::kitText(key);
}

QPushButton *reloadButton(const QString &label, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(widgets::icon(QStringLiteral("refresh"), kListNavy, 18), label, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The size is set before read(), so scaling is part of reading and a large photo is not kept at
// full size. Data that cannot be read gives a null pixmap, which the callers store as the mark of
// a failed load.
QPixmap decodePicture(QImageReader &reader) {
    reader.setScaledSize(QSize(kPictureSize, kPictureSize));
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

} // namespace game_logs_view

using namespace game_logs_view;

GameLogsScreen::GameLogsScreen(ProtocolEnvironment &env, GameLogsArguments arguments, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("game_logs_screen"));
    // Made before the widgets, because their connections use it. The *this argument is the
    // interface through which the state asks and notifies; the last one makes the screen its
    // parent, so Qt deletes it with the screen.
    _state = new GameLogsState(env, std::move(arguments), *this, this);

    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 12, 0, 0}, 8);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("game_logs_header"));
    auto *headerRow = widgets::newLayout<QHBoxLayout>(_header, {16, 0, 12, 0});
    headerRow->addWidget(
        workspace_kit::label(gameLogsViewText("gameLogsTitle"), QStringLiteral("game_logs_title"), _header), 1);
    _menuButton = new QToolButton(_header);
    _menuButton->setObjectName(QStringLiteral("gameday_protocol_menu"));
    _menuButton->setIcon(widgets::icon(QStringLiteral("more_vert"), kMenuInk, 22));
    _menuButton->setIconSize(QSize(22, 22));
    _menuButton->setToolTip(gameLogsViewText("gameLogsMenuButton"));
    _menuButton->setAccessibleName(gameLogsViewText("gameLogsMenuButton"));
    _menuButton->setAutoRaise(true);
    _menuButton->setFixedSize(36, 36);
    _menuButton->setCursor(Qt::PointingHandCursor);
    connect(_menuButton, &QToolButton::clicked, this, [this] { openMenu(); });
    headerRow->addWidget(_menuButton);
    column->addWidget(_header);

    auto *bodyHost = new QWidget(this);
    // Stacks the three pages built below; refresh() decides which one is seen.
    _body = new QStackedLayout(bodyHost);

    _loadingPage = new QWidget(bodyHost);
    auto *loadingColumn = new QVBoxLayout(_loadingPage);
    auto *spinner = new widgets::BusySpinner(kListNavy, 32, _loadingPage);
    spinner->setObjectName(QStringLiteral("game_logs_loading"));
    // Stretches of 1 above and 2 below put the spinner a third of the way down the free height: of
    // 300 free pixels, 100 lie above it and 200 below.
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(2);
    _body->addWidget(_loadingPage);

    _failedPage = new QWidget(bodyHost);
    auto *failedColumn = new QVBoxLayout(_failedPage);
    failedColumn->addStretch(1);
    auto *failedText = workspace_kit::label(gameLogsViewText("gameLogsLoadError"),
                                            QStringLiteral("game_logs_failed_text"), _failedPage);
    failedText->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(failedText);
    auto *failedReload =
        reloadButton(gameLogsViewText("gameLogsReload"), QStringLiteral("game_logs_failed_reload"), _failedPage);
    connect(failedReload, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->load(), QStringLiteral("GameLogsScreen"), QStringLiteral("reload")); });
    failedColumn->addWidget(failedReload, 0, Qt::AlignHCenter);
    failedColumn->addStretch(2);
    _body->addWidget(_failedPage);

    _contentPage = new QWidget(bodyHost);
    auto *content = widgets::newLayout<QVBoxLayout>(_contentPage, {0, 0, 0, 0}, 8);
    // Serves a failed load while entries are still on show; the failure page above covers the case
    // with no entries.
    _errorButton =
        reloadButton(gameLogsViewText("gameLogsLoadError"), QStringLiteral("game_logs_error_reload"), _contentPage);
    connect(_errorButton, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->load(), QStringLiteral("GameLogsScreen"), QStringLiteral("reload")); });
    auto *errorRow = widgets::newLayout<QHBoxLayout>(nullptr, {16, 0, 16, 0});
    errorRow->addWidget(_errorButton);
    errorRow->addStretch(1);
    content->addLayout(errorRow);
    _readOnly =
        workspace_kit::label(gameLogsViewText("gameLogsReadOnly"), QStringLiteral("game_logs_read_only"), _contentPage);
    auto *readOnlyRow = widgets::newLayout<QHBoxLayout>(nullptr, {16, 0, 16, 0});
    readOnlyRow->addWidget(_readOnly);
    content->addLayout(readOnlyRow);

    _search = page_scaffold::searchField(_contentPage, QStringLiteral("game_logs_search"),
                                         gameLogsViewText("gameLogsSearchHint"), gameLogsViewText("gameLogsSearchHint"),
                                         QColor(theme::AppColors::textMuted));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(40);
    // The state does the filtering; rebuildRows() later asks it for the places that match.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &query) { _state->setQuery(query); });
    auto *searchRow = widgets::newLayout<QHBoxLayout>(nullptr, {16, 0, 16, 0});
    searchRow->addWidget(_search);
    content->addLayout(searchRow);

    _model = new ProtocolEntryModel(this);
    _delegate = new ProtocolEntryDelegate(this);
    // thumbnailFor() must answer without waiting for the backend; a picture that is not loaded yet
    // comes with a later repaint.
    _delegate->setThumbnailSource([this](const QString &id) { return thumbnailFor(id); });
    _list = new QListView(_contentPage);
    _list->setObjectName(QStringLiteral("game_logs_list"));
    _list->setAccessibleName(gameLogsViewText("gameLogsListName"));
    setUpProtocolEntryList(*_list, *_model, *_delegate);
    // Comes after the shared set-up, so this value is the one that stays.
    _list->setMouseTracking(false);
    // Brings the list's key presses to eventFilter(), which gives Enter and Space their meaning.
    _list->installEventFilter(this);
    // A press on the card opens the actions of structured entries alone; entries without an event
    // code have the overflow button for that. The entry is looked up again at each press, because
    // the list may have changed since the row was drawn.
    connect(_delegate, &ProtocolEntryDelegate::cardPressed, this, [this](const QString &id) {
        const GameLog *entry = entryById(id);
        if (entry && entry->eventCode && _state->canModify(*entry)) {
            fireAndForget(_state->showStructuredActions(*entry), QStringLiteral("GameLogsScreen"),
                          QStringLiteral("entry actions"));
        }
    });
    // The button's rectangle is not used: openEntryMenu() works it out itself, as it is also
    // called from the keyboard, where no press supplies one.
    connect(_delegate, &ProtocolEntryDelegate::overflowPressed, this,
            [this](const QString &id, const QRect &) { openEntryMenu(id); });
    connect(_delegate, &ProtocolEntryDelegate::expandPressed, this,
            [this](const QString &id) { _state->toggleExpanded(id); });
    content->addWidget(_list, 1);
    _empty = workspace_kit::label(gameLogsViewText("gameLogsEmpty"), QStringLiteral("game_logs_empty"), _contentPage);
    _empty->setAlignment(Qt::AlignCenter);
    // Shares the place of the list: rebuildRows() shows one of the two and hides the other.
    content->addWidget(_empty, 1);
    _body->addWidget(_contentPage);
    column->addWidget(bodyHost, 1);

    // Connected before start(), so no signal of the first load is missed.
    connect(_state, &GameLogsState::changed, this, &GameLogsScreen::refresh);
    connect(_state, &GameLogsState::photoRead, this, &GameLogsScreen::showPicture);
    connect(_state, &GameLogsState::addRequested, this,
            [this] { fireAndForget(openAddForm(), QStringLiteral("GameLogsScreen"), QStringLiteral("add entry")); });
    // Chooses a page right away, without waiting for the state's first signal.
    refresh();
    _state->start();
}

GameLogsScreen::~GameLogsScreen() {
    // Closed by hand while the screen is still whole. As a child object the state is deleted
    // later, by the base class, when the members of this class are already gone.
    _state->close();
}

void GameLogsScreen::refresh() {
    const GameLogsState &state = *_state;
    // A read-only screen has no header, and so no menu button, unless the state grants audit
    // access.
    _header->setVisible(!state.arguments().readOnly || state.auditAccess());
    // The rows stay untouched during a load; the first call that finds it over brings them up to
    // date.
    if (state.loading()) {
        _body->setCurrentWidget(_loadingPage);
        return;
    }
    // With no entries the failure takes the whole page. With entries it shrinks to the button
    // above the list, so what is there can still be read.
    if (state.loadError() && state.entries().empty()) {
        _body->setCurrentWidget(_failedPage);
        return;
    }
    _body->setCurrentWidget(_contentPage);
    _errorButton->setVisible(state.loadError());
    _readOnly->setVisible(state.arguments().readOnly);
    rebuildRows();
}

// Turns entries into what the delegate draws, one row per entry and in the same order.
// rebuildRows() depends on that order, since the filter's places are positions in this list.
std::vector<ProtocolRowView> GameLogsScreen::rowsFor(const GameLogsState &state, const std::vector<GameLog> &entries) {
    std::vector<ProtocolRowView> rows;
    rows.reserve(entries.size());
    const Game &game = state.game();
    const ProtocolMediaCounts &counts = state.mediaCounts();
    const QString radioPartner = gameLogsViewText("gameLogsRadioPartner");
    const QString reporter = gameLogsViewText("gameLogsReporter");
    for (const GameLog &entry : entries) {
        ProtocolRowView row;
        row.id = entry.id;
        row.message = entry.message;
        row.structured = entry.eventCode.has_value();
        row.eventCode = entry.eventCode.value_or(QString());
        const GameLogDisplay &display = state.display(entry);
        const QString shownReporter = display.reporterName.value_or(QStringLiteral("-"));
        row.clockTime = display.clockTime;
        row.matchTime = display.matchTime;
        row.pending = state.waitsForSync(entry.id);
        row.refused = state.isRefused(entry.id);
        row.expanded = state.isExpanded(entry.id);
        row.canModify = state.canModify(entry);
        // An entry without a count has neither files nor audio, so both marks stay off when the
        // lookup finds nothing.
        const auto count = counts.constFind(entry.id);
        row.hasFiles = count != counts.cend() && count.value().files > 0;
        row.hasAudio = count != counts.cend() && count.value().audios > 0;
        if (row.structured) {
            // The badge needs a goal event and a non-empty team side.
            row.goalBadge = protocolGoalEvent(row.eventCode) && entry.teamSide && !entry.teamSide->isEmpty();
            const bool homeSide = entry.teamSide == QStringLiteral("home");
            row.clubName = homeSide ? game.homeTeam : game.guestTeam;
            row.clubAbbreviation = (homeSide ? game.homeAbbreviation : game.guestAbbreviation).value_or(QString());
            // A structured entry without a reporter gets no reporter line, while a free entry
            // below prints one with a dash.
            if (shownReporter != QLatin1String("-") && !shownReporter.isEmpty()) {
                row.reporterLine = reporter.arg(shownReporter);
            }
        } else {
            row.hasUnit = entry.unitId.has_value();
            row.heading = radioPartner.arg(display.unitName.value_or(QStringLiteral("-")));
            row.reporterLine = reporter.arg(shownReporter);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Patches the old rows by walking both lists side by side. With old rows a, b, c, entries x, a, b,
// c and changed ids x and b, it builds x, keeps a, builds b, steps over the old b and keeps c. If
// the lists do not line up, it returns none and the caller builds everything.
std::optional<std::vector<ProtocolRowView>> GameLogsScreen::rowsAfter(const GameLogsState &state,
                                                                      const std::vector<ProtocolRowView> &before,
                                                                      const QSet<QString> &changed) {
    const std::vector<GameLog> &entries = state.entries();
    std::vector<ProtocolRowView> rows;
    rows.reserve(entries.size());
    std::size_t old = 0;
    for (const GameLog &entry : entries) {
        if (changed.contains(entry.id)) {
            // One entry in gives one row out, so front() exists.
            std::vector<ProtocolRowView> fresh = rowsFor(state, {entry});
            rows.push_back(std::move(fresh.front()));
            continue;
        }
        // The other entries kept their order: the next old row of an unchanged entry is this one's.
        while (old < before.size() && changed.contains(before[old].id)) {
            ++old;
        }
        // An unchanged entry that is not next among the old rows means the order moved or the list
        // of changes is incomplete, so the patch is given up.
        if (old >= before.size() || before[old].id != entry.id) {
            return std::nullopt;
        }
        rows.push_back(before[old]);
        // The old row's measures are handed on, which spares the list a new measuring of an
        // unchanged row.
        rows.back().measures.keep(before[old].measures);
        ++old;
    }
    return rows;
}

// Works in two steps: first it brings _allRows up to the state's revision, by patch or from
// scratch, then it gives the model the places that pass the filter. changedOnly stays set when the
// patch worked and picks the narrower model update.
void GameLogsScreen::rebuildRows() {
    const GameLogsState::RowsChange &change = _state->lastRowsChange();
    std::optional<QSet<QString>> changedOnly;
    // The patch fits one step exactly: with rows at revision 7 and a change from 7 to 8, it is
    // used if the state stands at 8. At 9 a further change lies between, and the rows are built
    // anew.
    if (_allRows && _rowsRevision == change.before && _state->contentRevision() == change.after) {
        // Only some entries changed: the other rows, measured already, are kept.
        if (std::optional<std::vector<ProtocolRowView>> rows = rowsAfter(*_state, *_allRows, change.ids)) {
            // A new list replaces the old one, which is not altered, because the model shares it
            // until it is given the next.
            _allRows = std::make_shared<const std::vector<ProtocolRowView>>(std::move(*rows));
            _rowsRevision = _state->contentRevision();
            changedOnly = change.ids;
        }
    }
    bool rebuilt = changedOnly.has_value();
    // Catches what the patch did not cover: no rows yet, another revision, or a row count that
    // differs from the entries, which would make the filter's places point at the wrong rows.
    if (!_allRows || _rowsRevision != _state->contentRevision() || _allRows->size() != _state->entries().size()) {
        _allRows = std::make_shared<const std::vector<ProtocolRowView>>(rowsFor(*_state, _state->entries()));
        _rowsRevision = _state->contentRevision();
        changedOnly.reset();
        rebuilt = true;
    }
    // Positions in _allRows of the entries that pass the search: if the first and last of three
    // entries match, these are 0 and 2.
    std::vector<int> shown = _state->filteredPlaces();
    _anyShown = !shown.empty();
    // The same rows at the same places: the list, its layout and its current row stay as they are.
    if (!rebuilt && shown == _shownPlaces) {
        _list->setVisible(_anyShown);
        _empty->setVisible(!_anyShown);
        return;
    }
    // Copied here, because shown is moved into the model below.
    _shownPlaces = shown;
    // The model update can move the scroll bar, so its position is taken before and set again
    // after.
    const int scroll = _list->verticalScrollBar()->value();
    if (changedOnly) {
        _model->updateRows(_allRows, std::move(shown), *changedOnly);
    } else {
        _model->setRows(_allRows, std::move(shown));
    }
    _list->verticalScrollBar()->setValue(scroll);
    _list->setVisible(_anyShown);
    _empty->setVisible(!_anyShown);
}

// An id without a row in the model gives null, even if the state still has the entry. The pointer
// leads into the state's own list and holds until that list changes, so a longer use needs a copy.
const GameLog *GameLogsScreen::entryById(const QString &id) const {
    if (_model->rowOf(id) < 0) {
        return nullptr;
    }
    for (const GameLog &entry : _state->entries()) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

// The keyboard's way to an entry: the action sheet for a structured one, the menu for a free one.
// An entry that may not be changed gets no reaction.
void GameLogsScreen::activate(const QString &id) {
    const GameLog *entry = entryById(id);
    if (!entry || !_state->canModify(*entry)) {
        return;
    }
    if (entry->eventCode) {
        fireAndForget(_state->showStructuredActions(*entry), QStringLiteral("GameLogsScreen"),
                      QStringLiteral("entry actions"));
    } else {
        openEntryMenu(id);
    }
}

bool GameLogsScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = _list->currentIndex();
        // Without a current row, current.row() is -1; the tests below expect a null pointer for
        // that.
        const ProtocolRowView *row = _model->rowAt(current.row());
        if (row && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            activate(row->id);
            // Returning true keeps the key from the list, which would otherwise handle it as well.
            return true;
        }
        if (row && key->key() == Qt::Key_Space) {
            // This can lead to a rebuild of the rows that row points into, so row is not read
            // after it.
            _state->toggleExpanded(row->id);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QMenu *GameLogsScreen::openMenu() {
    // The first string of an entry is the value that selectMenu() receives, so it has to match
    // what the state expects; the text on show can change freely.
    const QList<GameMenuEntry> entries{
        {"restore", gameLogsViewText("gameLogsMenuRestore"), QStringLiteral("sync_alt"), kMenuInk},
        {"reload", gameLogsViewText("gameLogsReload"), QStringLiteral("refresh"), kMenuInk},
        {"correct_score", gameLogsViewText("gameLogsMenuCorrectScore"), QStringLiteral("emoji_events"), kMenuInk},
        {"add", gameLogsViewText("gameLogsMenuAdd"), QStringLiteral("add"), kMenuInk},
        {"clear", gameLogsViewText("gameLogsMenuClear"), QStringLiteral("delete_outline"), kMenuRed},
        {"audit", gameLogsViewText("gameLogsMenuAudit"), QStringLiteral("shield"), kMenuInk},
    };
    QMenu *menu =
        gameMenu(this, _menu, QStringLiteral("gameday_protocol_menu_popup"), entries, _state->menuValues(),
                 QStringLiteral("gameday_protocol_"), [this](const QString &value) { _state->selectMenu(value); });
    popupUnder(menu, _menuButton);
    return menu;
}

QMenu *GameLogsScreen::openEntryMenu(const QString &id) {
    const GameLog *found = entryById(id);
    if (!found) {
        return nullptr;
    }
    // Copied, because the menu stays open after this method returns and the state's list may
    // change meanwhile. Both actions then work on the entry as it was when the menu opened.
    const GameLog entry = *found;
    // An older menu is closed before the new one takes its place in _menu.
    if (_menu) {
        _menu->close();
    }
    auto *menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("protocol_log_menu_") + id);
    QAction *edit =
        menu->addAction(widgets::icon(QStringLiteral("description"), kMenuInk, 18), gameLogsViewText("gameLogsEdit"));
    edit->setObjectName(QStringLiteral("protocol_log_edit_") + id);
    connect(edit, &QAction::triggered, this, [this, entry] {
        fireAndForget(_state->editLog(entry), QStringLiteral("GameLogsScreen"), QStringLiteral("edit"));
    });
    menu->addSeparator();
    QAction *remove = menu->addAction(widgets::icon(QStringLiteral("delete_outline"), kMenuRed, 18),
                                      gameLogsViewText("gameLogsDelete"));
    remove->setObjectName(QStringLiteral("protocol_log_delete_") + id);
    connect(remove, &QAction::triggered, this, [this, entry] {
        fireAndForget(_state->deleteLog(entry), QStringLiteral("GameLogsScreen"), QStringLiteral("delete"));
    });
    _menu = menu;
    const int row = _model->rowOf(id);
    const QRect cell = _list->visualRect(_model->index(row));
    const ProtocolRowView *view = _model->rowAt(row);
    // The menu hangs below the overflow button, whose place the delegate has to work out because
    // the button is painted and no widget. If that rectangle is empty, the menu opens at the
    // centre of the card.
    const QRect button = view ? _delegate->geometry(*view, cell).overflow : cell;
    menu->popup(_list->viewport()->mapToGlobal(button.isEmpty() ? cell.center() : button.bottomLeft()));
    return menu;
}

// Tries a photo on the device first, then the first stored one, and returns an empty pixmap while
// that is loading. _pictures serves both and keeps failures as null pixmaps, so a broken picture
// is not decoded or requested again at the next call.
QPixmap GameLogsScreen::thumbnailFor(const QString &id) {
    const QString local = _state->localPhotoPaths().value(id);
    if (!local.isEmpty()) {
        // The prefix keeps device paths apart from the keys of stored photos, which join file id
        // and path with a bar.
        const QString key = QStringLiteral("file:") + local;
        if (!_pictures.contains(key)) {
            QImageReader reader(local);
            _pictures.insert(key, decodePicture(reader));
        }
        const QPixmap picture = _pictures.value(key);
        // A device file that could not be decoded gives way to the stored photo.
        if (!picture.isNull()) {
            return picture;
        }
    }
    const auto photo = _state->firstPhotos().constFind(id);
    if (photo == _state->firstPhotos().cend()) {
        return {};
    }
    // With the path in the key, a file that gets another path is loaded again: f1|a.jpg and
    // f1|b.jpg are two pictures.
    const QString key = photo->fileId + QLatin1Char('|') + photo->filePath;
    const auto known = _pictures.constFind(key);
    if (known != _pictures.cend()) {
        return known.value();
    }
    if (!_pictureLoads.contains(key)) {
        // Noted before the request, so repeated calls ask once. The answer comes back under the
        // same key, through photoRead, to showPicture().
        _pictureLoads.insert(key);
        _state->readPhoto(key, photo->fileId, photo->filePath);
    }
    return {};
}

void GameLogsScreen::showPicture(const QString &key, const QByteArray &bytes) {
    QPixmap picture;
    if (!bytes.isEmpty()) {
        // QBuffer wants a pointer to a byte array that is not const. The copy shares its data with
        // the original, and it has to live as long as the reader.
        QByteArray data = bytes;
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        picture = decodePicture(reader);
    }
    // Stored even when empty: a null pixmap tells thumbnailFor() that the load is over.
    _pictures.insert(key, picture);
    // The repaint makes the delegate draw the rows again, and this time the picture is found in
    // the cache.
    _list->viewport()->update();
}

QCoro::Task<bool> GameLogsScreen::confirm(QString title, QString message, QString confirmLabel) {
    // The dialog gets the options for deletions whatever the label says, so this question suits
    // destructive steps.
    const widgets::ConfirmOptions options = destructiveDeleteOptions(confirmLabel, gameLogsViewText("gameLogsCancel"));
    auto asking = widgets::AppConfirmDialog::show(this, title, message, options);
    co_return co_await asking;
}

QCoro::Task<std::optional<std::pair<int, int>>> GameLogsScreen::askScore(QString homeTeam, QString guestTeam, int home,
                                                                         int guest) {
    auto asking =
        score_dialogs::askScore(this, gameLogsViewText("gameLogsMenuCorrectScore"), homeTeam, guestTeam, home, guest);
    co_return co_await asking;
}

QCoro::Task<std::optional<QStringList>> GameLogsScreen::pickGoals(QString title, std::vector<GameLog> goals,
                                                                  int count) {
    // The list is this coroutine's own copy, so it can be moved on into the dialog.
    auto picking = score_dialogs::pickGoals(this, title, std::move(goals), count);
    co_return co_await picking;
}

QCoro::Task<std::optional<QTime>> GameLogsScreen::pickTime(QString help, QTime start) {
    auto picking = score_dialogs::pickTime(this, help, start);
    co_return co_await picking;
}

QCoro::Task<std::optional<QString>> GameLogsScreen::structuredAction(GameLog entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto *edit = new QLabel(gameLogsViewText("gameLogsEdit"));
    auto *remove = new QLabel(gameLogsViewText("gameLogsDelete"));
    remove->setObjectName(QStringLiteral("game_logs_action_delete"));
    // The sheet answers with a position in this list, so the order matters: 0 is edit and 1 is
    // delete, as read at the end.
    auto *sheet = widgets::AppPickerSheet::open(this, {edit, remove}, entry.message);
    auto completion = sheet->completion();
    // Cuts the wait short when the screen goes away while the sheet is open.
    auto closing = guarded(alive, widgets::awaitOverlay(completion));
    const QVariant result = co_await closing;
    // A sheet closed without a choice gives an invalid value. toInt() would turn it into 0, which
    // means edit, so it has to be caught first.
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toInt() == 0 ? QStringLiteral("edit") : QStringLiteral("delete");
}

// Opens the form for a new entry and waits for its sheet to close. The form talks to the state
// directly: the save button calls submitManual(), and manualEntryDone either closes the sheet or
// frees the button for another try.
QCoro::Task<void> GameLogsScreen::openAddForm() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const GameLogsArguments &args = _state->arguments();
    const QHash<QString, QString> reporters =
        gameLogReporterOptions(_state->currentMemberId(), _state->userIdentifier(), _state->memberNames());
    GameLogsState *state = _state;
    std::vector<Unit> units;
    for (const GameUnit &gameUnit : args.gameUnits) {
        if (gameUnit.unit) {
            units.push_back(*gameUnit.unit);
        }
    }
    const std::optional<QString> member = _state->currentMemberId();
    // The builder captures copies and the state's pointer, not references to the locals here, so
    // it does not depend on when the sheet runs it.
    widgets::AppFormSheet::BodyBuilder body = [state, units, reporters, member](widgets::SheetOverlay *sheet) {
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        // Ties label and field together and names the field for screen readers. It captures by
        // reference, so it must not be kept beyond the builder.
        auto addLabelled = [&](const char *label, QWidget *field) {
            auto *title = new QLabel(gameLogsViewText(label), form);
            title->setBuddy(field);
            field->setAccessibleName(gameLogsViewText(label));
            column->addWidget(title);
            column->addWidget(field);
        };
        auto *unit = new QComboBox(form);
        unit->setObjectName(QStringLiteral("protocol_add_unit"));
        // Added without data, so currentData() is invalid for it and the save below sends no unit.
        unit->addItem(gameLogsViewText("gameLogsNoRadioPartner"));
        for (const Unit &u : units) {
            unit->addItem(u.name, u.id);
        }
        // Position 0 is the choice without a unit, so with units present 1 preselects the first of
        // them.
        unit->setCurrentIndex(units.empty() ? 0 : 1);
        addLabelled("gameLogsRadioPartnerLabel", unit);
        auto *reporter = new QComboBox(form);
        reporter->setObjectName(QStringLiteral("protocol_add_reporter"));
        reporter->addItem(gameLogsViewText("gameLogsNoReporter"));
        for (auto it = reporters.cbegin(); it != reporters.cend(); ++it) {
            reporter->addItem(it.value(), it.key());
        }
        if (member) {
            // findData() gives -1 for a member who is not in the list; max() turns that into 0,
            // the choice without a reporter.
            reporter->setCurrentIndex(std::max(0, reporter->findData(*member)));
        }
        addLabelled("gameLogsReporterLabel", reporter);
        auto *time = new QTimeEdit(QTime::currentTime(), form);
        time->setObjectName(QStringLiteral("protocol_add_time"));
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        addLabelled("gameLogsTimeLabel", time);
        auto *note = new QPlainTextEdit(form);
        note->setObjectName(QStringLiteral("protocol_add_message"));
        note->setPlaceholderText(gameLogsViewText("gameLogsNoteHint"));
        // Room for three lines plus 16 pixels: a line spacing of 18 gives a height of 70.
        note->setFixedHeight(note->fontMetrics().lineSpacing() * 3 + 16);
        // Tab moves on to the next field; a text box would otherwise take it as a character and
        // hold the keyboard focus.
        note->setTabChangesFocus(true);
        addLabelled("gameLogsNoteLabel", note);
        auto *save = new QPushButton(gameLogsViewText("gameLogsSave"), form);
        save->setObjectName(QStringLiteral("protocol_add_save"));
        column->addWidget(save);
        // The sheet may be gone before the state answers; the QPointer is null then.
        QPointer<widgets::SheetOverlay> open(sheet);
        QObject::connect(save, &QPushButton::clicked, form, [state, open, unit, reporter, time, note, save] {
            const QVariant unitId = unit->currentData();
            const QVariant memberId = reporter->currentData();
            // Switched off before the call, so a double press sends one entry, and an answer that
            // comes at once can still switch it on again.
            save->setEnabled(false);
            state->submitManual(unitId.isValid() ? std::optional<QString>(unitId.toString()) : std::nullopt,
                                memberId.isValid() ? std::optional<QString>(memberId.toString()) : std::nullopt,
                                time->time(), note->toPlainText());
        });
        // With form as the context object the connection ends when the form is deleted, so save is
        // not touched after that. After a failure the form keeps its contents.
        QObject::connect(state, &GameLogsState::manualEntryDone, form, [open, save](bool saved) {
            if (saved && open) {
                open->closeWith(true);
            } else {
                save->setEnabled(true);
            }
        });
        return form;
    };
    auto showing = guarded(alive, widgets::AppFormSheet::show<bool>(this, body, QStringLiteral("add"),
                                                                    gameLogsViewText("gameLogsMenuAdd")));
    co_await showing;
}

void GameLogsScreen::success(const QString &message) {
    widgets::CustomSnackBar::showSuccess(this, message);
}

void GameLogsScreen::error(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void GameLogsScreen::info(const QString &message) {
    widgets::CustomSnackBar::showInfo(this, message);
}

// Editing needs both a way to open a page and an editor environment. If either is lacking, the
// state gets an empty opener, which also takes back one set earlier.
void GameLogsScreen::setPageOpener(std::function<void(QWidget *page)> open) {
    _openPage = std::move(open);
    if (_openPage && _env.editor()) {
        _state->setEditorOpener([this](const GameLog &entry) { openEditor(entry); });
    } else {
        _state->setEditorOpener({});
    }
}

void GameLogsScreen::openEditor(const GameLog &entry) {
    EditGameLogEnvironment *editorEnv = _env.editor();
    if (!editorEnv || !_openPage) {
        return;
    }
    EditGameLogArguments arguments;
    arguments.entry = entry;
    // The game's units, named from the organisation's catalogue where the game day has no copy.
    for (const GameUnit &gameUnit : _state->arguments().gameUnits) {
        // A unit found in neither place is left out of the editor's choice.
        if (const std::optional<Unit> unit = gameUnit.unit ? gameUnit.unit : _state->unitFor(gameUnit.unitId)) {
            arguments.units.push_back(*unit);
        }
    }
    arguments.members = _state->members();
    // Without a current member the id is an empty string, which the editor takes as no uploader.
    arguments.currentMemberId = _state->currentMemberId().value_or(QString());
    arguments.organizationId = _state->game().organizationId;
    const LifetimeGuard::Token alive = _lifetime.token();
    GameLogsState *state = _state;
    // The editor can outlast this screen, so the callback holds the token and the state's pointer
    // in place of this. The token is asked first, because the state is deleted with the screen and
    // must not be read after that.
    auto *editor = new EditGameLogScreen(*editorEnv, std::move(arguments), [alive, state](const GameLog &) {
        // The list follows the local change stream; a refresh also asks the backend.
        if (alive && !state->isClosed()) {
            fireAndForget(state->refreshLogs(), QStringLiteral("GameLogsScreen"), QStringLiteral("after edit"));
        }
    });
    // The editor is made without a parent, so the opener has to take it over.
    _openPage(editor);
}

// Does nothing when no handler is set, so callers need not check.
void GameLogsScreen::standin(const QString &title) {
    if (_standin) {
        _standin(title);
    }
}

} // namespace quorvel
