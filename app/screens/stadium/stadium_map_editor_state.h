#pragma once

#include "models/stadium_location.h"
#include "screens/stadium/stadium_map_environment.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::stadium {

// The storage path that a map address stands for, so that a new signed address of the same image
// causes no new download.
std::optional<QString> extractMapAssetKey(const std::optional<QString> &address);

// The questions the map editor asks the member, and the pages it opens.
class StadiumMapEditorPrompts {
public:
    virtual ~StadiumMapEditorPrompts() = default;
    // A page the editor opened to set the map up, and whether it saved (read once it closed).
    struct OpenedSetup {
        QPointer<QWidget> page;
        std::shared_ptr<bool> saved;
    };

    // The position a tapped point is for; none when dismissed.
    virtual QCoro::Task<std::optional<StadiumLocation>> choosePosition(QList<StadiumLocation> positions) = 0;
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
    // "satellite" or "upload"; none when dismissed.
    virtual QCoro::Task<std::optional<QString>> chooseSource() = 0;
    // Opens the calibration screen ("upload") or the area picker ("satellite").
    virtual OpenedSetup openSetup(QString source) = 0;
    // On an away map: "view", "upload" or "delete" for a position's instruction; none when dismissed.
    virtual QCoro::Task<std::optional<QString>> chooseAwayAction(StadiumLocation position, bool hasOverride,
                                                                 bool canView) = 0;
    // The position editor of a home position; the saved position, or none.
    virtual QCoro::Task<std::optional<StadiumLocation>> editPosition(StadiumLocation position) = 0;
    virtual QCoro::Task<void> previewPdf(QByteArray bytes, QString title) = 0;
};

// One stadium map with the organisation's positions on it: the home map (its positions tagged
// home or both) or the away map of one game (tagged away or both). Points are placed and removed
// offline through the local copy; the map image, its row and an away map's instruction PDFs go to
// the backend.
class StadiumMapEditorState : public QObject {
    Q_OBJECT

public:
    enum class NoticeKind { info, success, error };
    struct Options {
        QString organizationId;
        // None: the state reads the positions itself from the local copy.
        std::optional<std::vector<StadiumLocation>> positions;
        std::optional<QString> gameId;
        bool isAwayMap = false;
    };

    static inline const QString kLogTag = QStringLiteral("[StadiumMapEditor]");

    StadiumMapEditorState(std::shared_ptr<StadiumMapEnvironment> env, StadiumMapEditorPrompts &prompts, Options options,
                          QObject *parent = nullptr);
    ~StadiumMapEditorState() override;

    const Options &options() const { return _options; }
    QString cacheScope() const;
    const QList<StadiumLocation> &positions() const { return _positions; }
    const QMap<QString, QPointF> &placedPoints() const { return _placed; }
    const QMap<QString, std::optional<QString>> &instructionOverrides() const { return _overrides; }
    std::optional<QPointF> pendingPoint() const { return _pending; }
    std::optional<QString> mapReference() const { return _mapReference; }
    std::optional<QString> mapAssetKey() const { return _assetKey; }
    const QByteArray &imageBytes() const { return _imageBytes; }
    std::optional<double> aspectRatio() const { return _aspect; }
    bool hasMap() const;
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool saving() const { return _saving; }
    bool imageLoading() const { return _imageLoading; }
    bool mayEdit() const { return _mayEdit; }
    // The instruction a position shows on an away map: the game's own, else the position's.
    std::optional<QString> effectiveInstruction(const StadiumLocation &position) const;

    // A new list from the embedding screen: filtered anew; points and overrides of positions no
    // longer shown are dropped. Nothing is reloaded.
    void setPositions(std::vector<StadiumLocation> positions);

    // The first load: the positions from the local copy when none were given, then the map.
    QCoro::Task<void> start();
    QCoro::Task<void> loadMapData();
    QCoro::Task<void> tapMap(double x, double y);
    QCoro::Task<void> removePin(QString positionId);
    QCoro::Task<void> openPosition(QString positionId);
    QCoro::Task<void> setUpMap();
    QCoro::Task<void> deleteMap();
    QCoro::Task<void> viewInstruction(QString positionId);
    QCoro::Task<void> uploadInstruction(QString positionId);
    QCoro::Task<void> deleteInstruction(QString positionId);

signals:
    void changed();
    void notice(quorvel::stadium::StadiumMapEditorState::NoticeKind kind, const QString &text);

private:
    void filterPositions();
    QMap<QString, QPointF> normalizeCoordinates(const Json &stored);
    Json placedJson() const;
    QCoro::Task<void> prefetchMapImage(QString address, std::optional<QString> key, std::optional<QString> sourcePath);
    QCoro::Task<bool> pickAndUploadAwayMap();
    QCoro::Task<void> savePosition(StadiumLocation position, QPointF point);
    QCoro::Task<void> showAwayOptions(QString positionId);
    std::optional<StadiumLocation> positionById(const QString &id) const;
    void showFailure(const char *prefixKey, std::exception_ptr error);
    void tell(NoticeKind kind, const QString &text) { emit notice(kind, text); }

    std::shared_ptr<StadiumMapEnvironment> _env;
    StadiumMapEditorPrompts &_prompts;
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
    std::optional<QPointF> _pending;
    QMap<QString, QPointF> _placed;
    // The stored points as last read or written, of every position: a later list of positions
    // finds its points here.
    Json _storedPoints = Json::object();
    QMap<QString, std::optional<QString>> _overrides;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
