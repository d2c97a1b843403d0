/*
 * Draws a game's change history as a list of cards and passes the user's presses on to
 * GameAuditState, which holds the rows, the paging and the thumbnails. The state answers with
 * signals, and refresh() then rebuilds the whole list from it instead of patching single cards.
 * What has to outlive a rebuild therefore sits outside the cards: the open ones in _expanded, the
 * focus by object name. Rebuilds caused by signals or presses are put off to the next turn of the
 * event loop. Loading begins when the page is shown, not when it is constructed.
 */
#include "screens/media/game_audit_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/media/game_audit_rules.h"
#include "screens/media/photo_zoom_view.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/flow_layout.h"
#include "widgets/friendly_error.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kAuditScreenTag = QStringLiteral("GameAuditScreen");

QString auditText(const char *key) {
    return widgets::kitText(key);
}

// Switching text interaction off lets mouse presses pass through the label to the widget below it,
// which keeps a card's head pressable across its texts. buildCard() turns selection on again for
// the data labels.
QLabel *auditLabel(const QString &text, const char *role, QWidget *parent, bool wrap = true) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    // Rows carry the backend's texts: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("shellRole", QString::fromLatin1(role));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QProgressBar *auditProgress(QWidget *parent) {
    auto *progress = new QProgressBar(parent);
    progress->setObjectName(QStringLiteral("game_audit_progress"));
    // An empty range makes the bar a moving busy indicator, as the length of a load is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    progress->setFixedHeight(6);
    progress->setAccessibleName(auditText("gameAuditLoading"));
    return progress;
}

QPushButton *auditButton(const QString &text, const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("shellRole", QStringLiteral("gameAuditButton"));
    return button;
}

} // namespace

GameAuditScreen::GameAuditScreen(GameAuditEnvironment &env, Game game, std::function<void(const Game &)> onGameUpdated,
                                 QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("gameAuditScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // The screen is passed twice: as the receiver of success and failure notices, and as the
    // parent that owns the state.
    _state = new GameAuditState(env, std::move(game), std::move(onGameUpdated), *this, this);
    // Building an open card can itself start thumbnail loads, so the rebuild is posted; a signal
    // sent during refresh() then cannot start a second rebuild inside the first.
    connect(_state, &GameAuditState::thumbnailsChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { refresh(); }); });
    connect(_state, &GameAuditState::photoOpened, this, &GameAuditScreen::showPhoto);
    _state->setRouteIsCurrent([this] { return routeIsCurrent(); });

    const widgets::PageTop top = widgets::addPageTop(this, auditText("gameAuditTitle"), auditText("gameAuditBack"),
                                                     QStringLiteral("game_audit_back"), [this] { nav::popTop(this); });
    QVBoxLayout *outer = top.column;
    widgets::AppHeaderBar *bar = top.bar;
    // This button and the banner's reload button start the same refreshRecentEntries() call, and
    // refresh() disables both while the state is busy.
    _refresh = widgets::AppHeaderBar::makeButton(QStringLiteral("refresh"), auditText("gameAuditRefresh"),
                                                 QStringLiteral("game_audit_refresh"), bar);
    bar->addAction(_refresh);
    connect(_refresh, &QToolButton::clicked, this,
            [this] { fireAndForget(_state->refreshRecentEntries(), kAuditScreenTag, QStringLiteral("refresh")); });
    // The connection's banners sit under the header, as on every page with one.
    auto *body = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0}, 0);
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(body), 1);

    // Error label and scroll area share the remaining height but are never shown together, so
    // whichever is visible fills the page.
    _errorLabel = auditLabel(QString(), "gameAuditError", body);
    _errorLabel->setObjectName(QStringLiteral("game_audit_error"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(_errorLabel, 1);

    _banner = new QWidget(body);
    auto *bannerRow =
        widgets::styleBox<QHBoxLayout>(_banner, QStringLiteral("game_audit_banner"), {16, 10, 16, 10}, 12);
    auto *sync = new QLabel(_banner);
    sync->setPixmap(widgets::iconPixmap(QStringLiteral("sync_alt"), QColor(theme::AppColors::infoText), 22));
    bannerRow->addWidget(sync);
    bannerRow->addWidget(auditLabel(auditText("gameAuditNewChanges"), "gameAuditBannerText", _banner), 1);
    _reload = auditButton(auditText("gameAuditReload"), QStringLiteral("game_audit_reload"), _banner);
    bannerRow->addWidget(_reload);
    connect(_reload, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->refreshRecentEntries(), kAuditScreenTag, QStringLiteral("reload")); });
    column->addWidget(_banner);

    _scroll = widgets::plainScrollArea(body);
    _scroll->setObjectName(QStringLiteral("game_audit_scroll"));
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    _listHost = new QWidget;
    _listHost->setObjectName(QStringLiteral("game_audit_list"));
    _list = widgets::newLayout<QVBoxLayout>(_listHost, {16, 16, 16, 24}, 10);
    _scroll->setWidget(_listHost);
    column->addWidget(_scroll, 1);

    connect(_state, &GameAuditState::changed, this, [this] {
        // Rebuilt after the press that changed it has returned, so no control dies in its own signal.
        QTimer::singleShot(0, this, [this] { refresh(); });
    });
    connect(_state, &GameAuditState::scrolledToTop, this, [this] {
        if (_scroll->isVisible()) {
            // With no start value set, the animation begins at the current scroll position. It
            // deletes itself when it stops, so nothing keeps a pointer to it.
            auto *ease = new QPropertyAnimation(_scroll->verticalScrollBar(), "value", this);
            ease->setDuration(widgets::KitEnvironment::duration(180));
            ease->setEndValue(0);
            ease->setEasingCurve(QEasingCurve::OutCubic);
            ease->start(QAbstractAnimation::DeleteWhenStopped);
        }
    });
    // Sets the first visibility of label, banner and list from the state before a signal has
    // arrived.
    refresh();
}

// The state is a child object and is deleted later, by the QWidget base. By then the screen's
// members and its GameAuditNotices part are gone, so the state has to be closed here, while both
// still exist.
GameAuditScreen::~GameAuditScreen() {
    _state->close();
}

// Runs at each show, so start() is called again when the page reappears after being hidden, for
// instance once a page pushed over it is closed.
void GameAuditScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _state->start();
}

// A hidden page still counts as current when its whole window is hidden, because then it is not
// another page that covers it. The state gets this as a callback in the constructor.
bool GameAuditScreen::routeIsCurrent() const {
    // A page pushed over this one hides it.
    return isVisible() || !window()->isVisible();
}

// The list also holds the footer and a closing stretch. The stretch has no widget, and the
// footer's names lack the card prefix, so both are skipped.
QList<QWidget *> GameAuditScreen::cards() const {
    QList<QWidget *> found;
    for (int i = 0; i < _list->count(); ++i) {
        QWidget *widget = _list->itemAt(i)->widget();
        if (widget && widget->objectName().startsWith(QLatin1String("game_audit_card_"))) {
            found << widget;
        }
    }
    return found;
}

void GameAuditScreen::refresh() {
    if (_state->isClosed()) {
        return;
    }
    const bool busy = _state->busy();
    _refresh->setEnabled(!busy);
    _reload->setEnabled(!busy);
    // An error takes the place of the list only when there are no rows. If a later load fails with
    // rows present, they stay visible and this label stays hidden.
    const bool failedEmpty = _state->errorText().has_value() && _state->rows().empty();
    _errorLabel->setVisible(failedEmpty);
    if (failedEmpty) {
        _errorLabel->setText(auditText("gameAuditLoadFailed") + *_state->errorText());
    }
    _banner->setVisible(!failedEmpty && _state->newChanges());
    _scroll->setVisible(!failedEmpty);

    // The focused control is about to be replaced, so its name is kept rather than its pointer.
    // Names carry the row index, so focus on game_audit_head_2 returns to the third card of the
    // new list, whichever row that now is. Focus outside the list is left alone.
    const QWidget *focused = QApplication::focusWidget();
    const QString focusName = focused && _listHost->isAncestorOf(focused) ? focused->objectName() : QString();
    clearLayoutWidgets(_list);
    // The button belongs to the list just cleared, so the pointer is reset. It stays null while
    // busy or when no more rows are expected, and callers of loadMoreButton() must expect that.
    _loadMore = nullptr;
    const std::vector<GameAuditEntry> &rows = _state->rows();
    for (int i = 0; i < int(rows.size()); ++i) {
        _list->addWidget(buildCard(rows[size_t(i)], i));
    }
    // Busy wins over paging: during a load the progress bar stands where the button would be, so a
    // second page cannot be requested from here. When idle with nothing more to load, there is no
    // footer.
    if (_state->hasMore() || busy) {
        if (busy) {
            auto *holder = new QWidget(_listHost);
            holder->setObjectName(QStringLiteral("game_audit_footer_progress"));
            auto *row = widgets::newLayout<QHBoxLayout>(holder, {0, 12, 0, 12});
            row->addStretch(1);
            row->addWidget(auditProgress(holder));
            row->addStretch(1);
            _list->addWidget(holder);
        } else {
            _loadMore = auditButton(auditText("gameAuditLoadMore"), QStringLiteral("game_audit_load_more"), _listHost);
            connect(_loadMore, &QPushButton::clicked, this,
                    [this] { fireAndForget(_state->loadMore(), kAuditScreenTag, QStringLiteral("next page")); });
            _list->addWidget(_loadMore, 0, Qt::AlignHCenter);
        }
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading out.
    _list->addStretch(1);
    if (!focusName.isEmpty()) {
        if (auto *again = _listHost->findChild<QWidget *>(focusName)) {
            again->setFocus();
        }
    }
}

QWidget *GameAuditScreen::buildCard(const GameAuditEntry &row, int index) {
    // The key decides whether a card is open, and the index only names its widgets. A row with an
    // id therefore stays open when a refresh puts two new rows above it and it moves from index 0
    // to 2. A row without an id at index 4 gets the key "#4", which is tied to its position.
    const QString key = row.id.value_or(QStringLiteral("#%1").arg(index));
    const bool open = _expanded.contains(key);
    auto *card = new QWidget(_listHost);
    card->setObjectName(QStringLiteral("game_audit_card_%1").arg(index));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setProperty("shellRole", QStringLiteral("gameAuditCard"));
    auto *column = widgets::newLayout<QVBoxLayout>(card, {16, 12, 16, 12}, 6);

    auto *head = new QWidget(card);
    head->setObjectName(QStringLiteral("game_audit_head_%1").arg(index));
    auto *headColumn = widgets::newLayout<QVBoxLayout>(head, {0, 0, 0, 0}, 2);
    const QString title = gameAuditTitle(row);
    headColumn->addWidget(auditLabel(title, "gameAuditTitle", head, false));
    const QString subtitle = gameAuditSubtitle(row);
    if (!subtitle.isEmpty()) {
        auto *sub = auditLabel(subtitle, "gameAuditSubtitle", head);
        sub->setObjectName(QStringLiteral("game_audit_subtitle_%1").arg(index));
        headColumn->addWidget(sub);
    }
    column->addWidget(head);
    // Only the head reacts to a press, so selecting data text or pressing a button in the open
    // part does not close the card. The key is captured by value because the row is a reference
    // into the state's list, which may change before the press.
    widgets::makePressable(head, subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle,
                           [this, key] { toggle(key); });

    // Built for open cards alone, so a closed card creates no attachment widgets and starts no
    // thumbnail loads.
    if (open) {
        if (auto message = gameAuditMessage(row)) {
            column->addWidget(auditLabel(*message, "gameAuditMessage", card));
        }
        if (QWidget *attachments = buildAttachments(row, card)) {
            column->addWidget(attachments);
        }
        if (gameAuditRestorable(row)) {
            auto *restore =
                auditButton(auditText("gameAuditRestore"), QStringLiteral("game_audit_restore_%1").arg(index), card);
            restore->setIcon(widgets::icon(QStringLiteral("refresh"), QColor(theme::AppColors::infoText), 18));
            // Captures a copy of the row, since the state's rows may have been replaced by the
            // time the button is pressed.
            connect(restore, &QPushButton::clicked, this,
                    [this, row] { fireAndForget(_state->restore(row), kAuditScreenTag, QStringLiteral("restore")); });
            column->addWidget(restore, 0, Qt::AlignLeft);
        }
        // Both data labels are added even when a side is absent; that side then reads "null", as
        // with the data before an insert.
        auto *before = auditLabel(auditText("gameAuditBefore") + gameAuditDataText(row.oldData), "gameAuditData", card);
        before->setObjectName(QStringLiteral("game_audit_before_%1").arg(index));
        before->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(before);
        auto *after = auditLabel(auditText("gameAuditAfter") + gameAuditDataText(row.newData), "gameAuditData", card);
        after->setObjectName(QStringLiteral("game_audit_after_%1").arg(index));
        after->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(after);
    }
    return card;
}

// Returns null for a row without attachments, and buildCard() then adds nothing, which avoids an
// empty box with its margins.
QWidget *GameAuditScreen::buildAttachments(const GameAuditEntry &row, QWidget *parent) {
    const GameAuditAttachments &attachments = row.attachments;
    if (attachments.empty()) {
        return nullptr;
    }
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("game_audit_attachments"));
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 4, 0, 4}, 6);
    if (!attachments.photoPaths.isEmpty()) {
        column->addWidget(auditLabel(auditText("gameAuditAttachments"), "gameAuditAttachmentsTitle", box));
        auto *photos = new QWidget(box);
        auto *flow = new widgets::FlowLayout(photos, 8, 8);
        for (const QString &path : attachments.photoPaths) {
            auto *thumb = new QToolButton(photos);
            thumb->setObjectName(QStringLiteral("game_audit_photo"));
            thumb->setFixedSize(80, 80);
            thumb->setIconSize(QSize(76, 76));
            thumb->setAccessibleName(auditText("gameAuditShowPhoto"));
            thumb->setToolTip(auditText("gameAuditShowPhoto"));
            // Three cases: a loaded picture is shown at once, a failed one gets the error icon and
            // is not requested again by later rebuilds, and otherwise a placeholder stands in
            // while the load is started. The finished picture appears through the rebuild that
            // thumbnailsChanged posts.
            if (_state->hasThumbnail(path)) {
                thumb->setIcon(QIcon(_state->thumbnail(path)));
            } else {
                // Image-not-supported until the address is there, broken when it cannot be had.
                thumb->setIcon(widgets::icon(QStringLiteral("photo_camera"), QColor(theme::AppColors::textFaint), 32));
                if (!_state->thumbnailFailed(path)) {
                    fireAndForget(_state->loadThumbnail(path), kAuditScreenTag, QStringLiteral("thumbnail"));
                } else {
                    thumb->setIcon(
                        widgets::icon(QStringLiteral("error_outline"), QColor(theme::AppColors::textFaint), 32));
                }
            }
            // Pressing works in all three cases, because openPhoto() is given the path and not the
            // thumbnail. The picture comes back through photoOpened to showPhoto().
            connect(thumb, &QToolButton::clicked, this,
                    [this, path] { fireAndForget(_state->openPhoto(path), kAuditScreenTag, QStringLiteral("photo")); });
            flow->addWidget(thumb);
        }
        column->addWidget(photos);
    }
    for (const QString &path : attachments.audioPaths) {
        auto *play = auditButton(auditText("gameAuditPlayAudio"), QStringLiteral("game_audit_play_audio"), box);
        play->setIcon(widgets::icon(QStringLiteral("mic_none"), QColor(theme::AppColors::infoText), 18));
        connect(play, &QPushButton::clicked, this,
                [this, path] { fireAndForget(_state->playAudio(path), kAuditScreenTag, QStringLiteral("audio")); });
        column->addWidget(play, 0, Qt::AlignLeft);
    }
    return box;
}

void GameAuditScreen::toggle(const QString &key) {
    // remove() returns false when the key was not in the set, which means the card was closed and
    // has to be opened.
    if (!_expanded.remove(key)) {
        _expanded.insert(key);
    }
    // The press comes from a head that the rebuild replaces, so its handler has to return first.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void GameAuditScreen::showPhoto(const QPixmap &picture) {
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("game_audit_photo_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAccessibleName(auditText("gameAuditShowPhoto"));
    // Four fifths of the page, but at least 320 by 240: a page of 1000 by 700 gives 800 by 560,
    // while one 300 wide gives 320 and not 240.
    dialog->resize(std::max(320, width() * 4 / 5), std::max(240, height() * 4 / 5));
    auto *column = widgets::newLayout<QVBoxLayout>(dialog, {8, 8, 8, 8});
    auto *close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("game_audit_photo_close"));
    close->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textPrimary), 22));
    close->setAccessibleName(auditText("mediaCloseDialog"));
    close->setToolTip(auditText("mediaCloseDialog"));
    connect(close, &QToolButton::clicked, dialog, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignRight);
    auto *view = new PhotoZoomView(dialog);
    view->setAccessibleName(auditText("photoViewerZoom"));
    view->setPhoto(picture);
    column->addWidget(view, 1);
    // open() returns at once and blocks input to the parent window without a nested event loop.
    // The dialog is therefore not deleted here but by WA_DeleteOnClose when it closes.
    dialog->open();
}

void GameAuditScreen::success(const QString &text) {
    widgets::CustomSnackBar::showSuccess(this, text);
}

// The state passes the caught exception on unopened; it becomes readable text here, in the
// language set at that moment, and follows the prefix directly, so the prefix must bring its own
// separator.
void GameAuditScreen::failure(const QString &prefix, std::exception_ptr error) {
    widgets::CustomSnackBar::showError(
        this, prefix + widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
}

} // namespace quorvel
