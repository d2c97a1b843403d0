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

QColor mapEditorPositionColour(const StadiumLocation &position) {
    return QColor::fromRgba(position.getColorFromHex());
}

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
    badge->setFixedSize(radius * 2, radius * 2);
    badge->setAlignment(Qt::AlignCenter);
    // The position's own stored colour: data, not the theme's.
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; border-radius: %2px;")
                             .arg(mapEditorPositionColour(position).name())
                             .arg(radius));
    return badge;
}

// The whole away map upload in one piece: once the image is stored, its row and cache follow
// even when the editor is gone.
QCoro::Task<QString> storeAwayMapImage(std::shared_ptr<StadiumMapEnvironment> env, QByteArray bytes, QString fileName,
                                       QString gameId, QString organizationId, QString scope) {
    auto uploading = env->uploadGameStadiumMap(bytes, fileName, gameId, organizationId);
    const QString path = co_await uploading;
    appLog(StadiumMapEditorScreen::kLogTag + QStringLiteral(" upload ok path=") + path +
           QStringLiteral(", saving map"));
    auto saving = env->saveGameStadiumMap(gameId, path, organizationId, {}, std::nullopt);
    co_await saving;
    auto caching = env->cacheMapImage(scope, bytes, path);
    co_await caching;
    env->cacheMapUrl(scope, path);
    co_return path;
}

// Deleting a map in one piece: the reference goes first, so that a failure in between leaves an
// unused file rather than a row pointing at nothing.
QCoro::Task<void> removeStadiumMap(std::shared_ptr<StadiumMapEnvironment> env, bool away, std::optional<QString> gameId,
                                   QString organizationId, std::optional<QString> reference, QString scope) {
    if (away) {
        if (gameId && !gameId->isEmpty()) {
            auto deleting = env->deleteGameStadiumMap(*gameId);
            co_await deleting;
        }
    } else if (reference && !reference->isEmpty()) {
        auto clearing = env->saveStadiumMapUrl(QString(), organizationId, std::nullopt, std::nullopt);
        co_await clearing;
        try {
            auto removing = env->deleteStadiumMap(*reference);
            co_await removing;
        } catch (...) {
            appLog(StadiumMapEditorScreen::kLogTag + QStringLiteral(" map file stays in storage: ") +
                   errorText(std::current_exception()));
        }
    }
    auto clearingCache = env->clearCache(scope);
    co_await clearingCache;
}

} // namespace

std::optional<QString> extractMapAssetKey(const std::optional<QString> &address) {
    if (!address) {
        return std::nullopt;
    }
    const QString text = address->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.startsWith(QStringLiteral("stadium_maps/"))) {
        return text;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype images = segments.indexOf(QStringLiteral("images"));
        if (images >= 0 && images + 1 < segments.size()) {
            return segments.mid(images + 1).join(QLatin1Char('/'));
        }
        return url.path();
    }
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    return query < 0 ? text : text.left(query);
}

QString currentPointLabel(const QPointF &point) {
    return mapEditorText("mapEdCurrent")
        .arg(QString::number(point.x() * 100, 'f', 1), QString::number(point.y() * 100, 'f', 1));
}

// ---------------------------------------------------------------------------------------------

StadiumMapPinView::StadiumMapPinView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stadiumMapPinView"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(mapEditorText("mapEdMapView"));
    setAccessibleDescription(widgets::kitText("geoMapCanvasTapHint"));
    setCursor(Qt::CrossCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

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

int StadiumMapPinView::heightForWidth(int width) const {
    return static_cast<int>(std::round(width / _aspect));
}

QSize StadiumMapPinView::sizeHint() const {
    return {640, heightForWidth(640)};
}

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

void StadiumMapPinView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (_image.isNull()) {
        painter.fillRect(rect(), QColor(theme::AppColors::surfaceEmpty));
        painter.setPen(QColor(theme::AppColors::textBody));
        painter.drawText(rect(), Qt::AlignCenter, mapEditorText("mapEdMapLoading"));
    } else {
        const QSizeF fitted = _image.size().scaled(size(), Qt::KeepAspectRatio).toSizeF();
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, _image);
    }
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
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withOpacity(QColor(theme::AppColors::shade), 50 / 255.0));
        painter.drawEllipse(centre + QPointF(0, 2), kDotSize / 2.0, kDotSize / 2.0);
        QColor fill = dot.color;
        fill.setAlphaF(0.7);
        disc(centre, kDotSize, fill);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(centre - QPointF(kDotSize / 2.0, kDotSize / 2.0), QSizeF(kDotSize, kDotSize)),
                         Qt::AlignCenter, dot.label);
    }
    if (hasFocus()) {
        const QPointF centre(_cursor.x() * width(), _cursor.y() * height());
        painter.setPen(QPen(QColor(theme::AppColors::warning), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 10, 10);
    }
}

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

void StadiumMapPinView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        clickAt(event->position());
    }
}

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
    : QWidget(parent), _env(std::move(env)), _options(std::move(options)) {
    setObjectName(_options.isAwayMap ? QStringLiteral("stadiumAwayMapEditor") : QStringLiteral("stadiumMapEditor"));
    _given = _options.positions.value_or(std::vector<StadiumLocation>{});
    filterPositions();

    _chooser = [this](QList<StadiumLocation> positions) -> QCoro::Task<std::optional<QString>> {
        const std::function<QWidget *(const StadiumLocation &)> row = [this](const StadiumLocation &position) {
            auto *line = new QWidget;
            line->setObjectName(QStringLiteral("mapAssignRow_") + position.id);
            auto *layout = new QHBoxLayout(line);
            layout->addWidget(mapEditorBadge(position, 16, line));
            auto *texts = new QVBoxLayout;
            texts->addWidget(mapEditorLabel(position.name, "name", line));
            const auto placed = _placed.constFind(position.id);
            texts->addWidget(mapEditorLabel(placed == _placed.constEnd() ? mapEditorText("mapEdNotPlaced")
                                                                         : currentPointLabel(*placed),
                                            "line", line));
            layout->addLayout(texts, 1);
            line->setAccessibleName(position.name);
            return line;
        };
        auto choosing =
            widgets::AppPickerSheet::show<StadiumLocation>(this, row, positions, mapEditorText("mapEdSelectPosition"));
        const std::optional<StadiumLocation> chosen = co_await choosing;
        co_return chosen ? std::optional<QString>(chosen->id) : std::nullopt;
    };
    _confirm = [this](QString title, QString message, QString confirmLabel) -> QCoro::Task<bool> {
        widgets::ConfirmOptions confirm;
        confirm.confirmLabel = confirmLabel;
        confirm.cancelLabel = mapEditorText("mapEdCancel");
        confirm.destructive = true;
        auto asking = widgets::AppConfirmDialog::show(this, title, message, confirm);
        co_return co_await asking;
    };
    _sourceChooser = [this]() -> QCoro::Task<std::optional<QString>> {
        const auto entry = [](const QString &source, const char *titleKey, const char *subtitleKey,
                              const QString &glyph) {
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
        const QStringList sources{QStringLiteral("satellite"), QStringLiteral("upload")};
        const std::function<QWidget *(const QString &)> row = [entry](const QString &source) {
            return source == QStringLiteral("satellite")
                       ? entry(source, "mapEdSourceSatellite", "mapEdSourceSatelliteSub", QStringLiteral("satellite"))
                       : entry(source, "mapEdSourceUpload", "mapEdSourceUploadSub", QStringLiteral("upload"));
        };
        auto choosing = widgets::AppPickerSheet::show<QString>(this, row, sources, mapEditorText("mapEdSourceTitle"));
        co_return co_await choosing;
    };
    _setupOpener = [this](QString source) -> QCoro::Task<bool> {
        QWidget *page = nullptr;
        std::shared_ptr<bool> result;
        if (source == QStringLiteral("satellite")) {
            auto *picker = new StadiumMapAreaPickerScreen(
                _env, _options.organizationId, _options.isAwayMap ? _options.gameId : std::nullopt, _options.isAwayMap);
            result = picker->result();
            page = picker;
        } else {
            auto *calibration = new StadiumMapCalibrationScreen(_env, _options.organizationId);
            result = calibration->result();
            page = calibration;
        }
        QPointer<QWidget> shown(page);
        _env->push(this, page);
        auto waiting = widgets::pageClosed(shown);
        co_await waiting;
        co_return *result;
    };

    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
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
    column->addWidget(
        mapEditorLabel(mapEditorText(_options.isAwayMap ? "mapEdAwayLine" : "mapEdHomeLine"), "intro", page));
    _listHost = new QWidget(page);
    _list = widgets::appendListColumn(column, _listHost, 8);

    QPointer<StadiumMapEditorScreen> self(this);
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        _options.organizationId, _options.gameId, {DataRefreshArea::stadium},
        [self]() -> QCoro::Task<void> {
            if (self) {
                auto loading = self->loadMapData();
                co_await loading;
            }
        },
        body.scroll);
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    _modes->addWidget(wrapped);
    outer->addWidget(_modes);

    _mapView->onTap = [self](double x, double y) {
        if (self) {
            fireAndForget(self->onMapTap(x, y), kLogTag, QStringLiteral("tap"));
        }
    };
    _mapView->onDot = [self](QString positionId) {
        if (self) {
            fireAndForget(self->removePin(positionId), kLogTag, QStringLiteral("remove"));
        }
    };
    connect(_upload, &QPushButton::clicked, this,
            [this] { fireAndForget(setUpMap(), kLogTag, QStringLiteral("setup")); });
    connect(_delete, &QPushButton::clicked, this,
            [this] { fireAndForget(deleteMap(), kLogTag, QStringLiteral("delete")); });

    refresh();
    if (!_options.positions) {
        // The away editor of the workspace reads the positions from the local copy itself.
        const auto readAll = [](QPointer<StadiumMapEditorScreen> editor, std::shared_ptr<StadiumMapEnvironment> source,
                                QString organizationId, LifetimeGuard::Token alive) -> QCoro::Task<void> {
            auto reading = guarded(alive, source->readPositions(organizationId));
            std::vector<StadiumLocation> positions = co_await reading;
            if (editor) {
                editor->setPositions(std::move(positions));
                auto loading = editor->loadMapData();
                co_await loading;
            }
        };
        fireAndForget(readAll(self, _env, _options.organizationId, _lifetime.token()), kLogTag,
                      QStringLiteral("positions"));
    } else {
        // After the event that made the editor: a failure then has a shown screen to report on.
        QTimer::singleShot(0, this, [this] { fireAndForget(loadMapData(), kLogTag, QStringLiteral("load")); });
    }
}

StadiumMapEditorScreen::~StadiumMapEditorScreen() {
    _lifetime.invalidate();
}

QString StadiumMapEditorScreen::cacheScope() const {
    if (!_options.isAwayMap) {
        return StadiumCacheService::homeScope(_options.organizationId);
    }
    const QString game = _options.gameId && !_options.gameId->isEmpty() ? *_options.gameId : QStringLiteral("missing");
    return StadiumCacheService::awayScope(_options.organizationId, game);
}

void StadiumMapEditorScreen::filterPositions() {
    const QString hidden = _options.isAwayMap ? QStringLiteral("home") : QStringLiteral("away");
    _positions.clear();
    for (const StadiumLocation &position : _given) {
        if (position.positionTag != hidden) {
            _positions.append(position);
        }
    }
}

void StadiumMapEditorScreen::setPositions(std::vector<StadiumLocation> positions) {
    _given = std::move(positions);
    filterPositions();
    _placed = normalizeCoordinates(Json(_storedPoints));
    for (auto it = _overrides.begin(); it != _overrides.end();) {
        it = positionById(it.key()) ? std::next(it) : _overrides.erase(it);
    }
    refresh();
}

std::optional<StadiumLocation> StadiumMapEditorScreen::positionById(const QString &id) const {
    for (const StadiumLocation &position : _positions) {
        if (position.id == id) {
            return position;
        }
    }
    return std::nullopt;
}

QMap<QString, QPointF> StadiumMapEditorScreen::normalizeCoordinates(const Json &stored) {
    QMap<QString, QPointF> points;
    if (!stored.is_object()) {
        return points;
    }
    _storedPoints = stored;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        const Json &value = it.value();
        if (!positionById(id) || !value.is_object() || !value.contains("x") || !value.contains("y") ||
            !value["x"].is_number() || !value["y"].is_number()) {
            continue;
        }
        points.insert(id, QPointF(value["x"].get<double>(), value["y"].get<double>()));
    }
    return points;
}

Json StadiumMapEditorScreen::placedJson() const {
    Json points = Json::object();
    for (auto it = _placed.begin(); it != _placed.end(); ++it) {
        points[it.key().toStdString()] = Json{{"x", it.value().x()}, {"y", it.value().y()}};
    }
    return points;
}

QCoro::Task<void> StadiumMapEditorScreen::loadMapData() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString scope = cacheScope();
    appLog(kLogTag + QStringLiteral(" _loadMapData start org=") + _options.organizationId);
    _loading = true;
    refresh();
    try {
        auto asking = guarded(alive, _env->mayEditMap(_options.isAwayMap, _options.gameId));
        _mayEdit = co_await asking;
        auto readingImage = guarded(alive, _env->cachedMapImage(scope));
        const std::optional<QByteArray> cachedImage = co_await readingImage;
        const std::optional<Json> cachedPoints = _env->cachedCoordinates(scope);
        const std::optional<QString> cachedUrl = _env->cachedMapUrl(scope);
        const bool hadCache = (cachedImage && !cachedImage->isEmpty()) || cachedPoints.has_value();
        if (hadCache) {
            if (cachedImage && !cachedImage->isEmpty()) {
                _imageBytes = *cachedImage;
                _aspect = widgets::decodeImageAspect(_imageBytes);
            }
            if (cachedUrl) {
                _mapReference = cachedUrl;
                _assetKey = extractMapAssetKey(cachedUrl);
            }
            if (cachedPoints) {
                _placed = normalizeCoordinates(*cachedPoints);
            }
            _loading = false;
            refresh();
        }

        OfflineStadiumMapSnapshot snapshot;
        std::optional<QString> display;
        try {
            auto reading =
                guarded(alive, _env->readForEditor(_options.isAwayMap, _options.gameId, _options.organizationId));
            snapshot = co_await reading;
            auto resolving = guarded(alive, _env->resolveImageRenderUrl(snapshot.imagePath));
            display = co_await resolving;
            if (!display || display->isEmpty()) {
                display = cachedUrl;
            }
            _env->refreshMapAsset(snapshot);
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            appLog(kLogTag + QStringLiteral(" Background refresh failed (offline?): ") + errorText(error));
            if (!hadCache) {
                throw;
            }
            appLog(kLogTag + QStringLiteral(" Using cached data (offline mode)"));
            co_return;
        }
        const bool authoritative = snapshot.coordinatesComplete || !snapshot.positions.empty();
        const std::optional<QString> newKey = extractMapAssetKey(display);
        const bool hadKey = _assetKey.has_value();
        const bool keyChanged = newKey && _assetKey && *newKey != *_assetKey;
        _mapReference = display;
        if (!display || display->isEmpty()) {
            _imageBytes.clear();
            _aspect.reset();
            _assetKey.reset();
        } else if (_imageBytes.isEmpty()) {
            _assetKey = newKey;
        }
        if (authoritative || !cachedPoints) {
            _placed = normalizeCoordinates(snapshot.positions);
        }
        _overrides.clear();
        if (snapshot.instructionPdfOverrides.is_object()) {
            for (auto it = snapshot.instructionPdfOverrides.begin(); it != snapshot.instructionPdfOverrides.end();
                 ++it) {
                _overrides.insert(QString::fromStdString(it.key()),
                                  it.value().is_string()
                                      ? std::optional<QString>(QString::fromStdString(it.value().get<std::string>()))
                                      : std::nullopt);
            }
        }
        _loading = false;
        refresh();
        if (authoritative) {
            _env->cacheCoordinates(scope, placedJson());
        }
        if (display && !display->isEmpty() && (_imageBytes.isEmpty() || !hadKey || keyChanged)) {
            auto downloading = guarded(alive, prefetchMapImage(*display, newKey, snapshot.imagePath));
            co_await downloading;
        }
        // The storage path is logged, not the address: a signed address is a credential.
        appLog(kLogTag + QStringLiteral(" _loadMapData done key=") + _assetKey.value_or(QString()) +
               QStringLiteral(", image=") + QString::number(_imageBytes.size()) + QStringLiteral(", positions=") +
               QString::number(_placed.size()));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _loadMapData: ") + errorText(error));
        _loading = false;
        refresh();
        showFailure("mapEdLoadFailed", error);
    }
}

QCoro::Task<void> StadiumMapEditorScreen::prefetchMapImage(QString address, std::optional<QString> key,
                                                           std::optional<QString> sourcePath) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString scope = cacheScope();
    // The download goes on into the device's cache when the editor closes meanwhile, so it holds
    // its own share of the environment rather than reaching through the screen.
    const std::shared_ptr<StadiumMapEnvironment> env = _env;
    appLog(kLogTag + QStringLiteral(" prefetch map ") + extractMapAssetKey(address).value_or(QString()));
    _imageLoading = true;
    refresh();
    ++_downloads;
    try {
        auto downloading = env->downloadMapImage(address);
        const QByteArray bytes = co_await downloading;
        auto caching = env->cacheMapImage(scope, bytes, sourcePath);
        co_await caching;
        throwIfGone(alive);
        _aspect = widgets::decodeImageAspect(bytes);
        _imageBytes = bytes;
        _assetKey = key ? key : extractMapAssetKey(address);
        appLog(kLogTag + QStringLiteral(" prefetch ok (") + QString::number(bytes.size()) +
               QStringLiteral(" bytes) - cached"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(kLogTag + QStringLiteral(" prefetch error: ") + errorText(std::current_exception()));
    }
    if (alive) {
        _imageLoading = false;
        refresh();
    }
}

QCoro::Task<void> StadiumMapEditorScreen::onMapTap(double x, double y) {
    if (_busy || _saving || !std::isfinite(x) || !std::isfinite(y)) {
        co_return;
    }
    if (!_mayEdit) {
        widgets::CustomSnackBar::showError(this, mapEditorText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const QPointF point(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
    _pending = point;
    refresh();
    if (_positions.isEmpty()) {
        widgets::CustomSnackBar::showError(this, mapEditorText("mapEdNoPositionsAvailable"));
        co_return;
    }
    auto choosing = guarded(alive, _chooser(_positions));
    const std::optional<QString> chosen = co_await choosing;
    const std::optional<StadiumLocation> position = chosen ? positionById(*chosen) : std::nullopt;
    if (!position) {
        _pending.reset();
        refresh();
        co_return;
    }
    auto saving = guarded(alive, savePosition(*position, point));
    co_await saving;
}

QCoro::Task<void> StadiumMapEditorScreen::savePosition(StadiumLocation position, QPointF point) {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(kLogTag + QStringLiteral(" save position start pos=") + position.id + QStringLiteral(" x=") +
           QString::number(point.x()) + QStringLiteral(" y=") + QString::number(point.y()));
    _saving = true;
    refresh();
    try {
        auto writing =
            guarded(alive, _env->saveCoordinate(_options.isAwayMap, _options.organizationId, position.id, point.x(),
                                                point.y(), _options.isAwayMap ? _options.gameId : std::nullopt));
        co_await writing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _savePosition: ") + errorText(error));
        // The plus marker stays, so the user can choose again.
        _saving = false;
        refresh();
        showFailure("mapEdSaveFailed", error);
        co_return;
    }
    _placed.insert(position.id, point);
    _storedPoints[position.id.toStdString()] = Json{{"x", point.x()}, {"y", point.y()}};
    _pending.reset();
    _saving = false;
    refresh();
    _env->cacheCoordinates(cacheScope(), placedJson());
    appLog(kLogTag + QStringLiteral(" save position done"));
    widgets::CustomSnackBar::showSuccess(this, mapEditorText("mapEdPlaced").arg(position.name));
}

QCoro::Task<void> StadiumMapEditorScreen::removePin(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position || _busy || _saving) {
        co_return;
    }
    if (!_mayEdit) {
        widgets::CustomSnackBar::showError(this, mapEditorText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _confirm(mapEditorText("mapEdRemovePinTitle"),
                                          mapEditorText("mapEdRemovePinMessage").arg(position->name),
                                          mapEditorText("mapEdRemove")));
    if (!co_await asking) {
        co_return;
    }
    _saving = true;
    refresh();
    auto deleting =
        guardedFailure(alive, _env->deleteCoordinate(_options.isAwayMap, _options.organizationId, positionId,
                                                     _options.isAwayMap ? _options.gameId : std::nullopt));
    if (const std::exception_ptr failure = co_await deleting) {
        _saving = false;
        refresh();
        showFailure("mapEdDeleteFailed", failure);
        co_return;
    }
    _placed.remove(positionId);
    _storedPoints.erase(positionId.toStdString());
    _saving = false;
    refresh();
    _env->cacheCoordinates(cacheScope(), placedJson());
    widgets::CustomSnackBar::showSuccess(this, mapEditorText("mapEdRemoved").arg(position->name));
}

QCoro::Task<void> StadiumMapEditorScreen::openPosition(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    if (_options.isAwayMap) {
        auto showing = showAwayOptions(positionId);
        co_await showing;
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto editing = guarded(alive, _env->editPosition(this, *position, _options.organizationId));
    const std::optional<StadiumLocation> saved = co_await editing;
    if (!saved) {
        co_return;
    }
    for (StadiumLocation &entry : _given) {
        if (entry.id == saved->id) {
            entry = *saved;
        }
    }
    filterPositions();
    if (!positionById(saved->id)) {
        _placed.remove(saved->id);
    }
    refresh();
}

QCoro::Task<void> StadiumMapEditorScreen::setUpMap() {
    if (_busy) {
        co_return;
    }
    if (!_mayEdit) {
        widgets::CustomSnackBar::showError(this, mapEditorText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto choosing = guarded(alive, _sourceChooser());
    const std::optional<QString> source = co_await choosing;
    if (!source) {
        co_return;
    }
    bool done = false;
    if (*source == QStringLiteral("upload") && _options.isAwayMap) {
        auto uploading = guarded(alive, pickAndUploadAwayMap());
        done = co_await uploading;
    } else {
        auto opening = guarded(alive, _setupOpener(*source));
        done = co_await opening;
    }
    if (!done) {
        co_return;
    }
    auto clearing = guarded(alive, _env->clearCache(cacheScope()));
    co_await clearing;
    _imageBytes.clear();
    _assetKey.reset();
    auto loading = guarded(alive, loadMapData());
    co_await loading;
    widgets::CustomSnackBar::showSuccess(this, mapEditorText("mapEdUploaded"));
}

QCoro::Task<bool> StadiumMapEditorScreen::pickAndUploadAwayMap() {
    const LifetimeGuard::Token alive = _lifetime.token();
    appLog(kLogTag + QStringLiteral(" pick image start"));
    auto picking = guarded(
        alive, _env->pickFile(QStringLiteral("stadium_map_image"), {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                                    QStringLiteral("png"), QStringLiteral("webp")}));
    const std::optional<PickedFile> file = co_await picking;
    if (!file) {
        co_return false;
    }
    try {
        const QByteArray bytes = pickedFileBytes(*file);
        if (bytes.isEmpty()) {
            throw AppException(mapEditorText("mapCalUnreadable"), QStringLiteral("unreadable_image"));
        }
        _aspect = widgets::decodeImageAspect(bytes);
        _busy = true;
        refresh();
        appLog(kLogTag + QStringLiteral(" uploading map bytes=") + QString::number(bytes.size()));
        if (!_options.gameId || _options.gameId->isEmpty()) {
            throw AppException(mapEditorText("mapEdMissingGame"), QStringLiteral("missing_game_id"));
        }
        const QString fileName = file->path.isEmpty() ? file->name : file->path;
        auto storing = guarded(
            alive, storeAwayMapImage(_env, bytes, fileName, *_options.gameId, _options.organizationId, cacheScope()));
        const QString path = co_await storing;
        _imageBytes = bytes;
        _mapReference = path;
        _assetKey = path;
        _busy = false;
        refresh();
        appLog(kLogTag + QStringLiteral(" map upload + save done + cached"));
        widgets::CustomSnackBar::showSuccess(this, mapEditorText("mapEdUploaded"));
        co_return true;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[ERROR] _pickAndUploadMapImage: ") + errorText(error));
        _busy = false;
        refresh();
        showFailure("mapEdUploadFailed", error);
        co_return false;
    }
}

QCoro::Task<void> StadiumMapEditorScreen::deleteMap() {
    if (_busy || (!_mapReference && _imageBytes.isEmpty())) {
        co_return;
    }
    if (!_mayEdit) {
        widgets::CustomSnackBar::showError(this, mapEditorText("mapEdNoRight"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // One click would lose the map (and on an away map the game's instructions) for good: ask.
    auto asking = guarded(
        alive, _confirm(mapEditorText("mapEdDeleteMapTitle"),
                        mapEditorText(_options.isAwayMap ? "mapEdDeleteAwayMapMessage" : "mapEdDeleteHomeMapMessage"),
                        mapEditorText("mapEdDelete")));
    if (!co_await asking) {
        co_return;
    }
    _busy = true;
    refresh();
    auto removing = guardedFailure(alive, removeStadiumMap(_env, _options.isAwayMap, _options.gameId,
                                                           _options.organizationId, _mapReference, cacheScope()));
    if (const std::exception_ptr failure = co_await removing) {
        _busy = false;
        refresh();
        showFailure("mapEdDeleteFailed", failure);
        co_return;
    }
    _mapReference.reset();
    _imageBytes.clear();
    _aspect.reset();
    _assetKey.reset();
    _placed.clear();
    _storedPoints = Json::object();
    _overrides.clear();
    _busy = false;
    refresh();
    widgets::CustomSnackBar::showSuccess(this, mapEditorText("mapEdMapRemoved"));
}

std::optional<QString> StadiumMapEditorScreen::effectiveInstruction(const StadiumLocation &position) const {
    const std::optional<QString> override = _overrides.value(position.id);
    if (override && !override->trimmed().isEmpty()) {
        return override;
    }
    if (position.instructionPdfPath && !position.instructionPdfPath->trimmed().isEmpty()) {
        return position.instructionPdfPath;
    }
    return std::nullopt;
}

QCoro::Task<void> StadiumMapEditorScreen::showAwayOptions(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<QString> override = _overrides.value(positionId);
    const bool hasOverride = override && !override->trimmed().isEmpty();
    const bool canView = effectiveInstruction(*position).has_value();
    const widgets::AppFormSheet::BodyBuilder body = [hasOverride, canView](widgets::SheetOverlay *sheet) {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("mapAwayOptions"));
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0});
        QPointer<widgets::SheetOverlay> shown(sheet);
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
    auto asking =
        guarded(alive, widgets::AppFormSheet::show<QString>(this, body, QStringLiteral("description"), position->name));
    const std::optional<QString> action = co_await asking;
    if (!action) {
        co_return;
    }
    if (*action == QStringLiteral("view")) {
        auto viewing = guarded(alive, viewInstruction(positionId));
        co_await viewing;
    } else if (*action == QStringLiteral("upload")) {
        auto uploading = guarded(alive, uploadInstruction(positionId));
        co_await uploading;
    } else if (*action == QStringLiteral("delete")) {
        auto deleting = guarded(alive, deleteInstruction(positionId));
        co_await deleting;
    }
}

QCoro::Task<void> StadiumMapEditorScreen::viewInstruction(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    const std::optional<QString> path = effectiveInstruction(*position);
    if (!path) {
        widgets::CustomSnackBar::showInfo(this, mapEditorText("stadiumPdfNone"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    widgets::CustomSnackBar::showInfo(this, mapEditorText("stadiumPdfOpening"));
    try {
        auto downloading = guarded(alive, _env->downloadInstructionPdf(*path));
        const QByteArray bytes = co_await downloading;
        auto previewing = guarded(alive, _env->previewPdf(this, bytes, position->name));
        co_await previewing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("stadiumPdfOpenFailed", std::current_exception());
    }
}

QCoro::Task<void> StadiumMapEditorScreen::uploadInstruction(QString positionId) {
    const std::optional<StadiumLocation> position = positionById(positionId);
    if (!position) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto picking =
            guarded(alive, _env->pickFile(QStringLiteral("away_stadium_instruction_pdf"), {QStringLiteral("pdf")}));
        const std::optional<PickedFile> file = co_await picking;
        if (!file) {
            co_return;
        }
        const QByteArray bytes = pickedFileBytes(*file);
        if (bytes.isEmpty()) {
            co_return;
        }
        widgets::CustomSnackBar::showInfo(this, mapEditorText("stadiumPdfUploading"));
        if (!_options.gameId || _options.gameId->isEmpty()) {
            throw AppException(mapEditorText("mapEdMissingGame"), QStringLiteral("missing_game_id"));
        }
        auto uploading = guarded(alive, _env->uploadGameInstructionPdf(bytes, file->name, *_options.gameId,
                                                                       _options.organizationId, positionId));
        const QString path = co_await uploading;
        _overrides.insert(positionId, path);
        refresh();
        widgets::CustomSnackBar::showSuccess(this, mapEditorText("stadiumPdfUploaded"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("stadiumPdfUploadFailed", std::current_exception());
    }
}

QCoro::Task<void> StadiumMapEditorScreen::deleteInstruction(QString positionId) {
    const std::optional<QString> override = _overrides.value(positionId);
    if (!override || override->trimmed().isEmpty() || !_options.gameId) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking =
        guarded(alive, _confirm(mapEditorText("stadiumPdfDeleteTitle"),
                                mapEditorText("mapEdDeleteOwnInstructionMessage"), mapEditorText("stadiumDelete")));
    if (!co_await asking) {
        co_return;
    }
    try {
        auto deleting = guarded(alive, _env->deleteGameInstructionPdf(*_options.gameId, positionId, *override));
        co_await deleting;
        _overrides.remove(positionId);
        refresh();
        widgets::CustomSnackBar::showSuccess(this, mapEditorText("stadiumPdfDeleted"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        showFailure("mapEdDeleteFailed", std::current_exception());
    }
}

void StadiumMapEditorScreen::showFailure(const char *prefixKey, std::exception_ptr error) {
    widgets::CustomSnackBar::showError(this, widgets::failureText(prefixKey, error));
}

QWidget *StadiumMapEditorScreen::positionCard(const QString &positionId) const {
    return _listHost->findChild<QWidget *>(QStringLiteral("mapPositionCard_") + positionId);
}

void StadiumMapEditorScreen::refresh() {
    _modes->setCurrentIndex(_loading ? 0 : 1);
    if (_boundary) {
        _boundary->setDeferAutomaticReload(_pending.has_value() || _saving || _busy);
    }
    _upload->setEnabled(!_busy && _mayEdit);
    _upload->setText(mapEditorText(_busy ? "mapEdUploading" : "mapEdUpload"));
    _upload->setAccessibleName(_upload->text());
    const bool hasMap = !_imageBytes.isEmpty() || (_mapReference && !_mapReference->isEmpty());
    _delete->setVisible(hasMap && _mayEdit);
    _delete->setEnabled(!_busy);
    _mapModes->setCurrentIndex(hasMap ? 1 : 0);
    // The stack takes the height of the page it shows, not of its tallest.
    for (int i = 0; i < _mapModes->count(); ++i) {
        _mapModes->widget(i)->setSizePolicy(
            QSizePolicy::Preferred, i == _mapModes->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    _mapView->setImage(_imageBytes, _aspect, _imageLoading);
    QList<StadiumMapPinView::Dot> dots;
    for (const StadiumLocation &position : _positions) {
        const auto placed = _placed.constFind(position.id);
        if (placed != _placed.constEnd()) {
            dots.append({position.id, position.getDisplayName(), mapEditorPositionColour(position), *placed});
        }
    }
    _mapView->setDots(dots);
    _mapView->setPending(_pending);
    rebuildList();
}

void StadiumMapEditorScreen::rebuildList() {
    while (QLayoutItem *item = _list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setObjectName(QString());
            for (QObject *child : widget->findChildren<QObject *>()) {
                child->setObjectName(QString());
            }
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_positions.isEmpty()) {
        if (_options.isAwayMap && _options.onOpenStadiumPositions) {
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
                if (_options.onOpenStadiumPositions) {
                    _options.onOpenStadiumPositions();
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
    QList<StadiumLocation> sorted = _positions;
    std::stable_sort(sorted.begin(), sorted.end(), [](const StadiumLocation &a, const StadiumLocation &b) {
        return a.name.trimmed().toLower() < b.name.trimmed().toLower();
    });
    for (const StadiumLocation &position : sorted) {
        auto *card = new QPushButton(_listHost);
        card->setObjectName(QStringLiteral("mapPositionCard_") + position.id);
        card->setAccessibleName(position.name);
        card->setCursor(Qt::PointingHandCursor);
        card->setFixedHeight(72);
        card->setProperty("mapEditorCard", true);
        auto *row = widgets::newLayout<QHBoxLayout>(card, {12, 8, 12, 8});
        row->addWidget(mapEditorBadge(position, 22, card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(mapEditorLabel(position.name, "name", card));
        QStringList lines;
        if (!_placed.contains(position.id)) {
            texts->addWidget(mapEditorLabel(mapEditorText("mapEdNotMarked"), "notMarked", card));
            lines << mapEditorText("mapEdNotMarked");
        }
        if (_options.isAwayMap) {
            const std::optional<QString> override = _overrides.value(position.id);
            const bool custom = override && !override->trimmed().isEmpty();
            const bool global = position.instructionPdfPath && !position.instructionPdfPath->trimmed().isEmpty();
            const char *key = custom   ? "mapEdCustomInstruction"
                              : global ? "mapEdGlobalInstruction"
                                       : "mapEdNoInstruction";
            texts->addWidget(mapEditorLabel(mapEditorText(key), custom ? "customInstruction" : "line", card));
            lines << mapEditorText(key);
        }
        card->setAccessibleDescription(lines.join(QStringLiteral(", ")));
        for (QLabel *label : card->findChildren<QLabel *>()) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        }
        row->addLayout(texts, 1);
        auto *trailing = new QLabel(card);
        trailing->setPixmap(
            widgets::iconPixmap(_options.isAwayMap ? QStringLiteral("picture_as_pdf") : QStringLiteral("edit"),
                                QColor(theme::AppColors::textMuted), 22));
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        row->addWidget(trailing);
        const QString id = position.id;
        connect(card, &QPushButton::clicked, this,
                [this, id] { fireAndForget(openPosition(id), kLogTag, QStringLiteral("open")); });
        _list->addWidget(card);
    }
}

} // namespace quorvel::stadium
