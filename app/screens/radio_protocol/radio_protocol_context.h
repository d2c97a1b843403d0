#pragma once

#include "models/game.h"
#include "models/radio_protocol.h"
#include "platform/audio_recorder.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorvel {

class Clock;
class PdfDocumentShare;
class RadioProtocolLocalStore;
class RadioProtocolRecordingService;
class RadioProtocolRepository;

// What the radio log's screens use of the application, handed in by the composition root.
struct RadioProtocolScreenContext {
    RadioProtocolRepository &repository;
    RadioProtocolRecordingService &recording;
    Clock &clock;
    // A store object of the screen's own on the device's radio database.
    std::function<std::unique_ptr<RadioProtocolLocalStore>()> openStore;
    // The auth user whose local sessions are listed.
    std::function<QString()> accountId;
    // The preference "member_id".
    std::function<QString()> storedMemberId;
    // The organisation's games, local first; onFresh gets the backend's later.
    std::function<QCoro::Task<std::vector<Game>>(QString organizationId,
                                                 std::function<void(std::vector<Game>)> onFresh)>
        organizationGames;
    PdfDocumentShare *pdfShare = nullptr;
    // The voice sample's recorder, and whether the microphone may be used.
    std::function<std::unique_ptr<AudioRecorder>()> makeSampleRecorder;
    std::function<bool()> microphonePermission;
    QString temporaryFolder;
    // Opens the navigation drawer over host with the radio log's entry marked.
    std::function<void(QWidget *host, QString organizationId, std::optional<QString> memberId)> openDrawer;
};

// A correction of one entry as the editor answers it.
struct RadioProtocolCorrection {
    QString speaker;
    QString message;
    bool applyToVoice = true;
};

// What the radio name editor shows and saves: the canonical label, the radio names split at
// commas, the phrases split at line breaks, role and person (which decides the entity type).
struct RadioProtocolAliasValues {
    QString canonicalLabel;
    QString aliases;
    QString phrases;
    QString role;
    QString person;

    static RadioProtocolAliasValues of(const std::optional<RadioProtocolAlias> &alias);
};

// The questions the radio log's actions ask and the notices they give; the screens show them as
// dialogs and snack bars, tests answer them.
class RadioProtocolPrompts {
public:
    virtual ~RadioProtocolPrompts() = default;
    // The recording notice: true only when the user confirmed it.
    virtual QCoro::Task<bool> confirmRecording() = 0;
    // 300, 900 or 1800 s, zero for no limit, none when dismissed.
    virtual QCoro::Task<std::optional<int>> chooseTestSeconds() = 0;
    virtual QCoro::Task<std::optional<RadioProtocolCorrection>> correctEntry(RadioProtocolEntry entry) = 0;
    virtual QCoro::Task<std::optional<RadioProtocolAliasValues>> editAlias(std::optional<RadioProtocolAlias> alias) = 0;
    virtual QCoro::Task<bool> confirmDeletion() = 0;
    virtual void error(const QString &text) = 0;
};

} // namespace quorvel
