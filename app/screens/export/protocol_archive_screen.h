#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "screens/export/protocol_archive_environment.h"
#include "screens/export/protocol_archive_state.h"
#include "services/export/protocol_batch_export.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class PullToRefreshArea;
class DataRefreshBoundary;

// The archive of an organisation's game protocols: one season's games at a time with a search;
// each game's PDF previewed or exported on its own, up to 50 games at once as a ZIP of PDFs or
// one combined PDF. Every PDF is built on demand from the game's current data. The data, the
// rights and the exports are the state's; the screen shows them and forwards the member's input.
class ProtocolCenterScreen : public QWidget, private ProtocolArchivePrompts {
    Q_OBJECT

public:
    ProtocolCenterScreen(ProtocolArchiveEnvironment &env, QString organizationId, std::optional<QString> memberId,
                         QWidget *parent = nullptr);
    ~ProtocolCenterScreen() override;

    ProtocolArchiveState &state() const { return *_state; }
    // The drawer's button; the application hides it where it has no drawer.
    QToolButton *menuButton() const { return _menu; }

private:
    QCoro::Task<std::optional<ProtocolBatchExportFormat>> chooseBatchFormat(int count) override;
    void startPreview(const Game &game);
    void startExport(const Game &game);
    void openEntries(const Game &game);
    void showNotice(ProtocolArchiveState::NoticeKind kind, const QString &message);
    void refreshView();
    void buildSimpleHeader();
    void buildProgress();
    void buildPdfList();
    void buildBottomSelectionBar();
    QWidget *buildCard(const Game &game, QWidget *parent);
    void showSelection(const QString &gameId);
    QString text(const char *key) const;

    ProtocolArchiveState *_state = nullptr;

    QToolButton *_menu = nullptr;
    DataRefreshBoundary *_boundary = nullptr;
    QStackedWidget *_body = nullptr;
    QLabel *_noPermission = nullptr;
    QWidget *_header = nullptr;
    QComboBox *_seasonBox = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_clearSearch = nullptr;
    QLabel *_count = nullptr;
    QPushButton *_selectAll = nullptr;
    QWidget *_progressPanel = nullptr;
    QProgressBar *_progressBar = nullptr;
    QLabel *_progressLabel = nullptr;
    QPushButton *_cancel = nullptr;
    PullToRefreshArea *_list = nullptr;
    QWidget *_selectionBar = nullptr;
    QLabel *_selectionCount = nullptr;
    QToolButton *_clearSelection = nullptr;
    QPushButton *_exportButton = nullptr;
    // What the built cards show apart from their selection: a tick changes only its card.
    QString _listKey;
    struct CardParts {
        QFrame *card = nullptr;
        QCheckBox *box = nullptr;
    };
    QHash<QString, CardParts> _cards;
};

} // namespace quorvel
