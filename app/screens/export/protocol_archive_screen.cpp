/*
 * Shows a club's games as a list of cards from which game protocols can be previewed and exported,
 * singly or as a chosen batch. The widgets hold no data of their own: clicks and typing go to
 * ProtocolArchiveState, whose changed signal brings refreshView, which copies the state back into
 * the controls. The fixed parts are built once in the constructor, while the cards are rebuilt
 * only when a key made from their contents differs. Ticking a card therefore updates it in place.
 * Work that takes time runs as coroutines started from the click handlers, with guarded pointers
 * to the screen.
 */
#include "screens/export/protocol_archive_screen.h"

#include "screens/activity/pull_to_refresh_area.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/core/state_snack.h"
#include "screens/home/club_identity_badge.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "utils/game_display_formatters.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QColor kArchiveNavy(theme::AppColors::brand);

// The archive's filled and outlined buttons; the application's sheet draws both roles.
void styleArchiveButton(QPushButton *button, bool primary) {
    theme::AppTheme::setRole(button, primary ? "archivePrimary" : "archiveSecondary");
}

// The button has no text, so the tip also serves as the name a screen reader speaks.
QToolButton *archiveIconButton(QString icon, const QString &tip, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(widgets::icon(icon, kArchiveNavy, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QString ProtocolCenterScreen::text(const char *key) const {
    return widgets::kitText(key);
}

ProtocolCenterScreen::ProtocolCenterScreen(ProtocolArchiveEnvironment &env, QString organizationId,
                                           std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _state(new ProtocolArchiveState(env, std::move(organizationId), std::move(memberId), this)) {
    setObjectName(QStringLiteral("protocolCenterScreen"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    auto *bar = new widgets::AppHeaderBar(text("protocolArchiveTitle"), this);
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), text("protocolArchiveBack"),
                                                   QStringLiteral("protocol_archive_back"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { nav::popTop(this); });
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), text("protocolArchiveMenu"),
                                              QStringLiteral("protocol_archive_menu"), bar);
    bar->addAction(_menu);
    // Without a member id in the state, the drawer gets the one stored for the signed-in account,
    // which may be none as well.
    connect(_menu, &QToolButton::clicked, this, [this] {
        ProtocolArchiveEnvironment &archiveEnv = _state->env();
        archiveEnv.openDrawer(this, _state->organizationId(),
                              _state->memberId() ? _state->memberId() : archiveEnv.storedMemberId());
    });
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("protocolArchiveContent"));
    auto *contentColumn = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0});
    // The order in which pages are added fixes their indexes, and refreshView picks them by
    // number: 0 loading, 1 no permission, 2 loaded. A page inserted between them would shift the
    // later ones.
    _body = new QStackedWidget(content);
    contentColumn->addWidget(_body);

    // 0: loading
    auto *spinnerHost = new QWidget(_body);
    auto *spinnerColumn = new QVBoxLayout(spinnerHost);
    auto *spinner = new widgets::BusySpinner(kArchiveNavy, 32, spinnerHost);
    spinner->setObjectName(QStringLiteral("protocol_archive_loading"));
    spinner->setAccessibleName(text("protocolArchiveLoading"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(spinnerHost);
    // 1: no permission
    _noPermission = new QLabel(text("protocolArchiveNoPermission"), _body);
    _noPermission->setObjectName(QStringLiteral("protocol_archive_no_permission"));
    _noPermission->setAlignment(Qt::AlignCenter);
    _body->addWidget(_noPermission);
    // 2: loaded
    auto *loaded = new QWidget(_body);
    auto *column = widgets::newLayout<QVBoxLayout>(loaded, {16, 12, 16, 0}, 10);
    _body->addWidget(loaded);

    buildSimpleHeader();
    column->addWidget(_header);
    buildProgress();
    column->addWidget(_progressPanel);
    // Pulling the list down runs the same load as the first opening and the refresh boundary, so
    // the three ways share one path through the state.
    _list = new PullToRefreshArea([this] { return _state->load(); }, loaded);
    _list->setObjectName(QStringLiteral("protocol_pdf_list"));
    _list->scrollArea()->setWidgetResizable(true);
    _list->scrollArea()->setFrameShape(QFrame::NoFrame);
    column->addWidget(_list, 1);
    buildBottomSelectionBar();
    column->addWidget(_selectionBar);

    // Reloads when games or seasons of this organization change elsewhere. The cast can give null
    // if wrap returns another kind of widget, so refreshView tests _boundary before using it.
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        _state->organizationId(), std::nullopt, {DataRefreshArea::games, DataRefreshArea::seasons},
        [this] { return _state->load(); }, content);
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    outer->addWidget(new widgets::AppBackground(wrapped), 1);

    // Connected only now because the slots use the header, list and selection bar built above, and
    // before load starts so that none of its signals is missed.
    connect(_state, &ProtocolArchiveState::changed, this, &ProtocolCenterScreen::refreshView);
    connect(_state, &ProtocolArchiveState::progressChanged, this, &ProtocolCenterScreen::buildProgress);
    connect(_state, &ProtocolArchiveState::notice, this, &ProtocolCenterScreen::showNotice);
    // Nothing has been signalled yet, so the first view is drawn by hand from the state's initial
    // values; later ones follow changed.
    refreshView();
    fireAndForget(_state->load(), QStringLiteral("ProtocolArchive"), QStringLiteral("load"));
}

ProtocolCenterScreen::~ProtocolCenterScreen() = default;

void ProtocolCenterScreen::showNotice(ProtocolArchiveState::NoticeKind kind, const QString &message) {
    showStateSnack(this, kind, message);
}

// ---- exports ----

void ProtocolCenterScreen::startPreview(const Game &game) {
    // The preview may still be running when the screen closes. The QPointer turns null when the
    // widget is destroyed, so the coroutine can tell that its parent window is gone.
    fireAndForget(_state->previewGamePdf(game, QPointer<QWidget>(this)), QStringLiteral("ProtocolArchive"),
                  QStringLiteral("preview"));
}

void ProtocolCenterScreen::startExport(const Game &game) {
    fireAndForget(_state->exportOneGame(game, QPointer<QWidget>(this)), QStringLiteral("ProtocolArchive"),
                  QStringLiteral("export"));
}

void ProtocolCenterScreen::openEntries(const Game &game) {
    _state->env().openEntries(this, game, _state->memberId());
}

// Opens a sheet with one row per format and waits for it to close. A pressed row closes the sheet
// with its number, which becomes the format; a sheet closed without a choice gives none, which the
// caller must treat as no export chosen.
QCoro::Task<std::optional<ProtocolBatchExportFormat>> ProtocolCenterScreen::chooseBatchFormat(int count) {
    const QString title = text("protocolArchiveSheetTitle").arg(count);
    auto body = [this](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *host = new QWidget;
        auto *column = widgets::newLayout<QVBoxLayout>(host, {0, 0, 0, 0}, 10);
        auto *intro = new QLabel(text("protocolArchiveSheetText"), host);
        intro->setWordWrap(true);
        intro->setObjectName(QStringLiteral("protocol_format_intro"));
        column->addWidget(intro);
        // Builds one format row. value is the number the sheet returns for it and has to agree
        // with the mapping at the end of chooseBatchFormat. The helper captures host and column by
        // reference, so it may be called only while body runs.
        auto tile = [&](QString icon, const char *titleKey, const char *subtitleKey, const QString &name, int value) {
            auto *row = new QFrame(host);
            row->setObjectName(name);
            theme::AppTheme::setRole(row, "archiveFormatTile");
            auto *line = widgets::newLayout<QHBoxLayout>(row, {12, 10, 12, 10}, 12);
            auto *circle = new QLabel(row);
            circle->setFixedSize(40, 40);
            circle->setAlignment(Qt::AlignCenter);
            circle->setPixmap(widgets::iconPixmap(icon, kArchiveNavy, 22));
            circle->setObjectName(QStringLiteral("protocol_format_circle"));
            line->addWidget(circle);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *heading = new QLabel(text(titleKey), row);
            heading->setObjectName(QStringLiteral("protocol_format_title"));
            texts->addWidget(heading);
            auto *subtitle = new QLabel(text(subtitleKey), row);
            subtitle->setWordWrap(true);
            subtitle->setObjectName(QStringLiteral("protocol_format_text"));
            texts->addWidget(subtitle);
            line->addLayout(texts, 1);
            auto *arrow = new QLabel(row);
            arrow->setPixmap(
                widgets::iconPixmap(QStringLiteral("chevron_right"), QColor(theme::AppColors::textFaint), 18));
            arrow->setObjectName(QStringLiteral("protocol_format_arrow"));
            line->addWidget(arrow);
            // sheet and value are captured by copy because the row is pressed long after the
            // helper and its arguments are gone.
            widgets::makePressable(
                row, text(titleKey), [sheet, value] { sheet->closeWith(value); }, text(subtitleKey));
            column->addWidget(row);
        };
        tile(QStringLiteral("folder_open"), "protocolArchiveZipTitle", "protocolArchiveZipText",
             QStringLiteral("protocol_format_zip"), 0);
        tile(QStringLiteral("description"), "protocolArchiveCombinedTitle", "protocolArchiveCombinedText",
             QStringLiteral("protocol_format_combined"), 1);
        return host;
    };
    auto showing = widgets::AppFormSheet::show<int>(this, body, QStringLiteral("description"), title);
    const std::optional<int> chosen = co_await std::move(showing);
    if (!chosen) {
        co_return std::nullopt;
    }
    // 0 is the ZIP row and 1 the combined one. A third row would need its own case here, as every
    // number other than 0 gives the combined PDF.
    co_return *chosen == 0 ? ProtocolBatchExportFormat::zip : ProtocolBatchExportFormat::combinedPdf;
}

// ---- view ----

void ProtocolCenterScreen::buildSimpleHeader() {
    // Created without a parent; the constructor adds it to the loaded page's layout, which then
    // takes it over. The progress panel and the selection bar are handled the same way.
    _header = new QWidget;
    _header->setObjectName(QStringLiteral("protocol_archive_header"));
    auto *column = widgets::newLayout<QVBoxLayout>(_header, {0, 0, 0, 0}, 8);
    auto *seasonRow = new QHBoxLayout;
    seasonRow->setSpacing(8);
    auto *seasonIcon = new QLabel(_header);
    seasonIcon->setPixmap(widgets::iconPixmap(QStringLiteral("calendar_today"), kArchiveNavy, 20));
    seasonRow->addWidget(seasonIcon);
    auto *seasonLabel = new QLabel(text("protocolArchiveSeason"), _header);
    seasonLabel->setObjectName(QStringLiteral("protocol_archive_season_label"));
    seasonRow->addWidget(seasonLabel);
    _seasonBox = new QComboBox(_header);
    _seasonBox->setObjectName(QStringLiteral("protocol_archive_season"));
    _seasonBox->setAccessibleName(text("protocolArchiveSeason"));
    _seasonBox->setMinimumWidth(160);
    seasonLabel->setBuddy(_seasonBox);
    // activated fires only when the user picks an entry, not when refreshView sets the index, so
    // filling the box never changes the season. An entry without data gives an invalid variant and
    // so no season.
    connect(_seasonBox, &QComboBox::activated, this, [this](int index) {
        const QVariant id = _seasonBox->itemData(index);
        _state->changeSeason(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    seasonRow->addWidget(_seasonBox);
    seasonRow->addStretch(1);
    column->addLayout(seasonRow);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    _search =
        page_scaffold::searchField(_header, QStringLiteral("protocol_archive_search"), text("protocolArchiveSearch"),
                                   text("protocolArchiveSearch"), QColor(theme::AppColors::textMuted));
    // textChanged also fires when code changes the text. The clear button relies on this: emptying
    // the field sends the empty query to the state by the same path as typing.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &query) { _state->setQuery(query); });
    searchRow->addWidget(_search, 1);
    _clearSearch = archiveIconButton(QStringLiteral("close"), text("protocolArchiveClear"),
                                     QStringLiteral("protocol_archive_search_clear"), _header);
    connect(_clearSearch, &QToolButton::clicked, this, [this] { _search->clear(); });
    searchRow->addWidget(_clearSearch);
    column->addLayout(searchRow);

    auto *countRow = new QHBoxLayout;
    _count = new QLabel(_header);
    _count->setObjectName(QStringLiteral("protocol_archive_count"));
    countRow->addWidget(_count);
    countRow->addStretch(1);
    _selectAll = new QPushButton(_header);
    _selectAll->setObjectName(QStringLiteral("protocol_archive_select_all"));
    styleArchiveButton(_selectAll, false);
    _selectAll->setCursor(Qt::PointingHandCursor);
    connect(_selectAll, &QPushButton::clicked, this, [this] { _state->toggleAllVisible(); });
    countRow->addWidget(_selectAll);
    column->addLayout(countRow);
}

// Creates the panel on the first call and only updates it afterwards. It serves the constructor,
// progressChanged and refreshView, so it has to stay cheap and repeatable; progress alone does not
// touch the cards.
void ProtocolCenterScreen::buildProgress() {
    if (!_progressPanel) {
        _progressPanel = new QFrame;
        _progressPanel->setObjectName(QStringLiteral("protocol_archive_progress"));
        auto *row = widgets::newLayout<QHBoxLayout>(_progressPanel, {12, 10, 12, 10}, 12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        _progressBar = new QProgressBar(_progressPanel);
        _progressBar->setObjectName(QStringLiteral("protocol_archive_progress_bar"));
        _progressBar->setAccessibleName(text("protocolArchiveProgressBar"));
        _progressBar->setTextVisible(false);
        _progressBar->setFixedHeight(6);
        texts->addWidget(_progressBar);
        _progressLabel = new QLabel(_progressPanel);
        _progressLabel->setObjectName(QStringLiteral("protocol_archive_progress_text"));
        _progressLabel->setWordWrap(true);
        // Room for two lines of text and 4 pixels more, so a long game name cannot make the panel
        // grow and push the list down during an export.
        _progressLabel->setMaximumHeight(_progressLabel->fontMetrics().lineSpacing() * 2 + 4);
        texts->addWidget(_progressLabel);
        row->addLayout(texts, 1);
        _cancel = new QPushButton(text("protocolArchiveCancel"), _progressPanel);
        _cancel->setObjectName(QStringLiteral("protocol_archive_cancel"));
        styleArchiveButton(_cancel, false);
        connect(_cancel, &QPushButton::clicked, this, [this] { _state->requestCancel(); });
        row->addWidget(_cancel);
    }
    _progressPanel->setVisible(_state->exporting());
    const std::optional<ProtocolBatchExportProgress> &progress = _state->progress();
    // Before the first report there is no total to measure against. A range from 0 to 0 makes the
    // bar show a moving busy indicator instead of a share.
    if (!progress) {
        _progressBar->setRange(0, 0);
        _progressLabel->setText(text("protocolArchivePreparing"));
        return;
    }
    _progressBar->setRange(0, 1000);
    // Counts in thousandths so that the bar's range is the same for any batch size: 3 of 8 gives 3
    // * 1000 / 8 = 375. A total of 0 is caught first, as it would divide by zero.
    _progressBar->setValue(progress->total == 0 ? 0 : progress->completed * 1000 / progress->total);
    // The label goes in last. Each arg call replaces the lowest numbered marker left, so a game
    // name containing something like %2 would catch a later number if it were inserted earlier.
    const QString line =
        text("protocolArchiveProgress").arg(progress->completed).arg(progress->total).arg(progress->label);
    // Two lines at most, the rest cut with an ellipsis.
    const int width = std::max(120, _progressLabel->width());
    const QFontMetrics metrics = _progressLabel->fontMetrics();
    // The budget is two label widths less four average characters, which leaves slack for the
    // space lost where a line wraps. With a width of 300 and characters of 7 it is 600 - 28 = 572
    // pixels. The lower bound of 120 keeps some text when the label is still very narrow.
    _progressLabel->setText(metrics.elidedText(line, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 4));
}

// Rebuilds the cards only when the key differs from the last one. Most of the state's changes then
// leave the existing widgets alone, and with them the scroll position and the keyboard focus.
void ProtocolCenterScreen::buildPdfList() {
    const std::vector<Game> visible = _state->visibleGames();
    // The first entries concern all cards: whether there are seasons, which game is busy, whether
    // an export runs and whether exporting is allowed. They decide texts, icons and locks, which
    // buildCard sets once and does not update later. The selection is left out on purpose, as
    // showSelection can change it in place.
    QStringList key{_state->seasons().empty() ? QStringLiteral("-") : QStringLiteral("+"),
                    _state->busyGameId().value_or(QString()), QString::number(int(_state->exporting())),
                    QString::number(int(_state->mayExport()))};
    for (const Game &game : visible) {
        key << game.id << game.homeTeam << game.guestTeam << game.location.value_or(QString())
            << _state->competitionName(game.competitionId) << GameDisplayFormatters::germanGameDay(game.gameDate)
            << game.gameTime.value_or(QString());
    }
    // The control character marks where one value ends. Without it, the neighbouring values "ab"
    // and "c" would give the same key as "a" and "bc", and a changed list could pass for the old
    // one.
    const QString listKey = key.join(QChar(0x1F));
    if (listKey == _listKey) {
        for (auto it = _cards.cbegin(); it != _cards.cend(); ++it) {
            showSelection(it.key());
        }
        return;
    }
    _listKey = listKey;
    // The old cards are deleted when the scroll area gets its new content below, so their pointers
    // must leave the map before buildCard enters the new ones.
    _cards.clear();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("protocol_pdf_list_body"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 4, 0, 16}, 10);
    // A centred message in place of cards. The stretches of 1 above and 2 below put it in the
    // upper part: of 300 free pixels, 100 lie above it and 200 below.
    auto notice = [&](const char *key, const QString &name) {
        auto *label = new QLabel(text(key), content);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(2);
    };
    // Tested before the empty list, since without seasons there are no games to show either and
    // the missing season is the more useful message.
    if (_state->seasons().empty()) {
        notice("protocolArchiveNoSeason", QStringLiteral("protocol_archive_no_season"));
    } else if (visible.empty()) {
        notice("protocolArchiveNoGames", QStringLiteral("protocol_archive_no_games"));
    } else {
        for (const Game &game : visible) {
            column->addWidget(buildCard(game, content));
        }
        column->addStretch(1);
    }
    // The scroll area takes ownership of content and deletes the widget it held before, including
    // all of its cards.
    _list->scrollArea()->setWidget(content);
}

QWidget *ProtocolCenterScreen::buildCard(const Game &game, QWidget *parent) {
    const bool busy = _state->busyGameId() == game.id;
    // One running export or one busy game locks every card, not just its own. This works only
    // because both values are part of the list key: when they change, the cards are built again
    // with the new lock.
    const bool interactive = !_state->exporting() && !_state->busyGameId();
    const QString id = game.id;
    // The handlers below hold this guarded pointer and test it before use. The pressable area is
    // given no context object, so there the pointer is what tells its callback that the screen is
    // gone.
    QPointer<ProtocolCenterScreen> self(this);

    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("protocol_pdf_") + id);
    theme::AppTheme::setRole(card, "archiveCard");
    card->setMaximumWidth(1100);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {12, 10, 12, 10}, 8);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *box = new QCheckBox(card);
    box->setObjectName(QStringLiteral("protocol_select_") + id);
    const QString title = ProtocolExportCoordinator::gameLabel(game);
    box->setAccessibleName(title);
    box->setEnabled(interactive);
    // Entered before showSelection is called, because that looks the card up in _cards. The other
    // way round it would find nothing, and a selected game would appear with an empty box.
    _cards.insert(id, CardParts{card, box});
    showSelection(id);
    // clicked comes only from the user, while toggled would also follow setChecked. The state
    // therefore hears of a choice once and not again when showSelection copies it back.
    connect(box, &QCheckBox::clicked, this, [self, id](bool checked) {
        if (self) {
            self->_state->toggleSelection(id, checked);
        }
    });
    top->addWidget(box, 0, Qt::AlignTop);
    // Prefers the abbreviation but falls back to the full name when it is missing or blank: an
    // abbreviation of two spaces gives the name.
    auto badgeText = [](const QString &name, const std::optional<QString> &abbreviation) {
        return abbreviation && !abbreviation->trimmed().isEmpty() ? *abbreviation : name;
    };
    auto *badges =
        new home::ClubMatchBadges(game.homeTeam, badgeText(game.homeTeam, game.homeAbbreviation), game.guestTeam,
                                  badgeText(game.guestTeam, game.guestAbbreviation), 32, card);
    top->addWidget(badges, 0, Qt::AlignTop);

    auto *contentArea = new QWidget(card);
    contentArea->setObjectName(QStringLiteral("protocol_content_") + id);
    auto *texts = widgets::newLayout<QVBoxLayout>(contentArea, {0, 0, 0, 0}, 3);
    auto *heading = new QLabel(title, contentArea);
    heading->setWordWrap(true);
    heading->setMaximumHeight(heading->fontMetrics().lineSpacing() * 2 + 14);
    heading->setObjectName(QStringLiteral("protocol_card_title"));
    texts->addWidget(heading);
    QStringList details;
    // The kick-off time is shown only together with a date; a game with a time but no date gets no
    // such line.
    if (game.gameDate) {
        details << GameDisplayFormatters::germanGameDay(game.gameDate) + QStringLiteral(" · ") +
                       GameDisplayFormatters::kickoffTime(game.gameTime);
    }
    const QString competition = _state->competitionName(game.competitionId);
    if (!competition.isEmpty()) {
        details << competition;
    }
    if (game.location && !game.location->trimmed().isEmpty()) {
        details << game.location->trimmed();
    }
    if (!details.isEmpty()) {
        // Up to three lines: date and time, competition, place. Parts that are missing leave no
        // gap, so without a competition the place moves up to the second line.
        auto *detail = new QLabel(details.mid(0, 3).join(QLatin1Char('\n')), contentArea);
        detail->setObjectName(QStringLiteral("protocol_card_detail"));
        texts->addWidget(detail);
    }
    // A locked card gets no press handling at all. It returns with the rebuild that follows the
    // end of the export or preview.
    if (interactive) {
        widgets::makePressable(contentArea, title, [self, game] {
            if (self) {
                self->openEntries(game);
            }
        });
    }
    top->addWidget(contentArea, 1);
    auto *entries = archiveIconButton(QStringLiteral("chevron_right"), text("protocolArchiveOpenEntries"),
                                      QStringLiteral("protocol_entries_") + id, card);
    entries->setEnabled(interactive);
    connect(entries, &QToolButton::clicked, this, [self, game] {
        if (self) {
            self->openEntries(game);
        }
    });
    top->addWidget(entries, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Only the card of the busy game swaps its two buttons for a spinner; the others keep theirs,
    // disabled.
    if (busy) {
        auto *spinner = new widgets::BusySpinner(kArchiveNavy, 20, card);
        spinner->setObjectName(QStringLiteral("protocol_busy_") + id);
        spinner->setAccessibleName(text("protocolArchiveBusy"));
        actions->addWidget(spinner, 0, Qt::AlignLeft);
        actions->addStretch(1);
    } else {
        auto *view = new QPushButton(widgets::icon(QStringLiteral("search"), kArchiveNavy, 18),
                                     text("protocolArchiveView"), card);
        view->setObjectName(QStringLiteral("protocol_preview_") + id);
        styleArchiveButton(view, false);
        view->setEnabled(interactive);
        connect(view, &QPushButton::clicked, this, [self, game] {
            if (self) {
                self->startPreview(game);
            }
        });
        // Without the right to export, the button stays in its place with a lock icon and
        // disabled, so the user sees that the function exists.
        auto *exportOne = new QPushButton(
            widgets::icon(_state->mayExport() ? QStringLiteral("description") : QStringLiteral("lock_outline"),
                          Qt::white, 18),
            text("protocolArchiveExport"), card);
        exportOne->setObjectName(QStringLiteral("protocol_export_") + id);
        styleArchiveButton(exportOne, true);
        exportOne->setEnabled(interactive && _state->mayExport());
        connect(exportOne, &QPushButton::clicked, this, [self, game] {
            if (self) {
                self->startExport(game);
            }
        });
        actions->addWidget(view, 1);
        actions->addWidget(exportOne, 1);
    }
    column->addLayout(actions);
    return card;
}

// Copies the selection of one game from the state to its card. It is called for a new card and,
// when the list key is unchanged, for every card on each refresh, so it does as little as it can.
void ProtocolCenterScreen::showSelection(const QString &gameId) {
    const CardParts parts = _cards.value(gameId);
    // An id that has no card at present gives empty parts and is skipped.
    if (!parts.card) {
        return;
    }
    const bool selected = _state->selectedGameIds().contains(gameId);
    // Ticking the box here reports what the state already knows, so its signals are held back.
    const QSignalBlocker blocker(parts.box);
    parts.box->setChecked(selected);
    // A new card does not have the property yet, so the first call writes it even for false. After
    // that it is written only when the value changes, which spares restyling cards that stay the
    // same.
    const QVariant shown = parts.card->property("archiveSelected");
    if (shown.isValid() && shown.toBool() == selected) {
        return;
    }
    theme::AppTheme::setStyleProperty(parts.card, "archiveSelected", selected);
}

void ProtocolCenterScreen::buildBottomSelectionBar() {
    _selectionBar = new QFrame;
    _selectionBar->setObjectName(QStringLiteral("protocol_archive_selection_bar"));
    auto *row = widgets::newLayout<QHBoxLayout>(_selectionBar, {14, 8, 14, 8}, 10);
    _selectionCount = new QLabel(_selectionBar);
    _selectionCount->setObjectName(QStringLiteral("protocol_archive_selected_count"));
    row->addWidget(_selectionCount);
    row->addStretch(1);
    _clearSelection = archiveIconButton(QStringLiteral("close"), text("protocolArchiveClearSelection"),
                                        QStringLiteral("protocol_archive_clear_selection"), _selectionBar);
    connect(_clearSelection, &QToolButton::clicked, this, [this] { _state->clearSelection(); });
    row->addWidget(_clearSelection);
    _exportButton = new QPushButton(widgets::icon(QStringLiteral("description"), Qt::white, 18),
                                    text("protocolArchiveExport"), _selectionBar);
    _exportButton->setObjectName(QStringLiteral("protocol_export_selected"));
    styleArchiveButton(_exportButton, true);
    connect(_exportButton, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->exportSelected(*this, QPointer<QWidget>(this)), QStringLiteral("ProtocolArchive"),
                      QStringLiteral("export selected"));
    });
    row->addWidget(_exportButton);
}

void ProtocolCenterScreen::refreshView() {
    // The boundary is given the current answer on each refresh, so automatic reloading resumes
    // once the selection is empty and no export runs.
    if (_boundary) {
        // While games are chosen or exported, a change elsewhere only offers the reload.
        _boundary->setDeferAutomaticReload(!_state->selectedGameIds().isEmpty() || _state->exporting());
    }
    // Loading comes before the permission, so the refusal is not shown while the answer may still
    // be on its way.
    _body->setCurrentIndex(_state->loading() ? 0 : (_state->mayView() ? 2 : 1));
    // The controls of the loaded page are out of sight in both cases and keep their earlier
    // contents until a refresh gets past this point.
    if (_state->loading() || !_state->mayView()) {
        return;
    }
    // Emptying and refilling the box moves its current index several times. The blocker keeps
    // these steps from any listener and lasts until the function returns.
    const QSignalBlocker blocker(_seasonBox);
    _seasonBox->clear();
    for (const GameSeason &season : _state->seasons()) {
        _seasonBox->addItem(season.season, season.id);
    }
    const std::optional<QString> &seasonId = _state->selectedSeasonId();
    // Index -1 leaves the box without a choice. findData gives the same -1 when the selected
    // season is not in the list.
    _seasonBox->setCurrentIndex(seasonId ? _seasonBox->findData(*seasonId) : -1);
    // The text is written only when it differs, because setText moves the cursor to the end and
    // would disturb typing in the middle of a word. The inner blocker keeps textChanged from
    // sending the query back to the state during this refresh.
    if (_search->text() != _state->query()) {
        // A new season cleared the search.
        const QSignalBlocker searchBlocker(_search);
        _search->setText(_state->query());
    }
    // Set here and not in a textChanged handler, since the text may just have been replaced with
    // signals blocked.
    _clearSearch->setVisible(!_search->text().isEmpty());

    const std::vector<Game> visible = _state->visibleGames();
    const int shown = int(visible.size());
    // None and one have texts of their own; from two on the number is filled in, so 7 games use
    // the third text with 7.
    _count->setText(shown == 0   ? text("protocolArchiveCountNone")
                    : shown == 1 ? text("protocolArchiveCountOne")
                                 : text("protocolArchiveCountMany").arg(shown));
    // The same button selects all visible games or clears them, and its text and icon announce
    // which of the two the next click does.
    const bool allSelected = _state->allVisibleSelected();
    _selectAll->setText(allSelected ? text("protocolArchiveClearSelection") : text("protocolArchiveSelectAll"));
    _selectAll->setIcon(allSelected ? widgets::icon(QStringLiteral("close"), kArchiveNavy, 16) : QIcon());
    _selectAll->setEnabled(!visible.empty() && !_state->exporting());

    // The panel is refreshed here too, because its visibility depends on exporting, which may
    // change without a progress report.
    buildProgress();
    buildPdfList();

    // The bar counts the state's whole selection, whereas the count in the header is that of the
    // visible games.
    const QSet<QString> &selected = _state->selectedGameIds();
    _selectionBar->setVisible(!selected.isEmpty());
    _selectionCount->setText(text("protocolArchiveSelected").arg(selected.size()));
    // The selection cannot be cleared from the bar while an export runs.
    _clearSelection->setEnabled(!_state->exporting());
    // Exporting needs the right to do so and no other export under way. An empty selection needs
    // no test here, as it hides the whole bar.
    _exportButton->setEnabled(_state->mayExport() && !_state->exporting());
}

} // namespace quorvel
