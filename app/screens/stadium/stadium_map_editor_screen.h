#pragma once

#include "models/stadium_location.h"
#include "screens/stadium/stadium_map_environment.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quorvel {
class DataRefreshBoundary;
}

namespace quorvel::stadium {

// The storage path that a map address stands for, so that a new signed address of the same image
// causes no new download.
std::optional<QString> extractMapAssetKey(const std::optional<QString> &address);
// The assign sheet's line for a placed point: "Current: 12.5%, 50.0%".
QString currentPointLabel(const QPointF &point);

// The image of a stadium map at its aspect ratio with the pending point and one labelled dot per
// placed position. A click on a dot asks to remove it; elsewhere it places a point. On the
// keyboard the arrows move a pointer and Enter clicks there.
class StadiumMapPinView : public QWidget {
    Q_OBJECT

public:
    struct Dot {
        QString positionId;
        QString label;
        QColor color;
        QPointF point;
    };
    static constexpr int kDotSize = 32;
    static constexpr int kPendingSize = 28;

    explicit StadiumMapPinView(QWidget *parent = nullptr);
    void setImage(const QByteArray &bytes, std::optional<double> aspectRatio, bool imageLoading);
    void setDots(QList<Dot> dots);
    void setPending(std::optional<QPointF> pending);
    double aspectRatio() const { return _aspect; }
    const QList<Dot> &dots() const { return _dots; }
    // The dot under a view position, if any.
    std::optional<QString> dotAt(const QPointF &point) const;

    std::function<void(double x, double y)> onTap;
    std::function<void(QString positionId)> onDot;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void clickAt(const QPointF &point);

    QImage _image;
    double _aspect = 1;
    bool _imageLoading = false;
    // Until the rulebook answered, nothing is offered that writes.
    bool _mayEdit = false;
    QList<Dot> _dots;
    std::optional<QPointF> _pending;
    QPointF _cursor{0.5, 0.5};
};

// One stadium map with the organisation's positions on it: the home map (its positions tagged
// home or both) or the away map of one game (tagged away or both). The map is set up from a
// satellite area or, at home, a calibrated floor plan, or on an away map a plain image; positions
// are placed and removed offline through the local copy; an away map keeps game-specific
// instruction PDFs per position.
class StadiumMapEditorScreen : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString organizationId;
        // None: the editor reads the positions itself from the local copy.
        std::optional<std::vector<StadiumLocation>> positions;
        std::optional<QString> gameId;
        bool isAwayMap = false;
        std::function<void()> onOpenStadiumPositions;
    };
    // Stand-ins for the sheets and dialogs, so that tests answer them directly.
    using PositionChooser = std::function<QCoro::Task<std::optional<QString>>(QList<StadiumLocation> positions)>;
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)>;
    using SourceChooser = std::function<QCoro::Task<std::optional<QString>>()>;
    // Opens the calibration screen ("upload") or the area picker ("satellite"); true when it saved.
    using SetupOpener = std::function<QCoro::Task<bool>(QString source)>;

    static inline const QString kLogTag = QStringLiteral("[StadiumMapEditor]");

    StadiumMapEditorScreen(std::shared_ptr<StadiumMapEnvironment> env, Options options, QWidget *parent = nullptr);
    ~StadiumMapEditorScreen() override;

    QString cacheScope() const;
    const QList<StadiumLocation> &positions() const { return _positions; }
    const QMap<QString, QPointF> &placedPoints() const { return _placed; }
    const QMap<QString, std::optional<QString>> &instructionOverrides() const { return _overrides; }
    std::optional<QPointF> pendingPoint() const { return _pending; }
    std::optional<QString> mapReference() const { return _mapReference; }
    std::optional<QString> mapAssetKey() const { return _assetKey; }
    const QByteArray &imageBytes() const { return _imageBytes; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool saving() const { return _saving; }
    bool mayEdit() const { return _mayEdit; }
    int downloadCount() const { return _downloads; }
    StadiumMapPinView *mapView() const { return _mapView; }
    QPushButton *uploadButton() const { return _upload; }
    QPushButton *deleteButton() const { return _delete; }
    QWidget *positionCard(const QString &positionId) const;

    void setPositionChooser(PositionChooser chooser) { _chooser = std::move(chooser); }
    void setConfirm(Confirm confirm) { _confirm = std::move(confirm); }
    void setSourceChooser(SourceChooser chooser) { _sourceChooser = std::move(chooser); }
    void setSetupOpener(SetupOpener opener) { _setupOpener = std::move(opener); }

    // A new list from the embedding screen: filtered anew; points and overrides of positions no
    // longer shown are dropped. Nothing is reloaded.
    void setPositions(std::vector<StadiumLocation> positions);

    QCoro::Task<void> loadMapData();
    QCoro::Task<void> onMapTap(double x, double y);
    QCoro::Task<void> removePin(QString positionId);
    QCoro::Task<void> openPosition(QString positionId);
    QCoro::Task<void> setUpMap();
    QCoro::Task<void> deleteMap();
    QCoro::Task<void> viewInstruction(QString positionId);
    QCoro::Task<void> uploadInstruction(QString positionId);
    QCoro::Task<void> deleteInstruction(QString positionId);

private:
    void filterPositions();
    QMap<QString, QPointF> normalizeCoordinates(const Json &stored);
    Json placedJson() const;
    QCoro::Task<void> prefetchMapImage(QString address, std::optional<QString> key, std::optional<QString> sourcePath);
    QCoro::Task<bool> pickAndUploadAwayMap();
    QCoro::Task<void> savePosition(StadiumLocation position, QPointF point);
    QCoro::Task<void> showAwayOptions(QString positionId);
    std::optional<StadiumLocation> positionById(const QString &id) const;
    std::optional<QString> effectiveInstruction(const StadiumLocation &position) const;
    void refresh();
    void rebuildList();
    void showFailure(const char *prefixKey, std::exception_ptr error);

    std::shared_ptr<StadiumMapEnvironment> _env;
    Options _options;
    std::vector<StadiumLocation> _given;
    QList<StadiumLocation> _positions;
    std::optional<QString> _mapReference;
    QByteArray _imageBytes;
    std::optional<QString> _assetKey;
    std::optional<double> _aspect;
    bool _loading = true;
    bool _busy = false;
    bool _saving = false;
    bool _imageLoading = false;
    // Until the rulebook answered, nothing is offered that writes.
    bool _mayEdit = false;
    int _downloads = 0;
    std::optional<QPointF> _pending;
    QMap<QString, QPointF> _placed;
    // The stored points as last read or written, of every position: a later list of positions
    // finds its points here.
    Json _storedPoints = Json::object();
    QMap<QString, std::optional<QString>> _overrides;

    PositionChooser _chooser;
    Confirm _confirm;
    SourceChooser _sourceChooser;
    SetupOpener _setupOpener;

    QStackedWidget *_modes = nullptr;
    DataRefreshBoundary *_boundary = nullptr;
    QPushButton *_upload = nullptr;
    QPushButton *_delete = nullptr;
    QStackedWidget *_mapModes = nullptr;
    StadiumMapPinView *_mapView = nullptr;
    QWidget *_listHost = nullptr;
    QVBoxLayout *_list = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
