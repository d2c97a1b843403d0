#pragma once

#include "services/mirror/organization_mirror_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace quorvel {

// Where the club's copy stands while a mirror run fills it, for the screens to show.
struct MirrorDownloadState {
    bool running = false;
    QString table;
    int tablesDone = 0;
    int tables = kMirroredTableCount;
    qint64 rows = 0; // rows written by this run so far, over all its tables
};

// The one place both download roads (the background mirror and the full download) report to.
// Runs are serialised by the coordinator; a run inside another one counts once.
class MirrorProgressBoard final : public QObject {
    Q_OBJECT

public:
    // Marks a run for as long as it lives, also when the run fails.
    class Run {
    public:
        explicit Run(MirrorProgressBoard *board);
        ~Run();
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;

    private:
        // A run still waiting on the database may resume after the services, and the board, are gone.
        QPointer<MirrorProgressBoard> _board;
    };

    const MirrorDownloadState &state() const { return _state; }
    void report(const OrganizationMirrorProgress &progress);
    // A progress callback for a mirror run that also tells the next one, when given.
    OrganizationMirrorService::ProgressCallback reporter(OrganizationMirrorService::ProgressCallback next = {});

signals:
    void changed();

private:
    void begin();
    void end();

    MirrorDownloadState _state;
    qint64 _rowsOfDoneTables = 0;
    int _depth = 0;
};

} // namespace quorvel
