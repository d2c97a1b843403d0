#pragma once

#include "models/stadium_location.h"
#include "platform/file_picker.h"
#include "screens/stadium/stadium_map_environment.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel::stadium {

// What the stadium positions screen, the position editor and their PDF and QR operations reach of
// the running application. Positions are written through the offline repository (they work
// offline); the instruction PDFs go to the backend directly and need a connection.
class StadiumPositionsEnvironment {
public:
    virtual ~StadiumPositionsEnvironment() = default;

    // The positions of the local copy in their stored order; starts a refresh from the backend.
    virtual QCoro::Task<std::vector<StadiumLocation>> readPositionsLocalFirst(QString organizationId) = 0;
    // Delivers the local copy's positions at once and after every change of it, newest first, until
    // the returned handle is released.
    virtual std::shared_ptr<void> watchPositions(QString organizationId,
                                                 std::function<void(std::vector<StadiumLocation>)> onData) = 0;
    // The backend's positions, past the local copy; raises when the read fails.
    virtual QCoro::Task<QList<StadiumLocation>> fetchPositions(QString organizationId) = 0;
    virtual QCoro::Task<StadiumLocation> createPosition(QString color, std::optional<QString> description, QString name,
                                                        QString organizationId, QString positionTag,
                                                        std::optional<QString> shortName) = 0;
    // The position as stored, its change time now.
    virtual QCoro::Task<StadiumLocation> updatePosition(StadiumLocation position) = 0;
    virtual QCoro::Task<void> deletePosition(StadiumLocation position) = 0;

    // One PDF file, or none when nothing was picked; the picker's name tells the calling place.
    virtual QCoro::Task<std::optional<PickedFile>> pickPdf(QString pickerName) = 0;
    // Stores the PDF and points the position at it; the new storage path.
    virtual QCoro::Task<QString> uploadInstructionPdf(QByteArray bytes, QString fileName, QString positionId,
                                                      QString organizationId) = 0;
    virtual QCoro::Task<QByteArray> downloadInstructionPdf(QString storagePath) = 0;
    virtual QCoro::Task<void> deleteInstructionPdf(QString positionId, QString storagePath) = 0;
    // The in-app preview over from; completes when it was closed.
    virtual QCoro::Task<void> previewPdf(QPointer<QWidget> from, QByteArray bytes, QString title) = 0;

    // The check-in base address, ending with "/".
    virtual QString checkinBase() = 0;
    virtual void copyToClipboard(QString text) = 0;
    // Hands a text and its subject to the platform's way of sharing; raises when it cannot.
    virtual QCoro::Task<void> shareText(QPointer<QWidget> from, QString text, QString subject) = 0;

    // The home map's editor for the map tab, given the positions shown and the position editor;
    // null where the app offers none.
    virtual QWidget *makeHomeMapEditor(QString organizationId, std::vector<StadiumLocation> positions,
                                       PositionEditorOpener openPosition) {
        (void)organizationId;
        (void)positions;
        (void)openPosition;
        return nullptr;
    }
    // The stadium's web dashboard panel for the organisation, or null.
    virtual QWidget *makeDashboardPanel(QString organizationId) = 0;
    // Whether the drawer can be opened, and opening it over host with the stadium entry marked.
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
    // Pushes page over from.
    virtual void push(QWidget *from, QWidget *page) = 0;
};

} // namespace quorvel::stadium
