/*
 * Shows a PDF's bytes as a zoomable, scrollable column of page images or, where the rasterizer
 * does not draw pages, offers a button that opens them in the system's viewer. The viewer state
 * holds the bytes and reports by signals: an added page is appended to the column, and a change
 * picks which widget of the stack is visible. Layout works in unscaled units: the viewport's width
 * sets the column's width, and the zoom multiplies size and painting alike, so zooming needs no
 * new images. Wheel, touchpad, drag and keys end in setZoom or in the scroll bars.
 */
#include "screens/export/pdf_viewer.h"

#include "platform/system_pdf_viewer.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

namespace quorvel {

namespace {

// Both margins apply on each side of a page, in unscaled units. unscaledHeight and paintEvent must
// use the same values, or the pages would not fit the widget's size.
constexpr int kPdfSideMargin = 8;
constexpr int kPdfVerticalMargin = 6;

} // namespace

QWidget *pdfBusyPage(const QString &barObjectName, const QString &accessibleName, QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *bar = new QProgressBar(page);
    bar->setObjectName(barObjectName);
    // An equal minimum and maximum put the bar into Qt's indeterminate mode.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    bar->setAccessibleName(accessibleName);
    column->addStretch();
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch();
    return page;
}

PdfPageColumn::PdfPageColumn(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pdf_viewer_pages"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PdfPageColumn::setPages(QList<QPixmap> pages) {
    _pages = std::move(pages);
    resizeToContent();
}

void PdfPageColumn::appendPage(const QPixmap &page) {
    _pages.append(page);
    resizeToContent();
}

void PdfPageColumn::clearPages() {
    _pages.clear();
    resizeToContent();
}

// Takes the width before zoom. A width of 0 or less leaves the column without width, and the pages
// then count only their vertical margins.
void PdfPageColumn::setLayoutWidth(int width) {
    _width = qMax(0, width);
    resizeToContent();
}

void PdfPageColumn::setZoom(double zoom) {
    _zoom = zoom;
    resizeToContent();
}

// Sums the pages at the layout width, before zoom. With a width of 416 the image is 416 - 16 = 400
// wide; a page of 1000 x 1414 pixels then adds 12 + 400 * 1.414 = 577.6. A pixmap without width
// gets ratio 0 and adds just its margins, which avoids a division by zero.
double PdfPageColumn::unscaledHeight() const {
    const double imageWidth = qMax(0, _width - 2 * kPdfSideMargin);
    double height = 0;
    for (const QPixmap &page : _pages) {
        const double ratio = page.width() > 0 ? double(page.height()) / page.width() : 0;
        height += 2 * kPdfVerticalMargin + imageWidth * ratio;
    }
    return height;
}

void PdfPageColumn::resizeToContent() {
    // Rounded up so that a fraction of a pixel is not cut off at the edge: 577.6 at zoom 1 becomes
    // 578. The scroll area does not resize the column, so this fixed size is what sets the scroll
    // ranges.
    setFixedSize(qCeil(_width * _zoom), qCeil(unscaledHeight() * _zoom));
    update();
}

void PdfPageColumn::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on everything is drawn in unscaled units, and y advances by the same amount per
    // page as in unscaledHeight.
    painter.scale(_zoom, _zoom);
    const double imageWidth = qMax(0, _width - 2 * kPdfSideMargin);
    double y = 0;
    for (const QPixmap &page : _pages) {
        const double ratio = page.width() > 0 ? double(page.height()) / page.width() : 0;
        const QRectF card(kPdfSideMargin, y + kPdfVerticalMargin, imageWidth, imageWidth * ratio);
        // A soft shadow 2 below the card: black at 18 %, spread over about 6.
        for (int step = 3; step >= 1; --step) {
            QPainterPath shadow;
            shadow.addRoundedRect(card.adjusted(-step, -step + 2, step, step + 2), 2 + step, 2 + step);
            QColor shade(Qt::black);
            // Integer division gives alpha 11, 15 and 23 for steps 3, 2 and 1. The widest,
            // faintest shape is drawn first and the others add to it, so the shadow darkens
            // towards the card.
            shade.setAlpha(46 / (step + 1));
            painter.fillPath(shadow, shade);
        }
        painter.fillRect(card, Qt::white);
        painter.drawPixmap(card, page, QRectF(page.rect()));
        y += 2 * kPdfVerticalMargin + card.height();
    }
}

ZoomablePdfViewer::ZoomablePdfViewer(PdfRasterizer &rasterizer, QByteArray bytes, QWidget *parent)
    : QWidget(parent), _rasterizer(rasterizer), _state(new PdfViewerState(rasterizer, std::move(bytes), this)) {
    setObjectName(QStringLiteral("pdf_viewer"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(widgets::kitText("pdfViewerName"));
    _stack = new QStackedLayout(this);

    _progress = pdfBusyPage(QStringLiteral("pdf_viewer_progress"), widgets::kitText("pdfViewerLoading"), this);
    _stack->addWidget(_progress);

    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("pdf_viewer_message"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    _message->setContentsMargins(24, 24, 24, 24);
    _stack->addWidget(_message);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("pdf_viewer_scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The column keeps its own size; a resizable widget would be fitted to the viewport by the
    // scroll area.
    _scroll->setWidgetResizable(false);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget hands its ownership to the scroll area.
    _column = new PdfPageColumn;
    _scroll->setWidget(_column);
    // Wheel and mouse events over the pages reach the viewport rather than this widget, so they
    // are caught by the filter.
    _scroll->viewport()->installEventFilter(this);
    _scroll->viewport()->grabGesture(Qt::PinchGesture);
    _stack->addWidget(_scroll);

    if (!_rasterizer.drawsPages()) {
        _system = new QWidget(this);
        _system->setObjectName(QStringLiteral("pdf_viewer_system"));
        auto *column = new QVBoxLayout(_system);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addStretch(1);
        auto *text = new QLabel(widgets::kitText("pdfViewerSystemText"), _system);
        text->setObjectName(QStringLiteral("pdf_viewer_system_text"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        _systemOpen = new QPushButton(widgets::kitText("pdfViewerSystemOpen"), _system);
        _systemOpen->setObjectName(QStringLiteral("pdf_viewer_system_open"));
        _systemOpen->setCursor(Qt::PointingHandCursor);
        _systemOpen->setMinimumHeight(46);
        _systemOpen->setIcon(widgets::icon(QStringLiteral("description"), QColor(Qt::white), 20));
        theme::AppTheme::setRole(_systemOpen, "pdfConfigFilled");
        connect(_systemOpen, &QPushButton::clicked, this, [this] { openInSystemViewer(); });
        column->addWidget(_systemOpen, 0, Qt::AlignHCenter);
        _systemError = new QLabel(_system);
        _systemError->setObjectName(QStringLiteral("pdf_viewer_system_error"));
        _systemError->setTextFormat(Qt::PlainText);
        _systemError->setWordWrap(true);
        _systemError->setAlignment(Qt::AlignCenter);
        theme::AppTheme::setRole(_systemError, "workspaceFieldError");
        _systemError->hide();
        column->addWidget(_systemError);
        column->addStretch(1);
        _stack->addWidget(_system);
    }

    connect(_state, &PdfViewerState::pageAdded, this,
            [this](const QImage &page) { _column->appendPage(QPixmap::fromImage(page)); });
    connect(_state, &PdfViewerState::changed, this, &ZoomablePdfViewer::showState);
    // The first state is shown by hand, as no signal has been received yet. Rendering starts last,
    // when the connections that receive its pages are in place.
    showState();
    startRendering();
}

// Reached from the button that exists only with the system page, so the error label exists too. A
// success hides the message of an earlier failure; an exception is logged and shown, and goes no
// further.
void ZoomablePdfViewer::openInSystemViewer() {
    try {
        _rasterizer.openInSystemViewer(_state->bytes(), _title);
        _systemError->hide();
    } catch (...) {
        appLog(QStringLiteral("[PdfViewer] the system's PDF viewer did not open: ") +
               quorvel::errorText(std::current_exception()));
        _systemError->setText(widgets::kitText("pdfViewerSystemFailed"));
        _systemError->show();
    }
}

ZoomablePdfViewer::~ZoomablePdfViewer() = default;

void ZoomablePdfViewer::setBytes(QByteArray bytes) {
    // On false the pages already drawn stay and no rendering starts.
    if (!_state->setBytes(std::move(bytes))) {
        return;
    }
    // Cleared before rendering, because pageAdded only appends and the new pages would otherwise
    // follow the old ones.
    _column->clearPages();
    startRendering();
}

void ZoomablePdfViewer::startRendering() {
    // The label is built only when the rasterizer does not draw pages.
    if (_systemError) {
        _systemError->hide();
    }
    _state->startRendering();
}

// The order of the tests decides: the system page, where it exists, wins over every state, then
// loading, then an error, then an empty document. Only a document with pages shows the column.
void ZoomablePdfViewer::showState() {
    if (_system) {
        _stack->setCurrentWidget(_system);
    } else if (_state->loading()) {
        _stack->setCurrentWidget(_progress);
    } else if (const std::optional<QString> &error = _state->errorText()) {
        _message->setText(*error);
        _stack->setCurrentWidget(_message);
    } else if (_state->pages().isEmpty()) {
        _message->setText(widgets::kitText("pdfViewerNoPages"));
        _stack->setCurrentWidget(_message);
    } else {
        _stack->setCurrentWidget(_scroll);
        // Reads the width again on showing the pages, so that the column fits the viewport as it
        // is now.
        _column->setLayoutWidth(_scroll->viewport()->width());
    }
    emit stateChanged();
}

// Limits the zoom to its range and returns early when that changes nothing, for example when
// zooming in further at the maximum.
void ZoomablePdfViewer::setZoom(double zoom) {
    const double clamped = qBound(kMinZoom, zoom, kMaxZoom);
    if (qFuzzyCompare(clamped, _zoom)) {
        return;
    }
    // Keeps the point at the centre of the view where it is.
    QScrollBar *h = _scroll->horizontalScrollBar();
    QScrollBar *v = _scroll->verticalScrollBar();
    const QSize view = _scroll->viewport()->size();
    // The centre in unscaled units, which needs the old zoom. Scrolled to 100 in a view 400 wide
    // at zoom 1, cx is 300; at zoom 2 the bar goes to 300 * 2 - 200 = 400.
    const double cx = (h->value() + view.width() / 2.0) / _zoom;
    const double cy = (v->value() + view.height() / 2.0) / _zoom;
    _zoom = clamped;
    // The column has to grow before the bars are set, since a scroll bar cuts a value off at its
    // current range.
    _column->setZoom(_zoom);
    h->setValue(qRound(cx * _zoom - view.width() / 2.0));
    v->setValue(qRound(cy * _zoom - view.height() / 2.0));
}

void ZoomablePdfViewer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The same images laid out again at the new width; nothing is drawn again.
    _column->setLayoutWidth(_scroll->viewport()->width());
}

// Returning true consumes the event, so the scroll area does not also scroll or handle the press
// itself. Events that are not used here, and the resize, go on to the base class.
bool ZoomablePdfViewer::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _scroll->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Resize:
        _column->setLayoutWidth(_scroll->viewport()->width());
        break;
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Only the sign of the turn counts, not its size. The two factors are reciprocal, so
            // one step in and one step out return to the same zoom unless a limit cut one off.
            setZoom(_zoom * (wheel->angleDelta().y() > 0 ? 1.15 : 1 / 1.15));
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change: 0.1 at zoom 2 gives 2.2.
            setZoom(_zoom * (1.0 + gesture->value()));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            _dragging = true;
            _dragFrom = mouse->position().toPoint();
            _scroll->viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (_dragging) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint delta = mouse->position().toPoint() - _dragFrom;
            // Moved along with each event, so delta is the step since the last one. A pointer
            // going 10 to the left gives -10 and raises the bar by 10, which makes the page follow
            // the hand.
            _dragFrom = mouse->position().toPoint();
            _scroll->horizontalScrollBar()->setValue(_scroll->horizontalScrollBar()->value() - delta.x());
            _scroll->verticalScrollBar()->setValue(_scroll->verticalScrollBar()->value() - delta.y());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (_dragging) {
            _dragging = false;
            _scroll->viewport()->unsetCursor();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ZoomablePdfViewer::keyPressEvent(QKeyEvent *event) {
    // The equals key counts as plus because on many keyboards plus is the same key with Shift.
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
        setZoom(_zoom * 1.25);
        return;
    }
    if (event->key() == Qt::Key_Minus) {
        setZoom(_zoom / 1.25);
        return;
    }
    if (event->key() == Qt::Key_0) {
        setZoom(1.0);
        return;
    }
    // The base class ignores keys it does not use, which lets them travel on to the parent
    // widgets.
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
