/*
 * Builds two pages around a protocol entry's photos: a scrolling detail page and a full-screen
 * viewer that it pushes on top. The widgets do no loading themselves; a state object owned by the
 * page reports a picture together with its index, and the index finds the label or viewer page
 * created for that photo. A null picture means the load failed and turns into a broken sign. Both
 * pages use the same photo cache. In the viewer, buttons and arrow keys meet in showPage, which
 * asks the state first and then brings the widgets in line with it.
 */
#include "screens/media/game_photo_detail_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/media/photo_zoom_view.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/centred_row.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kDetailTag = QStringLiteral("GamePhotoDetail");
constexpr int kPlaceholderHeight = 220;

QString detailText(const char *key) {
    return widgets::kitText(key);
}

// A photo as wide as the page, filling its box (cropped) with rounded corners; grey with a
// progress mark or a broken-image sign until it has one.
class DetailPhoto final : public QLabel {
public:
    // Shows the "…" text at the placeholder height until setPhoto or setBroken is called.
    explicit DetailPhoto(QWidget *parent) : QLabel(parent) {
        setMinimumHeight(kPlaceholderHeight);
        setAlignment(Qt::AlignCenter);
        setProperty("shellRole", QStringLiteral("photoDetailPhoto"));
        setText(QStringLiteral("…"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // Keeps the photo in _photo rather than as the label's own pixmap, so that paintEvent can crop
    // it. The height depends on the photo, so updateGeometry makes the layout ask for it again;
    // without that the box would keep its placeholder height.
    void setPhoto(const QPixmap &photo) {
        _photo = photo;
        setText(QString());
        updateGeometry();
        update();
    }

    // Leaves _photo null, so paintEvent lets QLabel draw the icon and the box keeps its
    // placeholder height.
    void setBroken() {
        setText(QString());
        setPixmap(widgets::iconPixmap(QStringLiteral("error_outline"), QColor(theme::AppColors::textFaint), 56));
    }

    bool hasHeightForWidth() const override { return !_photo.isNull(); }
    // Scales the height with the width and holds it between 160 and 560. A 1200 x 900 photo gives
    // 450 at width 600; at width 868 it gives 651, which is cut to 560 and cropped in paintEvent.
    // Multiplying before dividing matters, because integer division first would lose the ratio.
    // The zero-width test prevents a division by zero.
    int heightForWidth(int width) const override {
        if (_photo.isNull() || _photo.width() == 0) {
            return kPlaceholderHeight;
        }
        const int natural = width * _photo.height() / _photo.width();
        return std::clamp(natural, 160, 560);
    }
    // Uses the present width so that the hint agrees with heightForWidth; 320 stands in while the
    // width is still 0.
    QSize sizeHint() const override {
        return {320, _photo.isNull() ? kPlaceholderHeight : heightForWidth(width() > 0 ? width() : 320)};
    }

protected:
    // Without a photo QLabel paints the text or icon. With one, the photo is enlarged until it
    // covers the box and is centred, and the clip cuts off what sticks out. In a box of 868 x 560
    // a 1200 x 900 photo covers 868 x 651, so target starts at y = -45.5 and loses that much at
    // the top and at the bottom.
    void paintEvent(QPaintEvent *event) override {
        if (_photo.isNull()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        painter.setClipPath(clip);
        const QSizeF source = QSizeF(_photo.size());
        const QSizeF covered = source.scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - covered.width()) / 2, (height() - covered.height()) / 2, covered.width(),
                            covered.height());
        painter.drawPixmap(target, _photo, QRectF(QPointF(0, 0), source));
    }

private:
    QPixmap _photo;
};

// An icon of fixed width followed by text that takes the remaining space, so the texts of
// successive rows line up. The plain text format shows names containing markup characters
// literally.
QWidget *metaRow(QString icon, const QString &text, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0}, 8);
    auto *symbol = new QLabel(row);
    symbol->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::textFaint), 16));
    symbol->setFixedSize(16, 16);
    line->addWidget(symbol);
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("shellRole", QStringLiteral("photoDetailMeta"));
    line->addWidget(label, 1);
    return row;
}

// The button has no text, so name serves as both the tooltip and the name a screen reader speaks.
QToolButton *viewerButton(QString icon, const QString &name, const QString &objectName, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("shellRole", QStringLiteral("photoViewerButton"));
    return button;
}

} // namespace

// The photos are moved into the state, which leaves the parameter empty; the code below reads them
// through _state->photos(). The state is a child of this widget and is deleted with it. env is
// kept as a reference and must outlive the page.
GamePhotoDetailScreen::GamePhotoDetailScreen(GamePhotoEnvironment &env, GameLog entry, std::vector<GameFile> photos,
                                             QString memberName, QString unitName,
                                             std::shared_ptr<GamePhotoSource> cache, QWidget *parent)
    : QWidget(parent), _env(env), _entry(std::move(entry)),
      _state(new GamePhotoDetailState(std::move(photos), std::move(cache), this)) {
    setObjectName(QStringLiteral("gamePhotoDetailScreen"));
    const std::vector<GameFile> &entryPhotos = _state->photos();
    const widgets::PageTop top =
        widgets::addPageTop(this, detailText("photoDetailTitle"), detailText("gameAuditBack"),
                            QStringLiteral("game_photo_detail_back"), [this] { nav::popTop(this); });
    QVBoxLayout *outer = top.column;

    auto *scroll = widgets::plainScrollArea();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("game_photo_detail_content"));
    content->setMaximumWidth(900);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);

    auto *card = new QWidget(content);
    auto *cardColumn =
        widgets::styleBox<QVBoxLayout>(card, QStringLiteral("game_photo_detail_card"), {16, 14, 16, 14}, 8);
    auto *message = new QLabel(_entry.message, card);
    message->setObjectName(QStringLiteral("game_photo_detail_message"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    cardColumn->addWidget(message);
    // The entry's time is converted to the device's time zone before it is formatted.
    const QDateTime at = _entry.occurredAt.toQDateTime().toLocalTime();
    _metaLines << memberName;
    cardColumn->addWidget(metaRow(QStringLiteral("person_outline"), memberName, card));
    // A unit name of "-" stands for no unit: its row is left out, and metaLines() is one line
    // shorter.
    if (unitName != QLatin1String("-")) {
        _metaLines << unitName;
        cardColumn->addWidget(metaRow(QStringLiteral("radio"), unitName, card));
    }
    const QString when =
        at.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("  ") + at.toString(QStringLiteral("HH:mm"));
    _metaLines << when;
    cardColumn->addWidget(metaRow(QStringLiteral("calendar_today"), when, card));
    // The suffix is appended directly, so a space between number and word has to come from the
    // text itself.
    const QString count = QString::number(entryPhotos.size()) + detailText("photoDetailCountSuffix");
    _metaLines << count;
    cardColumn->addWidget(metaRow(QStringLiteral("photo_camera"), count, card));
    column->addWidget(card);

    // Index i ties everything together: the object name, the place in _photoLabels and the page
    // the viewer opens at. Spoken text counts from one, so the first of three photos is named with
    // 1 and 3 but opens index 0. The labels must stay in the order of the photos.
    for (int i = 0; i < int(entryPhotos.size()); ++i) {
        auto *photo = new DetailPhoto(content);
        photo->setObjectName(QStringLiteral("game_photo_detail_photo_%1").arg(i));
        widgets::makePressable(photo, detailText("photoDetailOpenPhoto").arg(i + 1).arg(entryPhotos.size()),
                               [this, i] { openFullScreen(i); });
        _photoLabels << photo;
        column->addWidget(photo);
    }
    // Takes up spare height, so a short list of photos stays at the top.
    column->addStretch(1);
    scroll->setWidget(widgets::centredPage(content, QStringLiteral("game_photo_detail_footer")));
    outer->addWidget(new widgets::AppBackground(scroll, this), 1);
    connect(_state, &GamePhotoDetailState::photoLoaded, this, [this](int index, const QPixmap &picture) {
        // The static cast holds because the loop above puts nothing but DetailPhoto objects in the
        // list. An index outside the list gives null.
        auto *label = static_cast<DetailPhoto *>(_photoLabels.value(index));
        if (!label) {
            return;
        }
        if (picture.isNull()) {
            label->setBroken();
        } else {
            label->setPhoto(picture);
        }
    });
    // Comes after the connection, because a load that finishes without suspending emits
    // photoLoaded during this call and its picture would be lost.
    _state->loadPhotos();
}

QStringList GamePhotoDetailScreen::metaLines() const {
    return _metaLines;
}

// The viewer gets its own copy of the photo list but shares the cache with this page.
void GamePhotoDetailScreen::openFullScreen(int index) {
    nav::push(this, new FullScreenPhotoViewer(_env, _state->photos(), index, _state->cache()), true);
}

// Takes the share target and the temporary folder from env and hands over to the other
// constructor, which needs nothing else from the environment.
FullScreenPhotoViewer::FullScreenPhotoViewer(GamePhotoEnvironment &env, std::vector<GameFile> photos, int startIndex,
                                             std::shared_ptr<GamePhotoSource> cache, QWidget *parent)
    : FullScreenPhotoViewer(env.shareTarget(), env.temporaryFolder(), std::move(photos), startIndex, std::move(cache),
                            parent) {}

// As on the detail page, the photos are moved into a child state object and read back from there.
FullScreenPhotoViewer::FullScreenPhotoViewer(ShareTarget &share, QString temporaryFolder, std::vector<GameFile> photos,
                                             int startIndex, std::shared_ptr<GamePhotoSource> cache, QWidget *parent)
    : QWidget(parent), _state(new PhotoViewerState(share, std::move(temporaryFolder), std::move(photos), startIndex,
                                                   std::move(cache), this)) {
    setObjectName(QStringLiteral("fullScreenPhotoViewer"));
    const std::vector<GameFile> &pagePhotos = _state->photos();
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("photo_viewer_bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *row = widgets::newLayout<QHBoxLayout>(bar, {8, 0, 8, 0});
    auto *back = viewerButton(QStringLiteral("arrow_back"), detailText("gameAuditBack"),
                              QStringLiteral("photo_viewer_back"), bar);
    connect(back, &QToolButton::clicked, this, [this] { nav::popTop(this); });
    row->addWidget(back);
    _position = new QLabel(bar);
    _position->setObjectName(QStringLiteral("photo_viewer_position"));
    row->addWidget(_position, 1);
    _previous = viewerButton(QStringLiteral("arrow_back"), detailText("photoViewerPrevious"),
                             QStringLiteral("photo_viewer_previous"), bar);
    connect(_previous, &QToolButton::clicked, this, [this] { showPage(currentIndex() - 1); });
    row->addWidget(_previous);
    _next = viewerButton(QStringLiteral("chevron_right"), detailText("photoViewerNext"),
                         QStringLiteral("photo_viewer_next"), bar);
    connect(_next, &QToolButton::clicked, this, [this] { showPage(currentIndex() + 1); });
    row->addWidget(_next);
    _share = viewerButton(QStringLiteral("sync_alt"), detailText("photoViewerShare"),
                          QStringLiteral("photo_viewer_share"), bar);
    _share->setIcon(widgets::icon(QStringLiteral("share"), Qt::white, 24));
    // A click handler cannot await the task, so it runs detached.
    connect(_share, &QToolButton::clicked, this,
            [this] { fireAndForget(shareCurrent(), kDetailTag, QStringLiteral("share")); });
    row->addWidget(_share);
    outer->addWidget(bar);

    // One view per photo, added in photo order, so a photo's index is also its index in the stack.
    // Each shows a placeholder until its picture arrives.
    _pages = new QStackedWidget(this);
    for (int i = 0; i < int(pagePhotos.size()); ++i) {
        auto *view = new PhotoZoomView(_pages);
        view->setObjectName(QStringLiteral("photo_viewer_page_%1").arg(i));
        view->setAccessibleName(detailText("photoViewerZoom"));
        view->setProperty("shellRole", QStringLiteral("photoViewerPage"));
        view->setPlaceholder(QStringLiteral("…"), false);
        _pages->addWidget(view);
    }
    outer->addWidget(_pages, 1);
    connect(_state, &PhotoViewerState::pageLoaded, this, &FullScreenPhotoViewer::showLoadedPage);
    connect(_state, &PhotoViewerState::shareFailed, this,
            [this](std::exception_ptr error) { widgets::CustomSnackBar::showError(this, error); });
    // Runs last: it switches _pages and updates the position label and the buttons, which must
    // exist by then, and the connections must be ready for a picture that loads at once.
    showPage(currentIndex());
}

// Counts from one for the reader: index 0 of three photos gives "1 / 3".
QString FullScreenPhotoViewer::positionText() const {
    return QString::number(currentIndex() + 1) + QStringLiteral(" / ") + QString::number(_state->photos().size());
}

// Null for an index outside the stack, so callers have to test the result.
PhotoZoomView *FullScreenPhotoViewer::page(int index) const {
    return qobject_cast<PhotoZoomView *>(_pages->widget(index));
}

// The state decides whether the index is taken; if it refuses, the widgets stay as they are. It
// has to move first, because updatePosition reads the current index from the state and not from
// the stack.
void FullScreenPhotoViewer::showPage(int index) {
    if (!_state->showPage(index)) {
        return;
    }
    _pages->setCurrentIndex(index);
    updatePosition();
}

void FullScreenPhotoViewer::updatePosition() {
    _position->setText(positionText());
    const int index = currentIndex();
    const int count = int(_state->photos().size());
    _position->setAccessibleName(detailText("photoViewerPosition").arg(index + 1).arg(count));
    // The ends of the list switch the buttons off: with three photos, index 0 disables previous
    // and index 2 disables next. A single photo disables both.
    _previous->setEnabled(index > 0);
    _next->setEnabled(index + 1 < count);
}

// The arrow keys ignore the enabled state of the buttons, so Left on the first page passes -1 to
// showPage and leaves it to the state to judge. Other keys go to the base class, which lets them
// travel on to the parent.
void FullScreenPhotoViewer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Left) {
        showPage(currentIndex() - 1);
    } else if (event->key() == Qt::Key_Right) {
        showPage(currentIndex() + 1);
    } else if (event->key() == Qt::Key_Escape) {
        nav::popTop(this);
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Goes by the index that was loaded, not the one on screen, so a picture that arrives after the
// user has paged on still lands on its own page.
void FullScreenPhotoViewer::showLoadedPage(int index, const QPixmap &picture) {
    if (PhotoZoomView *view = page(index)) {
        if (picture.isNull()) {
            view->setPlaceholder(QStringLiteral("✕"), true);
        } else {
            view->setPhoto(picture);
        }
    }
}

QCoro::Task<void> FullScreenPhotoViewer::shareCurrent() {
    // The rectangle of the share button in global coordinates tells the share target where the
    // request came from. A 1 x 1 rectangle at the origin is used while the button is not visible.
    QRect anchor(0, 0, 1, 1);
    if (_share && _share->isVisible()) {
        anchor = QRect(_share->mapToGlobal(QPoint(0, 0)), _share->size());
    }
    return _state->shareCurrent(anchor, window());
}

} // namespace quorvel
