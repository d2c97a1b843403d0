#include "screens/stadium/stadium_map_area_picker_screen.h"

#include "platform/map_tiles/tile_source.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/failure_text.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_top.h"
#include "widgets/styled_box.h"
#include "widgets/tile_map_view.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace quorvel::stadium {

namespace {

const QString kAreaPickerTag = QStringLiteral("[StadiumAreaPicker]");
constexpr int kAreaPickerMoveHandle = 44;
constexpr int kAreaPickerCornerHandle = 34;
constexpr double kAreaPickerKeyStep = 8;
constexpr double kAreaPickerFocusZoom = 17;
constexpr std::chrono::milliseconds kAreaPickerSettle{150};
constexpr qreal kAreaPickerCaptureRatio = 4;

QString areaText(const char *key) {
    return widgets::kitText(key);
}

// The upload and the row write as one piece: a save that reached its upload still stores the row
// when the user has left meanwhile.
QCoro::Task<void> storeAreaMap(std::shared_ptr<StadiumMapEnvironment> env, QByteArray png, QString organizationId,
                               std::optional<QString> gameId, bool away, QList<GeoCalibrationPoint> calibration) {
    const QString fileName = QStringLiteral("stadium_area.png");
    if (away) {
        if (!gameId || gameId->isEmpty()) {
            throw AppException(areaText("mapEdMissingGame"), QStringLiteral("missing_game_id"));
        }
        auto uploading = env->uploadGameStadiumMap(png, fileName, *gameId, organizationId);
        const QString path = co_await uploading;
        auto saving = env->saveGameStadiumMap(*gameId, path, organizationId, calibration, QStringLiteral("satellite"));
        co_await saving;
        co_return;
    }
    auto uploading = env->uploadStadiumMap(png, fileName, organizationId);
    const QString path = co_await uploading;
    auto saving = env->saveStadiumMapUrl(path, organizationId, calibration, QStringLiteral("satellite"));
    co_await saving;
}

} // namespace

QList<GeoCalibrationPoint> calibrationForFrame(double north, double south, double west, double east) {
    return {GeoCalibrationPoint{0, 0, north, west}, GeoCalibrationPoint{1, 0, north, east},
            GeoCalibrationPoint{0, 1, south, west}};
}

SelectionOverlay::SelectionOverlay(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("areaSelectionOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void SelectionOverlay::setSelection(const QRectF &selection) {
    // Redrawn only when the frame moved.
    if (selection == _selection) {
        return;
    }
    _selection = selection;
    update();
}

void SelectionOverlay::paintEvent(QPaintEvent *) {
    ++_paints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath frame;
    frame.addRoundedRect(_selection, 8, 8);
    painter.fillPath(outside.subtracted(frame), theme::withOpacity(QColor(theme::AppColors::shade), 128 / 255.0));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPath(frame);
}

StadiumMapAreaPickerScreen::StadiumMapAreaPickerScreen(std::shared_ptr<StadiumMapEnvironment> env,
                                                       QString organizationId, std::optional<QString> gameId,
                                                       bool isAwayMap, QWidget *parent)
    : QWidget(parent), _env(std::move(env)), _organizationId(std::move(organizationId)), _gameId(std::move(gameId)),
      _isAwayMap(isAwayMap) {
    setObjectName(QStringLiteral("stadiumMapAreaPickerScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    const widgets::PageTop top = widgets::addPageTop(this, areaText("mapAreaTitle"), areaText("mapBack"),
                                                     QStringLiteral("areaPickerBack"), [this] {
                                                         if (!_saving) {
                                                             _env->close(this);
                                                         }
                                                     });
    QVBoxLayout *outer = top.column;
    _bar = top.bar;
    _back = top.back;

    _body = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(_body, {12, 12, 12, 12}, 10);
    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit(_body);
    _search->setObjectName(QStringLiteral("areaPickerSearch"));
    _search->setPlaceholderText(areaText("mapAreaSearchHint"));
    _search->setAccessibleName(areaText("mapAreaSearchHint"));
    _search->setMinimumHeight(48);
    _searchButton = new QPushButton(_body);
    _searchButton->setObjectName(QStringLiteral("areaPickerSearchButton"));
    _searchButton->setAccessibleName(areaText("mapAreaSearch"));
    _searchButton->setToolTip(areaText("mapAreaSearch"));
    _searchButton->setIcon(widgets::icon(QStringLiteral("arrow_forward"), Qt::white, 22));
    _searchButton->setFixedSize(48, 48);
    auto *searchIcon = new QLabel(_body);
    searchIcon->setPixmap(widgets::iconPixmap(QStringLiteral("search"), QColor(theme::AppColors::textMuted), 24));
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_searchButton);
    column->addLayout(searchRow);

    _area = new QWidget(_body);
    _area->setObjectName(QStringLiteral("areaPickerMapArea"));
    _area->installEventFilter(this);
    _map = new widgets::TileMapView(_env->tileSource(), _env->tileCacheFolder(), _area);
    _overlay = new SelectionOverlay(_area);
    _move = new QToolButton(_area);
    _move->setObjectName(QStringLiteral("areaPickerMoveHandle"));
    _move->setAccessibleName(areaText("mapAreaMoveFrame"));
    _move->setToolTip(areaText("mapAreaMoveFrame"));
    _move->setIcon(widgets::icon(QStringLiteral("open_with"), QColor(theme::AppColors::brand), 24));
    _move->setFixedSize(kAreaPickerMoveHandle, kAreaPickerMoveHandle);
    _move->setCursor(Qt::SizeAllCursor);
    _move->installEventFilter(this);
    for (int i = 0; i < 4; ++i) {
        auto *corner = new QToolButton(_area);
        corner->setObjectName(QStringLiteral("areaPickerCorner_%1").arg(i));
        corner->setAccessibleName(areaText("mapAreaCorner").arg(i + 1));
        corner->setFixedSize(kAreaPickerCornerHandle, kAreaPickerCornerHandle);
        // A white dot of 20 px with a dark ring, centred in the 34 px square that takes the drag.
        corner->setProperty("areaPickerCorner", true);
        corner->setIcon(widgets::icon(QStringLiteral("radio_button_checked"), Qt::white, 20));
        corner->setIconSize(QSize(20, 20));
        corner->setCursor(i == 0 || i == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        corner->installEventFilter(this);
        _corners.append(corner);
    }
    // Without a connection the map stays empty: said over it, and nothing can be saved.
    _offline = new QLabel(areaText("mapAreaOffline"), _area);
    _offline->setObjectName(QStringLiteral("areaPickerOffline"));
    _offline->setAlignment(Qt::AlignCenter);
    _offline->setWordWrap(true);
    _offline->setAttribute(Qt::WA_TransparentForMouseEvents);
    _offline->hide();
    column->addWidget(_area, 1);

    auto *hint = new QLabel(areaText("mapAreaHint"), _body);
    hint->setObjectName(QStringLiteral("areaPickerHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    _save = new QPushButton(areaText("mapAreaSave"), _body);
    _save->setObjectName(QStringLiteral("areaPickerSave"));
    _save->setAccessibleName(areaText("mapAreaSave"));
    _save->setIcon(widgets::icon(QStringLiteral("check"), Qt::white, 20));
    _save->setMinimumHeight(48);
    column->addWidget(_save);
    outer->addWidget(_body, 1);

    connect(_search, &QLineEdit::returnPressed, this,
            [this] { fireAndForget(search(), kAreaPickerTag, QStringLiteral("search")); });
    connect(_searchButton, &QPushButton::clicked, this,
            [this] { fireAndForget(search(), kAreaPickerTag, QStringLiteral("search")); });
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(save(), kAreaPickerTag, QStringLiteral("save")); });
    connect(_map, &widgets::TileMapView::cameraChanged, _overlay, qOverload<>(&QWidget::update));
    connect(_map, &widgets::TileMapView::tileArrived, this, [this] {
        _imageryShown = true;
        _offline->hide();
        setBusy(_saving);
    });
    connect(_map, &widgets::TileMapView::tileFailed, this, [this] {
        if (!_imageryShown) {
            _offline->show();
            _offline->raise();
            setBusy(_saving);
        }
    });
    fireAndForget(centerOnUser(), kAreaPickerTag, QStringLiteral("centre"));
}

StadiumMapAreaPickerScreen::~StadiumMapAreaPickerScreen() {
    _lifetime.invalidate();
}

void StadiumMapAreaPickerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutArea();
}

void StadiumMapAreaPickerScreen::layoutArea() {
    const QSize size = _area->size();
    _map->setGeometry(QRect(QPoint(0, 0), size));
    _overlay->setGeometry(QRect(QPoint(0, 0), size));
    _offline->setGeometry(QRect(QPoint(24, 0), QSize(std::max(0, size.width() - 48), size.height())));
    _viewSize = QSizeF(size);
    // The frame is first placed once the area is shown at its real size.
    if (_viewSize.isEmpty() || !_area->isVisible()) {
        return;
    }
    _selection = maps::clampFrame(_selection.value_or(maps::defaultFrame(_viewSize)), _viewSize);
    placeHandles();
}

void StadiumMapAreaPickerScreen::placeHandles() {
    if (!_selection) {
        return;
    }
    const QRectF frame = *_selection;
    _overlay->setSelection(frame);
    _move->move((frame.center() - QPointF(kAreaPickerMoveHandle / 2.0, kAreaPickerMoveHandle / 2.0)).toPoint());
    const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
    for (int i = 0; i < 4; ++i) {
        _corners[i]->move(
            (corners[i] - QPointF(kAreaPickerCornerHandle / 2.0, kAreaPickerCornerHandle / 2.0)).toPoint());
        _corners[i]->raise();
    }
    _move->raise();
}

void StadiumMapAreaPickerScreen::dragCorner(bool left, bool top, double dx, double dy) {
    if (!_selection) {
        return;
    }
    _selection = maps::dragFrameCorner(*_selection, left, top, dx, dy, _viewSize);
    placeHandles();
}

void StadiumMapAreaPickerScreen::dragMove(double dx, double dy) {
    if (!_selection) {
        return;
    }
    _selection = maps::clampFrame(_selection->translated(dx, dy), _viewSize);
    placeHandles();
}

bool StadiumMapAreaPickerScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _area && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        layoutArea();
        return false;
    }
    auto *handle = qobject_cast<QToolButton *>(watched);
    const int corner = _corners.indexOf(handle);
    if (!handle || (handle != _move && corner < 0) || _saving) {
        return QWidget::eventFilter(watched, event);
    }
    const auto apply = [this, corner](double dx, double dy) {
        if (corner < 0) {
            dragMove(dx, dy);
        } else {
            dragCorner(corner == 0 || corner == 2, corner < 2, dx, dy);
        }
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        _dragOrigin = static_cast<QMouseEvent *>(event)->globalPosition();
        return true;
    case QEvent::MouseMove:
        if (_dragOrigin) {
            const QPointF now = static_cast<QMouseEvent *>(event)->globalPosition();
            apply(now.x() - _dragOrigin->x(), now.y() - _dragOrigin->y());
            _dragOrigin = now;
        }
        return true;
    case QEvent::MouseButtonRelease:
        _dragOrigin.reset();
        return true;
    case QEvent::KeyPress: {
        // The keyboard path: the arrows move the focused handle.
        const int key = static_cast<QKeyEvent *>(event)->key();
        const double dx = key == Qt::Key_Left ? -kAreaPickerKeyStep : key == Qt::Key_Right ? kAreaPickerKeyStep : 0;
        const double dy = key == Qt::Key_Up ? -kAreaPickerKeyStep : key == Qt::Key_Down ? kAreaPickerKeyStep : 0;
        if (dx != 0 || dy != 0) {
            apply(dx, dy);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void StadiumMapAreaPickerScreen::setBusy(bool saving) {
    _saving = saving;
    _back->setEnabled(!saving);
    _save->setEnabled(!saving && !_offline->isVisibleTo(this));
    _save->setText(areaText(saving ? "mapAreaSaving" : "mapAreaSave"));
    _save->setAccessibleName(_save->text());
    // Everything below the header ignores input while a save runs.
    _search->setEnabled(!saving);
    _searchButton->setEnabled(!saving && !_searching);
    _area->setEnabled(!saving);
}

QCoro::Task<void> StadiumMapAreaPickerScreen::centerOnUser() {
    const CurrentPositionProvider provider = _env->currentPosition();
    if (!provider) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, provider());
    const std::optional<maps::GeoPosition> position = co_await asking;
    if (position && !_saving) {
        _map->moveTo(*position, kAreaPickerFocusZoom);
    }
}

QCoro::Task<void> StadiumMapAreaPickerScreen::search() {
    const QString text = _search->text().trimmed();
    if (_saving || text.isEmpty()) {
        co_return;
    }
    _search->clearFocus();
    if (const std::optional<maps::GeoPosition> pair = maps::tryParseCoordinates(text)) {
        _map->moveTo(*pair, kAreaPickerFocusZoom);
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _searching = true;
    _searchButton->setEnabled(false);
    std::optional<maps::GeocodeAnswer> answer;
    try {
        auto asking = guarded(alive, maps::geocode(_map->network(), _env->tileSource(), text));
        answer = co_await asking;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(kAreaPickerTag + QStringLiteral(" search failed: ") + errorText(std::current_exception()));
    }
    _searching = false;
    _searchButton->setEnabled(!_saving);
    if (_saving) {
        co_return;
    }
    if (!answer || !answer->found) {
        widgets::CustomSnackBar::showError(this, areaText("mapAreaNoResult"));
        co_return;
    }
    if (answer->position) {
        _map->moveTo(*answer->position, kAreaPickerFocusZoom);
    }
}

std::optional<QByteArray> StadiumMapAreaPickerScreen::captureSelection(const QRectF &frame) {
    // The map as shown holds imagery only where a tile arrived; a frame over no tile is no map.
    if (!_map->showsTileIn(frame)) {
        return std::nullopt;
    }
    QPixmap shot(_map->size() * kAreaPickerCaptureRatio);
    shot.setDevicePixelRatio(kAreaPickerCaptureRatio);
    shot.fill(Qt::white);
    _map->render(&shot);
    const QRect cut(qRound(frame.left() * kAreaPickerCaptureRatio), qRound(frame.top() * kAreaPickerCaptureRatio),
                    qRound(frame.width() * kAreaPickerCaptureRatio), qRound(frame.height() * kAreaPickerCaptureRatio));
    const QImage image = shot.toImage().copy(cut);
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

QCoro::Task<void> StadiumMapAreaPickerScreen::save() {
    if (_saving || !_selection || _viewSize.isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    setBusy(true);
    const QRectF frame = *_selection;
    const widgets::TileMapView::Camera camera = _map->camera();
    const maps::GeoPosition topLeft = _map->positionAt(frame.topLeft());
    const maps::GeoPosition bottomRight = _map->positionAt(frame.bottomRight());
    const double north = topLeft.lat;
    const double west = topLeft.lng;
    const double south = bottomRight.lat;
    const double east = bottomRight.lng;
    try {
        auto settling = guarded(alive, QCoro::sleepFor(kAreaPickerSettle));
        co_await settling;
        std::optional<QByteArray> fallback;
        if (_map->camera() == camera) {
            fallback = captureSelection(frame);
        }
        std::optional<QByteArray> image;
        try {
            auto exporting = guarded(alive, maps::exportTileArea(_map->network(), _env->tileSource(), camera.zoom, east,
                                                                 north, south, west));
            if (std::optional<maps::TileExport> stitched = co_await exporting) {
                image = stitched->png;
            }
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            appLog(kAreaPickerTag + QStringLiteral(" high-res tile export failed: ") +
                   errorText(std::current_exception()));
        }
        if (!image) {
            image = fallback;
        }
        if (!image) {
            setBusy(false);
            widgets::CustomSnackBar::showError(this, areaText("mapAreaCaptureFailed"));
            co_return;
        }
        _lastImage = *image;
        auto storing = guarded(alive, storeAreaMap(_env, *image, _organizationId, _gameId, _isAwayMap,
                                                   calibrationForFrame(north, south, west, east)));
        co_await storing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(kAreaPickerTag + QStringLiteral(" save failed: ") + errorText(error));
        setBusy(false);
        widgets::CustomSnackBar::showError(this, widgets::failureText("mapSetupFailed", error));
        co_return;
    }
    *_result = true;
    _env->close(this);
}

} // namespace quorvel::stadium
