/*
 * Shows a searchable column of entry cards and starts loading the thumbnails of those in view. A
 * change in the state or the search text runs rebuild, which discards the cards, builds a first
 * batch and queues a check of what is visible. That check starts loads in the state, and each
 * finished load fills in its label. Once no load is pending, or after a short wait, the next batch
 * is built and checked in the same way. Batches and checks run from zero timers behind flags, so
 * repeated requests collapse into one.
 */
#include "screens/media/game_photo_gallery_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/media/game_photo_detail_screen.h"
#include "screens/media/photo_zoom_view.h"
#include "theme/app_colors.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

QString galleryText(const char *key) {
    return widgets::kitText(key);
}

QLabel *galleryLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Entries and names are the backend's texts: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A card's text in one of the looks the cards' shared sheet gives by role.
QLabel *cardLabel(const QString &text, const char *role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The style sheet selects by this property, and Qt evaluates it when the label is polished.
    // Set it before the label is shown; changing it later would need a repolish.
    label->setProperty("galleryRole", QLatin1String(role));
    return label;
}

QLabel *galleryIcon(QString icon, QWidget *parent, int size = 16) {
    // Painted once per sign and size; a gallery shows hundreds of them.
    static QHash<QPair<QString, int>, QPixmap> painted;
    // The colour is not part of the key, which works because the icons made here all share one
    // colour. A second colour would have to join the key.
    const QPair<QString, int> key(icon, size);
    if (!painted.contains(key)) {
        painted.insert(key, widgets::iconPixmap(icon, QColor(theme::AppColors::textMuted), size));
    }
    auto *label = new QLabel(parent);
    label->setPixmap(painted.value(key));
    label->setFixedSize(size, size);
    label->setProperty("galleryRole", QLatin1String("icon"));
    return label;
}

} // namespace

GamePhotoGalleryScreen::GamePhotoGalleryScreen(GamePhotoEnvironment &env, PhotoGalleryInputs inputs, QWidget *parent)
    : QWidget(parent), _state(new GamePhotoGalleryState(env, std::move(inputs), this)) {
    setObjectName(QStringLiteral("gamePhotoGallery"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 12);

    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("game_photo_gallery_loading"));
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(160, 6);
    _spinner->setAccessibleName(galleryText("galleryLoading"));
    outer->addWidget(_spinner, 0, Qt::AlignHCenter);

    _content = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 12);
    auto *field = new QWidget(_content);
    auto *fieldRow =
        widgets::styleBox<QHBoxLayout>(field, QStringLiteral("game_photo_gallery_search_box"), {10, 2, 4, 2}, 6);
    fieldRow->addWidget(galleryIcon(QStringLiteral("search"), field, 18));
    _search = new QLineEdit(field);
    _search->setObjectName(QStringLiteral("game_photo_gallery_search"));
    _search->setPlaceholderText(galleryText("gallerySearchHint"));
    _search->setAccessibleName(galleryText("gallerySearchHint"));
    fieldRow->addWidget(_search, 1);
    auto *clear = new QToolButton(field);
    clear->setObjectName(QStringLiteral("game_photo_gallery_search_clear"));
    clear->setIcon(widgets::icon(QStringLiteral("close"), QColor(theme::AppColors::textMuted), 18));
    clear->setToolTip(galleryText("gallerySearchClear"));
    clear->setAccessibleName(galleryText("gallerySearchClear"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setVisible(false);
    connect(clear, &QToolButton::clicked, _search, [this] {
        // Clearing emits textChanged, whose handler below hides this button and rebuilds the
        // cards, so just the focus is left to set here.
        _search->clear();
        _search->setFocus();
    });
    fieldRow->addWidget(clear);
    // textChanged fires for text set by code as well, unlike textEdited, so the clear button takes
    // this path too.
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        rebuild();
    });
    column->addWidget(field);

    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    countRow->addWidget(galleryIcon(QStringLiteral("photo_camera"), _content, 18));
    _count = galleryLabel(QString(), _content);
    _count->setObjectName(QStringLiteral("game_photo_gallery_count"));
    countRow->addWidget(_count, 1);
    column->addLayout(countRow);

    _empty = galleryLabel(galleryText("galleryEmpty"), _content);
    _empty->setObjectName(QStringLiteral("game_photo_gallery_empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    column->addWidget(_empty);

    auto *cardsHost = new QWidget(_content);
    // The cards take their looks from the application's sheet, by the roles of their parts.
    cardsHost->setObjectName(QStringLiteral("game_photo_gallery_cards"));
    _cards = widgets::newLayout<QVBoxLayout>(cardsHost, {0, 0, 0, 0}, 10);
    column->addWidget(cardsHost);
    column->addStretch(1);
    outer->addWidget(_content, 1);
    outer->addStretch(0);

    connect(_state, &GamePhotoGalleryState::changed, this, &GamePhotoGalleryScreen::rebuild);
    connect(_state, &GamePhotoGalleryState::thumbnailFinished, this, &GamePhotoGalleryScreen::thumbnailFinished);
    // The widgets and connections must exist before this first pass, which touches them. The state
    // begins as loading, so it shows the spinner. start comes last, so that files delivered during
    // that call already find their listener.
    rebuild();
    _state->start();
}

// Returns the cards built so far; entries waiting for a later batch are not among them.
QList<QWidget *> GamePhotoGalleryScreen::cards() const {
    QList<QWidget *> found;
    for (int i = 0; i < _cards->count(); ++i) {
        if (QWidget *widget = _cards->itemAt(i)->widget()) {
            found << widget;
        }
    }
    return found;
}

int GamePhotoGalleryScreen::shownThumbnails() const {
    int shown = 0;
    for (auto it = _thumbLabels.cbegin(); it != _thumbLabels.cend(); ++it) {
        // The label pointer turns null when its card is destroyed. A failed photo shows an icon
        // and is not counted.
        if (it.value() && _state->hasThumbnail(it.key())) {
            ++shown;
        }
    }
    return shown;
}

// Starts the list over from the state's current entries. With 20 matches the count reads 20 at
// once, while 8 cards are built here and the other 12 follow in three batches of 4.
void GamePhotoGalleryScreen::rebuild() {
    const bool loading = _state->loading();
    _spinner->setVisible(loading);
    _content->setVisible(!loading);
    clearLayoutWidgets(_cards);
    // A load that ends after this must not find a label of a discarded card. Its picture stays in
    // the state and is used if a new card shows that photo.
    _thumbLabels.clear();
    // A batch timer queued for the previous list compares this number with the one it captured.
    // _moreCardsQueued is left alone, as that timer is still due and resets it itself.
    ++_buildGeneration;
    _builtCards = 0;
    _shownEntries.clear();
    // _shownEntries is empty by now, so a batch timer still due finds nothing to build.
    if (loading) {
        return;
    }
    _shownEntries = _state->filteredLogs(_search->text());
    _count->setText(QString::number(_shownEntries.size()) + galleryText("galleryCountSuffix"));
    _empty->setVisible(_shownEntries.empty());
    buildCards(kFirstCards);
    scheduleVisibleLoads();
}

void GamePhotoGalleryScreen::buildCards(int count) {
    // With 10 entries the first call, for 8, ends at 8; the next, for 4, ends at min(10, 12) = 10.
    // A further call returns before it touches the layout.
    const size_t end = std::min(_shownEntries.size(), _builtCards + size_t(count));
    if (_builtCards >= end) {
        return;
    }
    // Showing a card lays out the list it joins; with the list's layout held until the batch is in,
    // a batch costs one pass instead of one per card over all the cards above it.
    _cards->setEnabled(false);
    for (; _builtCards < end; ++_builtCards) {
        QWidget *card = buildCard(_shownEntries[_builtCards], int(_builtCards));
        _cards->addWidget(card);
        // Shown now, not on the layout's later call, so the visible ones load their photos at once.
        card->setVisible(true);
    }
    _cards->setEnabled(true);
    // While hidden, the cards need no places, because the load check then counts them all as in
    // view.
    if (!isVisible()) {
        return;
    }
    // Inside out, as showing a card would: the list, then the page around it, so the cards have
    // their places before the photos in view are picked.
    for (QWidget *up = _cards->parentWidget(); up; up = up->parentWidget()) {
        if (QLayout *around = up->layout()) {
            around->activate();
        }
        // A parent beyond the window belongs to another window, whose layout does not hold these
        // cards.
        if (up->isWindow()) {
            break;
        }
    }
}

void GamePhotoGalleryScreen::scheduleMoreCards() {
    // The load check, a finished thumbnail and the fallback timer can all ask for cards at about
    // the same time; the flag lets one batch through.
    if (_moreCardsQueued || _builtCards >= _shownEntries.size()) {
        return;
    }
    _moreCardsQueued = true;
    // Queued behind the first screen's photo loads and paint; each batch is short, so typing in
    // the search or scrolling is never held up for long.
    const int generation = _buildGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        _moreCardsQueued = false;
        // The list was rebuilt while this timer was due. The new list already has its first batch,
        // so this turn builds nothing and queues again under the current number.
        if (generation != _buildGeneration) {
            scheduleMoreCards();
            return;
        }
        buildCards(kCardsPerBatch);
        // Keeps the chain going: the check starts loads for the cards just added, or queues the
        // next batch if none are pending, until _builtCards reaches the end of the list.
        scheduleVisibleLoads();
    });
}

QWidget *GamePhotoGalleryScreen::buildCard(const GameLog &entry, int index) {
    const std::vector<GameFile> photos = _state->photosByEntry().value(entry.id);
    const PhotoGalleryInputs &inputs = _state->inputs();
    const QString member = galleryMemberName(entry, inputs.memberNames);
    const QString unit = galleryUnitName(entry, inputs.units);
    const QString time = entry.occurredAt.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));

    // Has no parent yet; buildCards adds it to the list's layout, whose host widget then owns it.
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("game_photo_card_%1").arg(index));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setProperty("galleryCard", true);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {14, 12, 14, 12}, 8);

    auto *first = new QHBoxLayout;
    auto *message = cardLabel(QString(), "message", card);
    message->setWordWrap(true);
    // At most two lines, cut with an ellipsis.
    const QFontMetrics metrics(message->font());
    QString shownMessage = entry.message;
    shownMessage.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The budget is 2 * 560 = 1120 pixels, for two lines of 560. Line breaks became spaces first,
    // so the text is measured as one run. The maximum height below bounds the label where a
    // narrower card wraps that text into more lines.
    message->setText(metrics.elidedText(shownMessage, Qt::ElideRight, 2 * 560));
    message->setMaximumHeight(2 * metrics.lineSpacing() + 8);
    first->addWidget(message, 1);
    auto *badge = cardLabel(time, "badge", card);
    first->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    second->addWidget(galleryIcon(QStringLiteral("person_outline"), card));
    second->addWidget(cardLabel(member, "meta", card));
    // A missing unit drops its icon and label, while a missing member still shows as "-".
    if (unit != QLatin1String("-")) {
        second->addSpacing(8);
        auto *radio = galleryIcon(QStringLiteral("radio"), card);
        radio->setObjectName(QStringLiteral("game_photo_card_radio"));
        second->addWidget(radio);
        second->addWidget(cardLabel(unit, "meta", card));
    }
    second->addSpacing(8);
    second->addWidget(galleryIcon(QStringLiteral("photo_camera"), card));
    auto *count = cardLabel(QString::number(photos.size()), "meta", card);
    count->setObjectName(QStringLiteral("game_photo_card_count"));
    second->addWidget(count);
    second->addStretch(1);
    column->addLayout(second);

    auto *thumbs = new QHBoxLayout;
    thumbs->setSpacing(8);
    // An entry with 5 photos gets 3 labels, while its count still reads 5; the other two are not
    // loaded by this screen.
    for (size_t i = 0; i < photos.size() && i < size_t(kThumbnailsPerCard); ++i) {
        const GameFile &photo = photos[i];
        auto *thumb = new QLabel(card);
        thumb->setObjectName(QStringLiteral("game_photo_thumbnail"));
        thumb->setFixedSize(kThumbnailSize, kThumbnailSize);
        thumb->setAlignment(Qt::AlignCenter);
        thumb->setProperty("galleryRole", QLatin1String("thumb"));
        _thumbLabels.insert(photo.id, thumb);
        // The load check looks files up by the ids in _thumbLabels. Both maps are filled together
        // here, so a record left from an earlier list is not read until its photo has a label
        // again, and is replaced by then.
        _thumbFiles.insert(photo.id, photo);
        // Must follow the insert, as the label is looked up by id. A picture decoded for an
        // earlier list appears at once, so typing in the search does not decode it again.
        showThumbnail(photo.id);
        thumbs->addWidget(thumb);
    }
    thumbs->addStretch(1);
    column->addLayout(thumbs);

    const QString id = entry.id;
    // Carries the full message, not the shortened text of the label.
    QString name = entry.message + QStringLiteral(", ") + time + QStringLiteral(", ") + member;
    if (unit != QLatin1String("-")) {
        name += QStringLiteral(", ") + unit;
    }
    name += QStringLiteral(", ") + QString::number(photos.size()) + galleryText("photoDetailCountSuffix");
    // Captures the id and not the entry: openDetail looks it up on the press and so hands over the
    // photos held at that moment.
    widgets::makePressable(card, name, [this, id] { openDetail(id); });
    return card;
}

void GamePhotoGalleryScreen::showThumbnail(const QString &fileId) {
    QLabel *label = _thumbLabels.value(fileId);
    // A load can end after a search has removed the photo's card; there is nothing to paint then.
    if (!label) {
        return;
    }
    if (_state->hasThumbnail(fileId)) {
        label->setPixmap(_state->thumbnail(fileId));
    } else if (_state->thumbnailFailed(fileId)) {
        label->setPixmap(widgets::iconPixmap(QStringLiteral("error_outline"), QColor(theme::AppColors::textFaint), 28));
        label->setToolTip(galleryText("photoUnavailable"));
    } else {
        label->setText(QStringLiteral("…"));
    }
}

void GamePhotoGalleryScreen::scheduleVisibleLoads() {
    // Looked up on each call until found, as the gallery may be put into a scrolling page after
    // its construction. The nearest scroll area counts. If it is destroyed, the pointer turns null
    // and the next call looks again.
    if (!_scrollHook) {
        // The workspace's page scrolls the gallery; photos load as their cards come into view.
        for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                        &GamePhotoGalleryScreen::scheduleVisibleLoads);
                _scrollHook = scroll;
                break;
            }
        }
    }
    if (_visibleLoadsQueued) {
        return;
    }
    _visibleLoadsQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before the check runs, so that a request made during it, such as a scroll caused
        // by the new layout, queues another check.
        _visibleLoadsQueued = false;
        loadVisibleThumbnails();
    });
}

void GamePhotoGalleryScreen::loadVisibleThumbnails() {
    const bool shownOnScreen = isVisible();
    if (shownOnScreen) {
        // New cards have no place yet until their layouts ran; run them now, top down, and let a
        // scrolling page give the gallery its new height, or cards count as in view that the
        // finished page puts below it.
        if (QLayout *top = window()->layout()) {
            top->activate();
        }
        layout()->activate();
        // A null receiver delivers the pending layout requests of every widget, the scrolling
        // page's included.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // Should a load finish before loadThumbnail returns, the slot it reaches only reads this map
    // and queues cards on a timer. Building cards directly in that slot would change the map under
    // this iterator.
    for (auto it = _thumbLabels.cbegin(); it != _thumbLabels.cend(); ++it) {
        QLabel *label = it.value();
        if (!label || _state->hasThumbnail(it.key()) || _state->thumbnailFailed(it.key()) ||
            _state->thumbnailLoading(it.key())) {
            continue;
        }
        // Off screen (a test, a hidden tab) every card counts as in view.
        if (shownOnScreen && label->visibleRegion().isEmpty()) {
            continue;
        }
        _state->loadThumbnail(_thumbFiles.value(it.key()), devicePixelRatioF());
    }
    // Nothing is on its way, because the photos in view are decoded or have failed, so the next
    // batch has nothing to wait for.
    if (!_state->loadingThumbnails()) {
        scheduleMoreCards();
        return;
    }
    // The photos in view come first: the cards below them would hold up their decoded thumbnails on
    // this thread. They follow once those show, or after a while when a download is slow.
    if (!_moreCardsTimerArmed) {
        _moreCardsTimerArmed = true;
        QTimer::singleShot(kMoreCardsWaitMs, this, [this] {
            _moreCardsTimerArmed = false;
            scheduleMoreCards();
        });
    }
}

void GamePhotoGalleryScreen::thumbnailFinished(const QString &fileId) {
    showThumbnail(fileId);
    // With 24 loads pending, the first 23 to finish just fill in their labels and the last one
    // releases the next cards, unless the timer did so earlier.
    if (!_state->loadingThumbnails()) {
        scheduleMoreCards();
    }
}

void GamePhotoGalleryScreen::openDetail(const QString &entryId) {
    const PhotoGalleryInputs &inputs = _state->inputs();
    // Goes through all entries with photos, not just those the search leaves. An id that is no
    // longer held opens nothing.
    for (const GameLog &entry : _state->entries()) {
        if (entry.id != entryId) {
            continue;
        }
        auto *detail = new GamePhotoDetailScreen(_state->environment(), entry, _state->photosByEntry().value(entryId),
                                                 galleryMemberName(entry, inputs.memberNames),
                                                 galleryUnitName(entry, inputs.units), _state->photoCache());
        nav::push(this, detail, true);
        return;
    }
}

void GamePhotoGalleryScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Cards can come into view here without any scrolling.
    scheduleVisibleLoads();
}

void GamePhotoGalleryScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width can rewrap and move the cards, and a greater height can uncover more of them.
    scheduleVisibleLoads();
}

} // namespace quorvel
