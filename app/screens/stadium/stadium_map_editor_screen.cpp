/*
 * Draws a stadium map with a dot for each placed position and lists the positions below it. Taps,
 * keys and button clicks are passed to the editor state, which decides what happens; its change
 * signal makes the screen redraw from the state, and its notices appear as snack bars. When the
 * state needs a decision, it calls back into the screen, which opens a picker, a dialog or another
 * page and returns the answer. Points are fractions of the map's width and height, so they don't
 * depend on the size at which it is drawn.
 */
#include "screens/stadium/stadium_map_editor_screen.h"

#include "screens/stadium/stadium_map_area_picker_screen.h"
#include "screens/stadium/stadium_map_calibration_screen.h"
#include "services/repositories/stadium_map_cache_service.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/failure_text.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel::stadium {

namespace {

const QColor kMapEditorNavy(theme::AppColors::brand);
const QColor kMapEditorRed(theme::AppColors::dangerAction);

QString mapEditorText(const char *key) {
    return widgets::kitText(key);
}

// The stored colour is read with its alpha. The badge drops that alpha, since QColor::name() gives
// only red, green and blue, and the map dots replace it with their own.
QColor mapEditorPositionColour(const StadiumLocation &position) {
    return QColor::fromRgba(position.getColorFromHex());
}

// The colour argument only tints the icon of an outlined button; a filled one has a white icon
// whatever colour is passed. Callers that change the text later have to update the accessible name
// as well.
QPushButton *mapEditorButton(const QString &text, const QString &glyph, const QColor &colour, bool outlined,
                             const QString &objectName, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setMinimumHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(widgets::icon(glyph, outlined ? colour : QColor(Qt::white), 20));
    // The sheet draws the two kinds the editor has: filled in navy, outlined in the red of deleting.
    button->setProperty("mapEditorButton", outlined ? QStringLiteral("outlined") : QStringLiteral("filled"));
    return button;
}

// A label's look is one of the sheet's QLabel[mapEditorText="…"] rules.
QLabel *mapEditorLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "mapEditorText", look, parent, objectName);
}

// A round badge in the position's colour with its short label.
QLabel *mapEditorBadge(const StadiumLocation &position, int radius, QWidget *parent) {
    auto *badge = new QLabel(position.getDisplayName(), parent);
    // The border radius below is half the side of this square, which makes the badge a circle:
    // radius 22 gives 44 by 44 pixels.
    badge->setFixedSize(radius * 2, radius * 2);
    badge->setAlignment(Qt::AlignCenter);
    // The position's own stored colour: data, not the theme's.
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; border-radius: %2px;")
                             .arg(mapEditorPositionColour(position).name())
                             .arg(radius));
    return badge;
}

// A task that does nothing, for the reload callback when the state is gone: both branches of its
// conditional have to yield a QCoro::Task<void>.
QCoro::Task<void> mapEditorNoReload() {
    co_return;
}

} // namespace

// Turns fractions into percentages with one decimal: the point (0.254, 0.5) reads as 25.4 and
// 50.0. Both numbers go into a single arg() call, which fills the two places in one pass.
QString currentPointLabel(const QPointF &point) {
    return mapEditorText("mapEdCurrent")
        .arg(QString::number(point.x() * 100, 'f', 1), QString::number(point.y() * 100, 'f', 1));
}

// ---------------------------------------------------------------------------------------------

StadiumMapPinView::StadiumMapPinView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stadiumMapPinView"));
    // The view takes the focus by Tab as well as by click, because keyPressEvent() lets a user
    // place points without a mouse.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(mapEditorText("mapEdMapView"));
    setAccessibleDescription(widgets::kitText("geoMapCanvasTapHint"));
    setCursor(Qt::CrossCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Empty bytes and bytes that can't be decoded both end in a null image, for which paintEvent()
// draws a text instead. A missing, zero or negative aspect ratio becomes 1.0, which keeps the
// division in heightForWidth() valid. The size hint depends on the ratio, so the layout is told to
// ask for it again.
void StadiumMapPinView::setImage(const QByteArray &bytes, std::optional<double> aspectRatio, bool imageLoading) {
    _image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    _aspect = aspectRatio && *aspectRatio > 0 ? *aspectRatio : 1.0;
    _imageLoading = imageLoading;
    updateGeometry();
    update();
}

void StadiumMapPinView::setDots(QList<Dot> dots) {
    _dots = std::move(dots);
    update();
}

void StadiumMapPinView::setPending(std::optional<QPointF> pending) {
    _pending = pending;
    update();
}

// Height follows from width over height: at 640 pixels and a ratio of 1.6 it is 400, and at 1.5 it
// is 426.67, rounded to 427.
int StadiumMapPinView::heightForWidth(int width) const {
    return static_cast<int>(std::round(width / _aspect));
}

QSize StadiumMapPinView::sizeHint() const {
    return {640, heightForWidth(640)};
}

// Takes a point in widget pixels and gives the id of the dot under it, or nothing. Each centre is
// worked out from its fractions just as in paintEvent(), so the area that reacts is the disc that
// is seen; a point exactly on the radius still counts.
std::optional<QString> StadiumMapPinView::dotAt(const QPointF &point) const {
    // The topmost dot wins, as it is drawn last.
    for (auto it = _dots.crbegin(); it != _dots.crend(); ++it) {
        const QPointF centre(it->point.x() * width(), it->point.y() * height());
        if (QLineF(centre, point).length() <= kDotSize / 2.0) {
            return it->positionId;
        }
    }
    return std::nullopt;
}

// Paints from back to front: the map or its placeholder text, the pending point, the dots, then
// the keyboard ring. Dots are drawn in list order, so a later one covers an earlier one, and
// dotAt() relies on that order when it searches from the end.
void StadiumMapPinView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (_image.isNull()) {
        painter.fillRect(rect(), QColor(theme::AppColors::surfaceEmpty));
        painter.setPen(QColor(theme::AppColors::textBody));
        painter.drawText(rect(), Qt::AlignCenter, mapEditorText("mapEdMapLoading"));
    } else {
        // Scales the image to fit and centres what is left over: a 300 by 200 image in a view of
        // 600 by 500 becomes 600 by 400 and starts 50 pixels down.
        const QSizeF fitted = _image.size().scaled(size(), Qt::KeepAspectRatio).toSizeF();
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, _image);
    }
    // Leaves its white pen and its fill set on the painter, so code that draws after it has to
    // choose its own pen and brush.
    const auto disc = [&painter](const QPointF &centre, int diameter, const QColor &fill) {
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(fill);
        painter.drawEllipse(centre, diameter / 2.0, diameter / 2.0);
    };
    if (_pending) {
        const QPointF centre(_pending->x() * width(), _pending->y() * height());
        QColor blueGrey(theme::AppColors::fieldHint);
        blueGrey.setAlphaF(0.8);
        disc(centre, kPendingSize, blueGrey);
        // Two crossing strokes of 12 pixels each make a plus sign on the pending point's disc.
        painter.setPen(QPen(Qt::white, 2.5));
        painter.drawLine(centre + QPointF(-6, 0), centre + QPointF(6, 0));
        painter.drawLine(centre + QPointF(0, -6), centre + QPointF(0, 6));
    }
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(11);
    painter.setFont(font);
    for (const Dot &dot : _dots) {
        const QPointF centre(dot.point.x() * width(), dot.point.y() * height());
        // The shadow is the same circle moved down by 2 pixels, at about a fifth of full opacity.
        // It has to be drawn before the disc so that only its lower edge stands out.
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withOpacity(QColor(theme::AppColors::shade), 50 / 255.0));
        painter.drawEllipse(centre + QPointF(0, 2), kDotSize / 2.0, kDotSize / 2.0);
        QColor fill = dot.color;
        // Replaces whatever alpha the stored colour had, so the map shows through each dot to the
        // same degree.
        fill.setAlphaF(0.7);
        disc(centre, kDotSize, fill);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(centre - QPointF(kDotSize / 2.0, kDotSize / 2.0), QSizeF(kDotSize, kDotSize)),
                         Qt::AlignCenter, dot.label);
    }
    // The ring marks where Return, Enter or Space would click. It is drawn last, so no dot hides
    // it, and only with focus, since keys have no effect here otherwise.
    if (hasFocus()) {
        const QPointF centre(_cursor.x() * width(), _cursor.y() * height());
        painter.setPen(QPen(QColor(theme::AppColors::warning), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 10, 10);
    }
}

// Mouse and keyboard both end here, with a point in widget pixels. A dot under the point takes the
// click, even if no onDot handler is set, so a tap on a dot never counts as a tap on the map.
// Otherwise the point is turned into fractions: x 300 in a view 600 wide is passed on as 0.5. The
// size check keeps a zero width or height out of the division.
void StadiumMapPinView::clickAt(const QPointF &point) {
    if (const std::optional<QString> dot = dotAt(point)) {
        if (onDot) {
            onDot(*dot);
        }
        return;
    }
    if (onTap && width() > 0 && height() > 0) {
        onTap(point.x() / width(), point.y() / height());
    }
}

// Acts on release and only inside the view, so a user can call off a click by dragging out of the
// map before letting go.
void StadiumMapPinView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        clickAt(event->position());
    }
}

// The cursor is kept in fractions like the dots and turned into pixels only for the click. Keys
// that moveMapPointer() doesn't handle go to QWidget and are not accepted here, so they keep their
// usual effect in the surrounding page.
void StadiumMapPinView::keyPressEvent(QKeyEvent *event) {
    constexpr double step = 0.02;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        clickAt(QPointF(_cursor.x() * width(), _cursor.y() * height()));
        break;
    default:
        if (!widgets::moveMapPointer(_cursor, event->key(), step)) {
            QWidget::keyPressEvent(event);
            return;
        }
    }
    update();
    event->accept();
}

// ---------------------------------------------------------------------------------------------

StadiumMapEditorScreen::StadiumMapEditorScreen(std::shared_ptr<StadiumMapEnvironment> env, Options options,
                                               QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _onOpenStadiumPositions(std::move(options.onOpenStadiumPositions)) {
    setObjectName(options.isAwayMap ? QStringLiteral("stadiumAwayMapEditor") : QStringLiteral("stadiumMapEditor"));
    // Remembers whether the caller left the positions out. This decides at the end of the
    // constructor whether start() runs at once or from the event loop.
    const bool ownPositions = !options.positions;
    _state = new StadiumMapEditorState(_env, *this,
                                       {.organizationId = options.organizationId,
                                        .positions = std::move(options.positions),
                                        .gameId = options.gameId,
                                        .isAwayMap = options.isAwayMap},
                                       this);
    // From here on the state's options are read, as the positions have been moved out of the local
    // ones.
    const StadiumMapEditorState::Options &map = _state->options();

    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    // Page 0 is the loading page and page 1 the editor. refresh() switches by index, so the busy
    // page has to be added first.
    _modes = new QStackedWidget(this);
    _modes->addWidget(widgets::busyPage(QStringLiteral("mapEditorLoading"), mapEditorText("mapEdMapLoading")));

    const widgets::CentredScrollColumn body = widgets::centredScrollColumn(QStringLiteral("mapEditorContent"), 900);
    QWidget *page = body.host;
    QVBoxLayout *column = body.column;

    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("mapEditorUploadCard"));
    auto *cardColumn = widgets::newLayout<QVBoxLayout>(card, {16, 14, 16, 14});
    cardColumn->addWidget(mapEditorLabel(mapEditorText("mapEdUploadCard"), "heading", card));
    auto *buttons = new QHBoxLayout;
    _upload = mapEditorButton(mapEditorText("mapEdUpload"), QStringLiteral("cloud_upload"), kMapEditorNavy, false,
                              QStringLiteral("mapEditorUpload"), card);
    _delete = mapEditorButton(mapEditorText("mapEdDelete"), QStringLiteral("delete"), kMapEditorRed, true,
                              QStringLiteral("mapEditorDelete"), card);
    buttons->addWidget(_upload);
    buttons->addWidget(_delete);
    buttons->addStretch(1);
    cardColumn->addLayout(buttons);
    column->addWidget(card);

    // Page 0 is the placeholder and page 1 the map, in the order refresh() expects.
    _mapModes = new QStackedWidget(page);
    auto *placeholder = new QFrame;
    placeholder->setObjectName(QStringLiteral("mapEditorNoMap"));
    placeholder->setFixedHeight(200);
    auto *placeholderColumn = new QVBoxLayout(placeholder);
    auto *missing = new QLabel(placeholder);
    missing->setPixmap(
        widgets::iconPixmap(QStringLiteral("image_not_supported"), QColor(theme::AppColors::textFaint), 48));
    missing->setAlignment(Qt::AlignCenter);
    placeholderColumn->addStretch(1);
    placeholderColumn->addWidget(missing);
    auto *missingText = mapEditorLabel(mapEditorText("mapEdNoMap"), "plain", placeholder);
    missingText->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(missingText);
    placeholderColumn->addStretch(1);
    _mapModes->addWidget(placeholder);
    _mapView = new StadiumMapPinView;
    _mapModes->addWidget(_mapView);
    column->addWidget(_mapModes);

    column->addWidget(mapEditorLabel(mapEditorText("mapEdPositionsHeading"), "heading", page));
    column->addWidget(mapEditorLabel(mapEditorText(map.isAwayMap ? "mapEdAwayLine" : "mapEdHomeLine"), "intro", page));
    _listHost = new QWidget(page);
    _list = widgets::appendListColumn(column, _listHost, 8);

    // Ties the editor to refreshes of the stadium area for this organisation and game. The
    // callback holds the state through a QPointer, so a reload that arrives after the state is
    // gone does nothing.
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        map.organizationId, map.gameId, {DataRefreshArea::stadium},
        [state = QPointer<StadiumMapEditorState>(_state)]() -> QCoro::Task<void> {
            return state ? state->loadMapData() : mapEditorNoReload();
        },
        body.scroll);
    // The cast gives null if the wrapper is some other kind of widget, which is why refresh()
    // tests the pointer before it uses it.
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    _modes->addWidget(wrapped);
    outer->addWidget(_modes);

    // onTap and onDot are plain callbacks, not signal connections, so Qt doesn't disconnect them
    // when the screen goes. They check this guarded pointer instead.
    QPointer<StadiumMapEditorScreen> self(this);
    _mapView->onTap = [self](double x, double y) {
        if (self) {
            fireAndForget(self->_state->tapMap(x, y), StadiumMapEditorState::kLogTag, QStringLiteral("tap"));
        }
    };
    _mapView->onDot = [self](QString positionId) {
        if (self) {
            fireAndForget(self->_state->removePin(positionId), StadiumMapEditorState::kLogTag,
                          QStringLiteral("remove"));
        }
    };
    connect(_upload, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->setUpMap(), StadiumMapEditorState::kLogTag, QStringLiteral("setup")); });
    connect(_delete, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->deleteMap(), StadiumMapEditorState::kLogTag, QStringLiteral("delete")); });

    connect(_state, &StadiumMapEditorState::changed, this, &StadiumMapEditorScreen::refresh);
    connect(_state, &StadiumMapEditorState::notice, this,
            [this](StadiumMapEditorState::NoticeKind kind, const QString &text) {
                switch (kind) {
                case StadiumMapEditorState::NoticeKind::info:
                    widgets::CustomSnackBar::showInfo(this, text);
                    break;
                case StadiumMapEditorState::NoticeKind::success:
                    widgets::CustomSnackBar::showSuccess(this, text);
                    break;
                case StadiumMapEditorState::NoticeKind::error:
                    widgets::CustomSnackBar::showError(this, text);
                    break;
                }
            });

    // Shows the state as it is before loading. The signals are connected by now, so changes and
    // notices from start() reach the screen.
    refresh();
    if (ownPositions) {
        fireAndForget(_state->start(), StadiumMapEditorState::kLogTag, QStringLiteral("positions"));
    } else {
        // After the event that made the editor: a failure then has a shown screen to report on.
        QTimer::singleShot(0, this, [this] {
            fireAndForget(_state->start(), StadiumMapEditorState::kLogTag, QStringLiteral("load"));
        });
    }
}

StadiumMapEditorScreen::~StadiumMapEditorScreen() = default;

// The screen keeps no list of its own; refresh() and rebuildList() read the positions from the
// state, so a new list has to go there.
void StadiumMapEditorScreen::setPositions(std::vector<StadiumLocation> positions) {
    _state->setPositions(std::move(positions));
}

// Opens a picker with one row per position, each saying where the position is placed or that it
// isn't. The points are copied first, so the row builder needs neither the state nor this
// function's locals when the sheet calls it.
QCoro::Task<std::optional<StadiumLocation>> StadiumMapEditorScreen::choosePosition(QList<StadiumLocation> positions) {
    const QMap<QString, QPointF> placedPoints = _state->placedPoints();
    const std::function<QWidget *(const StadiumLocation &)> row = [placedPoints](const StadiumLocation &position) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("mapAssignRow_") + position.id);
        auto *layout = new QHBoxLayout(line);
        layout->addWidget(mapEditorBadge(position, 16, line));
        auto *texts = new QVBoxLayout;
        texts->addWidget(mapEditorLabel(position.name, "name", line));
        // Looked up with constFind because value() would give (0, 0) for a missing id, which would
        // read as a point in the top left corner.
        const auto placed = placedPoints.constFind(position.id);
        texts->addWidget(mapEditorLabel(placed == placedPoints.constEnd() ? mapEditorText("mapEdNotPlaced")
                                                                          : currentPointLabel(*placed),
                                        "line", line));
        layout->addLayout(texts, 1);
        line->setAccessibleName(position.name);
        return line;
    };
    return widgets::AppPickerSheet::show<StadiumLocation>(this, row, positions, mapEditorText("mapEdSelectPosition"));
}

// Each question asked through this prompt is styled as destructive; a harmless confirmation would
// need an option of its own.
QCoro::Task<bool> StadiumMapEditorScreen::confirm(QString title, QString message, QString confirmLabel) {
    widgets::ConfirmOptions options;
    options.confirmLabel = confirmLabel;
    options.cancelLabel = mapEditorText("mapEdCancel");
    options.destructive = true;
    return widgets::AppConfirmDialog::show(this, title, message, options);
}

QCoro::Task<std::optional<QString>> StadiumMapEditorScreen::chooseSource() {
    const auto entry = [](const QString &source, const char *titleKey, const char *subtitleKey, const QString &glyph) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("mapSource_") + source);
        auto *layout = new QHBoxLayout(line);
        auto *icon = new QLabel(line);
        icon->setPixmap(widgets::iconPixmap(glyph, kMapEditorNavy, 28));
        layout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(mapEditorLabel(mapEditorText(titleKey), "optionTitle", line));
        texts->addWidget(mapEditorLabel(mapEditorText(subtitleKey), "line", line));
        layout->addLayout(texts, 1);
        line->setAccessibleName(mapEditorText(titleKey));
        return line;
    };
    // These strings are the answers themselves: the chosen one is returned, and openSetup()
    // compares it with the same literal. A new source needs a row here and a branch there, as both
    // treat anything but satellite as an upload.
    const QStringList sources{QStringLiteral("satellite"), QStringLiteral("upload")};
    const std::function<QWidget *(const QString &)> row = [entry](const QString &source) {
        return source == QStringLiteral("satellite")
                   ? entry(source, "mapEdSourceSatellite", "mapEdSourceSatelliteSub", QStringLiteral("satellite"))
                   : entry(source, "mapEdSourceUpload", "mapEdSourceUploadSub", QStringLiteral("upload"));
    };
    return widgets::AppPickerSheet::show<QString>(this, row, sources, mapEditorText("mapEdSourceTitle"));
}

// Opens the page for the chosen source and returns at once with two handles on it. The guarded
// page pointer turns null when the page is destroyed, while the shared flag outlives it, so
// whether a map was stored can still be read afterwards.
StadiumMapEditorPrompts::OpenedSetup StadiumMapEditorScreen::openSetup(QString source) {
    const StadiumMapEditorState::Options &options = _state->options();
    QWidget *page = nullptr;
    std::shared_ptr<bool> saved;
    if (source == QStringLiteral("satellite")) {
        auto *picker = new StadiumMapAreaPickerScreen(
            _env, options.organizationId, options.isAwayMap ? options.gameId : std::nullopt, options.isAwayMap);
        saved = picker->result();
        page = picker;
    } else {
        auto *calibration = new StadiumMapCalibrationScreen(_env, options.organizationId);
        saved = calibration->result();
        page = calibration;
    }
    // The guarded pointer is made before push(), while the page is certain to exist.
    QPointer<QWidget> shown(page);
    _env->push(this, page);
    return {shown, saved};
}

// Offers the actions for a position's instruction on an away map and returns view, upload or
// delete. With an override the texts speak of the game's own instruction and a delete button is
// added; without one there are two buttons. If nothing can be viewed, the view button stays in
// place but is disabled.
QCoro::Task<std::optional<QString>> StadiumMapEditorScreen::chooseAwayAction(StadiumLocation position, bool hasOverride,
                                                                             bool canView) {
    const widgets::AppFormSheet::BodyBuilder body = [hasOverride, canView](widgets::SheetOverlay *sheet) {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("mapAwayOptions"));
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0});
        QPointer<widgets::SheetOverlay> shown(sheet);
        // This helper captures by reference, which holds only while the builder runs. The click
        // handler inside it outlives the builder and therefore takes the sheet and the action by
        // value.
        const auto add = [&](const QString &text, const QString &glyph, const QColor &colour, bool outlined,
                             const QString &action) {
            auto *button = mapEditorButton(text, glyph, colour, outlined, QStringLiteral("mapAway_") + action, form);
            QObject::connect(button, &QPushButton::clicked, form, [shown, action] {
                if (shown) {
                    shown->closeWith(action);
                }
            });
            column->addWidget(button);
            return button;
        };
        add(hasOverride ? mapEditorText("mapEdViewOwnInstruction") : mapEditorText("stadiumPdfView"),
            QStringLiteral("picture_as_pdf"), kMapEditorNavy, false, QStringLiteral("view"))
            ->setEnabled(canView);
        add(hasOverride ? mapEditorText("mapEdReplaceOwnInstruction") : mapEditorText("mapEdUploadOwnInstruction"),
            QStringLiteral("upload_file"), kMapEditorNavy, false, QStringLiteral("upload"));
        if (hasOverride) {
            add(mapEditorText("stadiumPdfDelete"), QStringLiteral("delete"), kMapEditorRed, true,
                QStringLiteral("delete"));
        }
        return form;
    };
    return widgets::AppFormSheet::show<QString>(this, body, QStringLiteral("description"), position.name);
}

// Hands the task of the environment straight through, with this screen as the host. The
// organisation comes from the state's options, so the caller has to supply only the position.
QCoro::Task<std::optional<StadiumLocation>> StadiumMapEditorScreen::editPosition(StadiumLocation position) {
    return _env->editPosition(this, std::move(position), _state->options().organizationId);
}

QCoro::Task<void> StadiumMapEditorScreen::previewPdf(QByteArray bytes, QString title) {
    return _env->previewPdf(this, std::move(bytes), std::move(title));
}

// Sets each changeable part of the screen from the state on any change, without tracking what
// changed. It only reads the state, so it may run as often as the signal comes.
void StadiumMapEditorScreen::refresh() {
    _modes->setCurrentIndex(_state->loading() ? 0 : 1);
    if (_boundary) {
        // Holds back automatic reloads while a tapped point waits for its position or while work
        // is running, so that fresh data doesn't come in halfway through.
        _boundary->setDeferAutomaticReload(_state->pendingPoint().has_value() || _state->saving() || _state->busy());
    }
    // Upload stays visible to users who may not edit and is only disabled, whereas delete is
    // hidden from them and also when there is no map.
    _upload->setEnabled(!_state->busy() && _state->mayEdit());
    _upload->setText(mapEditorText(_state->busy() ? "mapEdUploading" : "mapEdUpload"));
    _upload->setAccessibleName(_upload->text());
    const bool hasMap = _state->hasMap();
    _delete->setVisible(hasMap && _state->mayEdit());
    _delete->setEnabled(!_state->busy());
    _mapModes->setCurrentIndex(hasMap ? 1 : 0);
    // The stack takes the height of the page it shows, not of its tallest.
    for (int i = 0; i < _mapModes->count(); ++i) {
        _mapModes->widget(i)->setSizePolicy(
            QSizePolicy::Preferred, i == _mapModes->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    _mapView->setImage(_state->imageBytes(), _state->aspectRatio(), _state->imageLoading());
    QList<StadiumMapPinView::Dot> dots;
    const QMap<QString, QPointF> &placedPoints = _state->placedPoints();
    // Goes through the positions, not the points: a point whose position is not in the list gets
    // no dot, and a position without a point appears only in the list below.
    for (const StadiumLocation &position : _state->positions()) {
        const auto placed = placedPoints.constFind(position.id);
        if (placed != placedPoints.constEnd()) {
            dots.append({position.id, position.getDisplayName(), mapEditorPositionColour(position), *placed});
        }
    }
    _mapView->setDots(dots);
    _mapView->setPending(_state->pendingPoint());
    rebuildList();
}

// Throws the old rows away and builds new ones from the state. This can happen as a result of a
// click on one of those rows, so they are removed with deleteLater() rather than deleted on the
// spot.
void StadiumMapEditorScreen::rebuildList() {
    while (QLayoutItem *item = _list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Old rows live on until the event loop deletes them, while new rows with the same
            // names are added below. Clearing the names, also those of the children, keeps a
            // search by name from finding an old row.
            widget->setObjectName(QString());
            for (QObject *child : widget->findChildren<QObject *>()) {
                child->setObjectName(QString());
            }
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() passes the layout item to the caller, and deleting it doesn't delete the widget
        // it held.
        delete item;
    }
    if (_state->positions().isEmpty()) {
        // The card with a button to the positions page needs both an away map and a callback to
        // open that page. In any other case a plain line of text takes its place.
        if (_state->options().isAwayMap && _onOpenStadiumPositions) {
            auto *card = new QFrame(_listHost);
            card->setObjectName(QStringLiteral("mapNoAwayPositions"));
            auto *column = new QVBoxLayout(card);
            auto *icon = new QLabel(card);
            icon->setPixmap(widgets::iconPixmap(QStringLiteral("location_on"), kMapEditorNavy, 32));
            column->addWidget(icon);
            column->addWidget(mapEditorLabel(mapEditorText("mapEdNoAwayPositions"), "name", card));
            column->addWidget(mapEditorLabel(mapEditorText("mapEdNoAwayHint"), "plain", card));
            auto *go = mapEditorButton(mapEditorText("mapEdGoToPositions"), QStringLiteral("arrow_forward"),
                                       kMapEditorNavy, false, QStringLiteral("mapGoToPositions"), card);
            connect(go, &QPushButton::clicked, this, [this] {
                if (_onOpenStadiumPositions) {
                    _onOpenStadiumPositions();
                }
            });
            column->addWidget(go, 0, Qt::AlignLeft);
            _list->addWidget(card);
        } else {
            auto *box = mapEditorLabel(mapEditorText("mapEdNoPositions"), "noPositions", _listHost,
                                       QStringLiteral("mapNoPositions"));
            box->setAlignment(Qt::AlignCenter);
            _list->addWidget(box);
        }
        return;
    }
    // Sorts a copy, so the state's own order, which also decides which dot lies on top, stays as
    // it is. Names are compared without outer spaces and case, so " Gate" and "gate" count as
    // equal; the stable sort then keeps them in the state's order.
    QList<StadiumLocation> sorted = _state->positions();
    std::stable_sort(sorted.begin(), sorted.end(), [](const StadiumLocation &a, const StadiumLocation &b) {
        return a.name.trimmed().toLower() < b.name.trimmed().toLower();
    });
    for (const StadiumLocation &position : sorted) {
        auto *card = new QPushButton(_listHost);
        card->setObjectName(QStringLiteral("mapPositionCard_") + position.id);
        card->setAccessibleName(position.name);
        card->setCursor(Qt::PointingHandCursor);
        // A QPushButton works out its size hint from its own text and icon, not from a layout
        // placed inside it, so the height is set by hand.
        card->setFixedHeight(72);
        card->setProperty("mapEditorCard", true);
        auto *row = widgets::newLayout<QHBoxLayout>(card, {12, 8, 12, 8});
        row->addWidget(mapEditorBadge(position, 22, card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(mapEditorLabel(position.name, "name", card));
        // Gathers the status lines for the accessible description, since a screen reader meets the
        // card as a single button. A placed position on a home map has none, and its description
        // is empty.
        QStringList lines;
        if (!_state->placedPoints().contains(position.id)) {
            texts->addWidget(mapEditorLabel(mapEditorText("mapEdNotMarked"), "notMarked", card));
            lines << mapEditorText("mapEdNotMarked");
        }
        if (_state->options().isAwayMap) {
            // An override that is missing, empty or made of spaces counts as none. The game's own
            // instruction goes before the position's general one: with an override of two spaces
            // and a general path set, the card shows the general line.
            const std::optional<QString> override = _state->instructionOverrides().value(position.id);
            const bool custom = override && !override->trimmed().isEmpty();
            const bool global = position.instructionPdfPath && !position.instructionPdfPath->trimmed().isEmpty();
            const char *key = custom   ? "mapEdCustomInstruction"
                              : global ? "mapEdGlobalInstruction"
                                       : "mapEdNoInstruction";
            texts->addWidget(mapEditorLabel(mapEditorText(key), custom ? "customInstruction" : "line", card));
            lines << mapEditorText(key);
        }
        card->setAccessibleDescription(lines.join(QStringLiteral(", ")));
        // Mouse events pass through the labels, so a click anywhere on the card reaches the
        // button. The loop sees only labels made so far; the trailing icon comes later and sets
        // the attribute itself.
        for (QLabel *label : card->findChildren<QLabel *>()) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        }
        row->addLayout(texts, 1);
        auto *trailing = new QLabel(card);
        trailing->setPixmap(
            widgets::iconPixmap(_state->options().isAwayMap ? QStringLiteral("picture_as_pdf") : QStringLiteral("edit"),
                                QColor(theme::AppColors::textMuted), 22));
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        row->addWidget(trailing);
        // The handler keeps a copy of the id, because position refers to the local sorted list,
        // which is gone when the card is clicked. openPosition() gets the id rather than the data
        // this row was built from.
        const QString id = position.id;
        connect(card, &QPushButton::clicked, this, [this, id] {
            fireAndForget(_state->openPosition(id), StadiumMapEditorState::kLogTag, QStringLiteral("open"));
        });
        _list->addWidget(card);
    }
}

} // namespace quorvel::stadium
