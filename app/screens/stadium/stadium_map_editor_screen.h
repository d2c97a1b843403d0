#pragma once

#include "models/stadium_location.h"
#include "screens/stadium/stadium_map_editor_state.h"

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

// The editor of one stadium map (StadiumMapEditorState): the set-up card, the map with its dots and
// the list of positions. Its sheets and dialogs answer the state's questions.
class StadiumMapEditorScreen : public QWidget, private StadiumMapEditorPrompts {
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

    StadiumMapEditorScreen(std::shared_ptr<StadiumMapEnvironment> env, Options options, QWidget *parent = nullptr);
    ~StadiumMapEditorScreen() override;

    StadiumMapEditorState &state() { return *_state; }
    // A new list from the embedding screen (see StadiumMapEditorState::setPositions).
    void setPositions(std::vector<StadiumLocation> positions);

private:
    QCoro::Task<std::optional<StadiumLocation>> choosePosition(QList<StadiumLocation> positions) override;
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override;
    QCoro::Task<std::optional<QString>> chooseSource() override;
    OpenedSetup openSetup(QString source) override;
    QCoro::Task<std::optional<QString>> chooseAwayAction(StadiumLocation position, bool hasOverride,
                                                         bool canView) override;
    QCoro::Task<std::optional<StadiumLocation>> editPosition(StadiumLocation position) override;
    QCoro::Task<void> previewPdf(QByteArray bytes, QString title) override;

    void refresh();
    void rebuildList();

    std::shared_ptr<StadiumMapEnvironment> _env;
    std::function<void()> _onOpenStadiumPositions;
    StadiumMapEditorState *_state = nullptr;

    QStackedWidget *_modes = nullptr;
    DataRefreshBoundary *_boundary = nullptr;
    QPushButton *_upload = nullptr;
    QPushButton *_delete = nullptr;
    QStackedWidget *_mapModes = nullptr;
    StadiumMapPinView *_mapView = nullptr;
    QWidget *_listHost = nullptr;
    QVBoxLayout *_list = nullptr;
};

} // namespace quorvel::stadium
