/*
 * Draws the offline queue sheet and turns its buttons into calls on the sheet's state object. The
 * state signals its changes, and rebuild() answers by replacing the summary card and choosing
 * between a spinner, an empty page and a list of cards made anew from the current entries. Retry
 * goes straight to the state, while discard first asks in a dialog; both run as detached
 * coroutines. A card can be deleted while its operation still runs, so the handlers copy what they
 * need. The overlay places the sheet at the window's bottom edge and slides it with its progress.
 */
#include "screens/activity/offline_queue_details_sheet.h"

#include "screens/activity/pull_to_refresh_area.h"
#include "theme/app_colors.h"
#include "widgets/form_kit.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/flow_layout.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

using widgets::icon;
using widgets::iconPixmap;

const QString kSheetTag = QStringLiteral("OfflineQueueDetailsSheet");
// Packed ARGB values, the form QColor::fromRgba() and offlineSheetAccentKey() take.
constexpr quint32 kGreen = theme::AppColors::successAccent;
constexpr quint32 kRed = theme::AppColors::destructive;
constexpr quint32 kOrange = theme::AppColors::warningMark;
constexpr quint32 kBlue = theme::AppColors::accentBlueVivid;

// The sheet's name of an accent: the style sheet draws tiles, tags and frames in it.
QString offlineSheetAccentKey(quint32 accent) {
    using namespace theme::AppColors;
    // Matches exact colour values, so two listed accents must never share one: duplicate case
    // labels do not compile. A colour without a case is drawn as slate.
    switch (accent) {
    case accentPurple:
        return QStringLiteral("audio");
    case queued:
        return QStringLiteral("file");
    case accentBlueVivid:
        return QStringLiteral("blue");
    case accentCyanDeep:
        return QStringLiteral("unit");
    case accentGreenDeep:
        return QStringLiteral("game");
    case accentViolet:
        return QStringLiteral("people");
    case destructive:
        return QStringLiteral("red");
    case successAccent:
        return QStringLiteral("green");
    case warningMark:
        return QStringLiteral("orange");
    default:
        return QStringLiteral("slate");
    }
}

QLabel *iconTile(const QString &icon, quint32 accent, int size) {
    auto *tile = new QLabel;
    tile->setObjectName(QStringLiteral("offline_activity_icon"));
    // Keeps the requested name, even when the pixmap below falls back to another icon.
    tile->setProperty("icon", icon);
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    // The glyph takes half the tile: a 44 px tile gets a 22 px icon. The parameter hides the
    // imported icon() function, hence the qualified call.
    tile->setPixmap(widgets::iconPixmap(offline_activity::activityIconName(icon), QColor::fromRgba(accent), size / 2));
    tile->setProperty("activityAccent", offlineSheetAccentKey(accent));
    return tile;
}

QLabel *textLabel(const QString &text, const char *role, bool wrap = true) {
    auto *label = new QLabel(text);
    label->setWordWrap(wrap);
    // Set before the label is first polished. A style sheet rule that matches a dynamic property
    // is not applied again by itself when the property changes later.
    label->setProperty("shellRole", QString::fromLatin1(role));
    return label;
}

QLabel *tag(const QString &text, quint32 accent) {
    QLabel *label = textLabel(text, "offlineActivityTag", false);
    label->setObjectName(QStringLiteral("offline_activity_tag"));
    label->setProperty("activityAccent", offlineSheetAccentKey(accent));
    return label;
}

} // namespace

// ---- sheet ----

OfflineQueueDetailsSheet::OfflineQueueDetailsSheet(OfflineActivityEnvironment &environment,
                                                   const AppLocalizations &texts, QWidget *parent)
    : QWidget(parent), _state(new OfflineQueueDetailsSheetState(environment, texts, this)) {
    setObjectName(QStringLiteral("offline_queue_details_sheet"));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = widgets::newLayout<QVBoxLayout>(this, {20, 10, 20, 16}, 12);

    auto *handle = new QWidget;
    handle->setFixedSize(44, 5);
    handle->setObjectName(QStringLiteral("offline_activity_handle"));
    layout->addWidget(handle, 0, Qt::AlignHCenter);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = textLabel(texts.text(QStringLiteral("offlineActivityTitle")), "offlineActivityTitle");
    title->setObjectName(QStringLiteral("offline_activity_title"));
    titles->addWidget(title);
    _sentence = textLabel(QString(), "offlineActivityBody");
    _sentence->setObjectName(QStringLiteral("offline_activity_sentence"));
    titles->addWidget(_sentence);
    header->addLayout(titles, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("offline_activity_close"));
    close->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textBody), 20));
    close->setToolTip(texts.text(QStringLiteral("offlineActivityClose")));
    close->setAutoRaise(true);
    // onClose is looked up at click time because the overlay assigns it only after this
    // constructor has returned. Without an owner that sets it, the button does nothing.
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose) {
            onClose();
        }
    });
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);

    // A layout of its own lets rebuild() swap the summary card without touching the header or the
    // body.
    _summaryHost = widgets::newLayout<QVBoxLayout>(nullptr, {0, 0, 0, 0});
    layout->addLayout(_summaryHost);

    auto *bodyHost = new QWidget;
    _body = new QStackedLayout(bodyHost);
    _loadingPage = new QWidget;
    _loadingPage->setObjectName(QStringLiteral("offline_activity_loading"));
    auto *loadingColumn = new QVBoxLayout(_loadingPage);
    loadingColumn->addWidget(new widgets::BusySpinner(QColor::fromRgba(kBlue), 36, _loadingPage), 0, Qt::AlignCenter);
    // Built once and kept, since its texts do not depend on the queue. It reads _state, which the
    // initializer list has already created.
    _emptyPage = buildEmptyState();
    OfflineQueueDetailsSheetState *state = _state;
    // Pulling the list runs the same refresh() as the timer, and the area receives its task.
    _listPage = new PullToRefreshArea([state] { return state->refresh(); });
    QScrollArea *scroll = _listPage->scrollArea();
    scroll->setObjectName(QStringLiteral("offline_activity_list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _body->addWidget(_loadingPage);
    _body->addWidget(_emptyPage);
    _body->addWidget(_listPage);
    layout->addWidget(bodyHost, 1);

    // The state starts its first refresh in its own constructor, before this connection exists.
    // The direct rebuild() below draws whatever is known by then, so nothing depends on having
    // caught that first signal.
    connect(_state, &OfflineQueueDetailsSheetState::changed, this, &OfflineQueueDetailsSheet::rebuild);
    rebuild();
}

void OfflineQueueDetailsSheet::rebuild() {
    const AppLocalizations &texts = _state->texts();
    const OfflineActivityStatus status = _state->status();
    // The text key ends in the status key: with no connection it is
    // offlineActivitySentence_noInternet. A new status therefore needs its own sentence and
    // headline texts.
    _sentence->setText(texts.text(QStringLiteral("offlineActivitySentence_") + offline_activity::statusKey(status)));
    // The old card goes first, so the host holds a single card however often this runs. The
    // summary is refreshed even while the body still shows the spinner.
    widgets::clearLayoutNow(_summaryHost);
    _summaryHost->addWidget(buildSummaryCard());
    // Must come before the empty check: until the first refresh has finished both lists are empty,
    // and the sheet would claim that nothing is waiting.
    if (_state->isLoading()) {
        _body->setCurrentWidget(_loadingPage);
        return;
    }
    if (_state->queued().empty() && _state->needsAttention().empty()) {
        _body->setCurrentWidget(_emptyPage);
        return;
    }
    // The whole list is made anew on each change, so no card has to be updated in place. Widgets
    // inside it must not be remembered across a rebuild.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("offline_activity_items"));
    auto *layout = widgets::newLayout<QVBoxLayout>(list, {0, 0, 4, 0}, 10);
    if (!_state->queued().empty()) {
        layout->addWidget(buildSectionTitle(texts.text(QStringLiteral("offlineActivitySectionQueued")),
                                            int(_state->queued().size())));
        for (const OfflineQueueEntry &entry : _state->queued()) {
            layout->addWidget(buildQueueCard(entry));
        }
    }
    if (!_state->needsAttention().empty()) {
        layout->addWidget(buildSectionTitle(texts.text(QStringLiteral("offlineActivitySectionAttention")),
                                            int(_state->needsAttention().size())));
        for (const OfflineQueueEntry &entry : _state->needsAttention()) {
            layout->addWidget(buildQueueCard(entry));
        }
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading out.
    layout->addStretch(1);
    QScrollArea *area = _listPage->scrollArea();
    // Read before setWidget(), which deletes the previous list. Without it the timer's refresh
    // would throw the reader back to the top.
    const int scroll = area->verticalScrollBar() ? area->verticalScrollBar()->value() : 0;
    area->setWidget(list);
    // The scroll bar clamps the value to its range, so a list that has become shorter ends up at
    // its new bottom.
    area->verticalScrollBar()->setValue(scroll);
    _body->setCurrentWidget(_listPage);
}

QWidget *OfflineQueueDetailsSheet::buildSummaryCard() {
    const AppLocalizations &texts = _state->texts();
    const OfflineActivityStatus status = _state->status();
    // One accent colours both frame and icon, so the card follows the status as a whole.
    const quint32 accent = offline_activity::accentFor(status);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("offline_activity_summary"));
    card->setProperty("activityAccent", offlineSheetAccentKey(accent));
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 12, 14, 12}, 12);
    row->addWidget(iconTile(QStringLiteral("sync_alt"), accent, 44));
    auto *lines = new QVBoxLayout;
    auto *headline =
        textLabel(texts.text(QStringLiteral("offlineActivityHeadline_") + offline_activity::statusKey(status)),
                  "offlineActivityHeadline");
    headline->setObjectName(QStringLiteral("offline_activity_headline"));
    lines->addWidget(headline);
    // Joins count, size and connection in one line. The size covers the failed entries too, while
    // the count is the queue's own pending count, so the two need not describe the same set.
    const QString detail =
        QStringList{QString::number(_state->pendingCount()), offline_queue_entry::formatBytes(_state->totalBytes()),
                    offline_activity::connectionLabel(_state->connection(), texts)}
            .join(QStringLiteral(" · "));
    auto *detailLabel = textLabel(detail, "offlineActivityBody");
    detailLabel->setObjectName(QStringLiteral("offline_activity_detail"));
    lines->addWidget(detailLabel);
    row->addLayout(lines, 1);
    return card;
}

QWidget *OfflineQueueDetailsSheet::buildSectionTitle(const QString &title, int count) {
    auto *box = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(box, {2, 6, 0, 0});
    row->addWidget(textLabel(title, "offlineActivityItemTitle", false));
    // The count is that of the entries in this section, not the pending count of the summary.
    row->addWidget(tag(QString::number(count), theme::AppColors::textSecondary));
    row->addStretch(1);
    return box;
}

QWidget *OfflineQueueDetailsSheet::buildEmptyState() {
    const AppLocalizations &texts = _state->texts();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("offline_activity_empty"));
    auto *column = new QVBoxLayout(page);
    // The stretches of 1 here and 2 below set the content above the middle: 300 px of spare height
    // become 100 above and 200 below.
    column->addStretch(1);
    column->addWidget(iconTile(QStringLiteral("cloud_done"), kGreen, 64), 0, Qt::AlignHCenter);
    auto *title = textLabel(texts.text(QStringLiteral("offlineActivityEmptyTitle")), "offlineActivityHeadline");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *body = textLabel(texts.text(QStringLiteral("offlineActivityEmptyBody")), "offlineActivityBody");
    body->setAlignment(Qt::AlignCenter);
    column->addWidget(body);
    column->addStretch(2);
    return page;
}

QWidget *OfflineQueueDetailsSheet::buildQueueCard(const OfflineQueueEntry &entry) {
    const AppLocalizations &texts = _state->texts();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("offline_queue_card"));
    card->setProperty("operationId", entry.operationId);
    card->setProperty("activityAccent", offlineSheetAccentKey(entry.accent));
    // Returned without a parent; the layout that rebuild() adds the card to takes it over, and it
    // dies with the list.
    auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 14, 12}, 8);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(iconTile(entry.icon, entry.accent, 40), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(entry.title, "offlineActivityItemTitle"));
    // An empty subtitle gets no label at all, so it leaves no gap in the card.
    if (!entry.subtitle.isEmpty()) {
        auto *subtitle = textLabel(QString(), "offlineActivityBody");
        // At most two lines, cut with an ellipsis, measured in the sheet's font.
        subtitle->ensurePolished();
        const QFontMetrics metrics(subtitle->font());
        subtitle->setText(metrics.elidedText(entry.subtitle, Qt::ElideRight, 2 * 520));
        // Caps the label at two lines plus 4 px: with a line spacing of 18 that is 2 * 18 + 4 =
        // 40. The elided text is cut for a total width of 1040 px, not for the card's actual
        // width.
        subtitle->setMaximumHeight(2 * metrics.lineSpacing() + 4);
        subtitle->setObjectName(QStringLiteral("offline_queue_card_subtitle"));
        titles->addWidget(subtitle);
    }
    top->addLayout(titles, 1);
    column->addLayout(top);

    auto *metaHost = new QWidget;
    // Wraps the tags to a further row when the card is narrow.
    auto *meta = new widgets::FlowLayout(metaHost, 8, 6);
    meta->addWidget(tag(entry.statusLabel, entry.accent));
    meta->addWidget(textLabel(entry.timeLabel, "offlineActivityMeta", false));
    meta->addWidget(textLabel(offline_queue_entry::formatBytes(entry.estimatedBytes), "offlineActivityMeta", false));
    // No tag before the first attempt. One attempt has its own singular text; for 4 attempts the
    // %1 in the plural text becomes 4.
    if (entry.attemptCount > 0) {
        const QString attempts = entry.attemptCount == 1
                                     ? texts.text(QStringLiteral("offlineActivityAttemptOne"))
                                     : texts.text(QStringLiteral("offlineActivityAttemptsMany"))
                                           .replace(QStringLiteral("%1"), QString::number(entry.attemptCount));
        meta->addWidget(tag(attempts, kOrange));
    }
    column->addWidget(metaHost);

    // An entry without a recorded error ends here and offers neither message nor buttons.
    if (!entry.lastError) {
        return card;
    }
    // Red marks a dead letter, orange an entry that failed but is still queued.
    const quint32 tone = entry.deadLetter ? kRed : kOrange;
    // The order matters: a refused permission wins over the dead-letter text, so an entry that is
    // both shows the permission message.
    const QString message = entry.permissionDenied ? texts.text(QStringLiteral("offlineActivityMessagePermission"))
                            : entry.deadLetter     ? texts.text(QStringLiteral("offlineActivityMessageDecision"))
                                                   : texts.text(QStringLiteral("offlineActivityMessageAutomatic"));
    auto *box = textLabel(message, "offlineActivityMessage");
    box->setProperty("activityAccent", offlineSheetAccentKey(tone));
    box->setObjectName(QStringLiteral("offline_queue_card_message"));
    column->addWidget(box);

    auto *retry = new QPushButton(texts.text(entry.permissionDenied ? QStringLiteral("offlineActivityRetryAfterAccess")
                                                                    : QStringLiteral("offlineActivityRetryNow")));
    retry->setObjectName(QStringLiteral("offline_queue_retry"));
    retry->setIcon(widgets::icon(QStringLiteral("refresh"), QColor(theme::AppColors::accentBlueVivid), 16));
    auto *discard = new QPushButton(texts.text(QStringLiteral("offlineActivityDiscard")));
    discard->setObjectName(QStringLiteral("offline_queue_discard"));
    discard->setIcon(widgets::icon(QStringLiteral("delete_outline"), QColor::fromRgba(kRed), 16));
    // While a retry or discard of this entry runs, both buttons are off, so a second one cannot be
    // started from the card. The state's signal rebuilds the card when the mark changes.
    const bool busy = _state->isBusy(entry.operationId);
    retry->setEnabled(!busy);
    discard->setEnabled(!busy);
    // Copied, because marking the entry busy rebuilds the list and deletes this card while the
    // retry is still under way.
    const QString id = entry.operationId;
    connect(retry, &QPushButton::clicked, this,
            [this, id] { fireAndForget(_state->retryOperation(id), kSheetTag, QStringLiteral("retry")); });
    connect(discard, &QPushButton::clicked, this, [this, entry] { askToDiscard(entry); });
    // The permission case stacks its buttons, the others stand side by side. The casts give both
    // branches of the conditional one common type.
    QBoxLayout *buttons = entry.permissionDenied ? static_cast<QBoxLayout *>(new QVBoxLayout)
                                                 : static_cast<QBoxLayout *>(new QHBoxLayout);
    // Equal stretch gives both buttons the same share of the row.
    buttons->addWidget(retry, 1);
    buttons->addWidget(discard, 1);
    column->addLayout(buttons);
    return card;
}

void OfflineQueueDetailsSheet::askToDiscard(const OfflineQueueEntry &entry) {
    const AppLocalizations &texts = _state->texts();
    // Discarding a local game draft also removes the draft itself, so the dialog uses a title and
    // body of its own.
    const bool draft = entry.localGameDraftDiscardable;
    widgets::ConfirmOptions options;
    options.cancelLabel = texts.text(QStringLiteral("offlineActivityCancel"));
    options.confirmLabel = texts.text(QStringLiteral("offlineActivityDiscard"));
    options.destructive = true;
    // The sheet may be closed while the dialog is open or the discard runs; the pointer then turns
    // null instead of dangling.
    QPointer<OfflineQueueDetailsSheet> self(this);
    // Captures nothing and takes everything by value. The coroutine outlives this function and its
    // local closure, so captures would dangle after the first wait, whereas parameters are copied
    // into the coroutine's frame.
    auto flow = [](QPointer<OfflineQueueDetailsSheet> sheet, OfflineQueueEntry entry, QString title, QString body,
                   widgets::ConfirmOptions options) -> QCoro::Task<void> {
        auto asking = widgets::AppConfirmDialog::show(sheet, title, body, options);
        const bool yes = co_await asking;
        // Tested after the wait, since the sheet can disappear while the question is open. In that
        // case even a yes discards nothing.
        if (!yes || !sheet) {
            co_return;
        }
        auto discarding = sheet->_state->discardOperation(entry);
        const std::optional<QString> notice = co_await discarding;
        // A notice comes back only when a draft could not be discarded; success shows itself by
        // the entry leaving the list. The sheet is tested again because of the second wait.
        if (notice && sheet) {
            widgets::CustomSnackBar::showInfo(sheet, *notice);
        }
    };
    fireAndForget(flow(self, entry,
                       texts.text(draft ? QStringLiteral("offlineActivityDiscardDraftTitle")
                                        : QStringLiteral("offlineActivityDiscardTitle")),
                       texts.text(draft ? QStringLiteral("offlineActivityDiscardDraftBody")
                                        : QStringLiteral("offlineActivityDiscardBody")),
                       options),
                  kSheetTag, QStringLiteral("discard"));
}

// ---- overlay ----

OfflineQueueSheetOverlay::OfflineQueueSheetOverlay(QWidget *host, OfflineActivityEnvironment &environment,
                                                   const AppLocalizations &texts)
    : ModalOverlay(host, 0.45, 220, 180), _sheet(new OfflineQueueDetailsSheet(environment, texts, this)) {
    // The close button goes through the overlay's dismissal rather than hiding the sheet itself.
    _sheet->onClose = [this] { requestDismiss(); };
}

void OfflineQueueSheetOverlay::layoutSurface() {
    // Three quarters of the window's height; on a desktop no wider than a readable column.
    const int w = std::min(width(), kMaxWidth);
    const int h = height() * 3 / 4;
    // The top edge follows the progress. For a height of 1000 the sheet is 750 tall: at progress 0
    // it sits at 1000, just below the window, at 0.5 at 625 and at 1 at 250.
    const int y = height() - qRound(h * progress());
    // Centred when the window is wider than the limit: 1280 px leave (1280 - 720) / 2 = 280 on
    // each side.
    _sheet->setGeometry((width() - w) / 2, y, w, h);
}

QCoro::Task<void> showOfflineQueueDetailsSheet(QWidget *context, OfflineActivityEnvironment &environment) {
    auto *overlay = new OfflineQueueSheetOverlay(context, environment, AppLocalizations::of(context));
    // Taken before open(), so the wait needs only the completion and does not touch the overlay
    // pointer again. The environment must live until the sheet has closed.
    auto completion = overlay->completion();
    overlay->open();
    co_await Completion<QVariant>::wait(completion);
}

} // namespace quorvel
