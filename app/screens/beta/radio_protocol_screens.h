#pragma once

#include "models/game.h"
#include "models/radio_protocol.h"
#include "platform/audio_recorder.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace supabase {
class RealtimeChannel;
}

namespace quorvel {

class PdfDocumentShare;
class RadioProtocolLocalStore;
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

// The entry screen of the AI radio log: the running recording, the active match days, a test
// recording for the radio managers, and the organisation's recordings.
class RadioProtocolScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                        std::optional<QString> memberId, bool canManage, QWidget *parent = nullptr);
    ~RadioProtocolScreen() override;

    QCoro::Task<void> load();
    const std::vector<Game> &activeGames() const { return _activeGames; }
    const QList<RadioProtocolSession> &sessions() const { return _sessions; }
    const QHash<QString, QString> &setAside() const { return _setAside; }
    bool loading() const { return _loading; }
    // Test hooks: the recording and session screens the hub opened last.
    QWidget *lastOpened() const { return _lastOpened; }

signals:
    void closeRequested();
    void changed();

private:
    void rebuild();
    QCoro::Task<void> startGame(Game game);
    QCoro::Task<void> startTest();
    QCoro::Task<bool> confirmLegal();
    void openRecording(std::optional<QString> title, std::optional<QString> gameId,
                       std::optional<std::chrono::milliseconds> autoStop, bool attach);
    void openSession(const RadioProtocolSession &session);
    QString resolvedMember() const { return _resolvedMember.value_or(QString()); }

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    QString _organizationId;
    std::optional<QString> _memberId;
    bool _canManage;
    std::unique_ptr<RadioProtocolLocalStore> _store;
    std::vector<Game> _activeGames;
    QList<RadioProtocolSession> _sessions;
    // The device's sessions the backend refused for good, with the refusal (kept for the log,
    // the card shows the catalogue's words).
    QHash<QString, QString> _setAside;
    std::optional<QString> _resolvedMember;
    bool _loading = true;
    int _generation = 0;
    QVBoxLayout *_list = nullptr;
    QToolButton *_namesButton = nullptr;
    QPointer<QWidget> _lastOpened;
    LifetimeGuard _lifetime;
};

// Starts a recording or attaches to the running one and shows it live: elapsed time, level,
// the pipeline's state, the controls and the transcribed messages.
class RadioProtocolRecordingScreen : public QWidget {
    Q_OBJECT

public:
    struct Arguments {
        std::optional<QString> organizationId;
        std::optional<QString> memberId;
        std::optional<QString> title;
        std::optional<QString> gameId;
        std::optional<std::chrono::milliseconds> autoStopAfter;
        bool attachOnly = false;
    };
    static constexpr std::chrono::milliseconds kPoll{3000};

    RadioProtocolRecordingScreen(std::shared_ptr<RadioProtocolScreenContext> context, Arguments arguments,
                                 QWidget *parent = nullptr);
    ~RadioProtocolRecordingScreen() override;

    QCoro::Task<void> loadEntries();
    const QList<RadioProtocolEntry> &entries() const { return _entries; }
    const RadioProtocolRecordingState &recorderState() const { return _state; }
    int entryPasses() const { return _passes; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onState(const RadioProtocolRecordingState &state);
    QCoro::Task<void> start();
    QCoro::Task<void> retryFinalization();
    QCoro::Task<void> stopRecording();
    void ensureLiveUpdates();
    void rebuild();
    void fillControls();
    void fillEntries();
    void schedulePoll();

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    Arguments _args;
    RadioProtocolRecordingState _state;
    QList<RadioProtocolEntry> _entries;
    RadioProtocolProcessingProgress _progress;
    std::optional<RadioProtocolSession> _backendSession;
    supabase::RealtimeChannel *_channel = nullptr;
    Clock::TimerId _pollTimer = 0;
    bool _starting = false;
    bool _entriesLoading = false;
    bool _reloadRequested = false;
    bool _retrying = false;
    bool _startScheduled = false;
    int _passes = 0;
    QVBoxLayout *_body = nullptr;
    QWidget *_frame = nullptr;
    QWidget *_statusHost = nullptr;
    QWidget *_controlsHost = nullptr;
    QWidget *_entriesHost = nullptr;
    QString _controlsKey;
    QString _entriesKey;
    bool _entriesShown = false;
    LifetimeGuard _lifetime;
};

// One recorded radio log: its analysis state and entries; corrections, re-analysis, the PDF and
// the deletion.
class RadioProtocolSessionScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolSessionScreen(std::shared_ptr<RadioProtocolScreenContext> context, RadioProtocolSession session,
                               std::optional<QString> memberId, QWidget *parent = nullptr);
    ~RadioProtocolSessionScreen() override;

    QCoro::Task<void> load();
    QCoro::Task<void> deleteLog();
    const RadioProtocolSession &currentSession() const { return _current; }
    const QList<RadioProtocolEntry> &entries() const { return _entries; }
    bool pdfEnabled() const { return _current.analysisStatus == QLatin1String("ready"); }

signals:
    void closeRequested();
    // The log was deleted; the hub reloads.
    void deleted();

private:
    void rebuild();
    QCoro::Task<void> edit(RadioProtocolEntry entry);
    QCoro::Task<void> restartAnalysis();
    QCoro::Task<void> exportPdf();

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    RadioProtocolSession _session;
    RadioProtocolSession _current;
    std::optional<QString> _memberId;
    std::unique_ptr<RadioProtocolLocalStore> _store;
    QList<RadioProtocolEntry> _entries;
    bool _loading = true;
    supabase::RealtimeChannel *_channel = nullptr;
    QToolButton *_pdfButton = nullptr;
    QVBoxLayout *_body = nullptr;
    LifetimeGuard _lifetime;
};

// The organisation's radio names: hints that map call signs and phrases to people and roles.
class RadioProtocolAliasesScreen : public QWidget {
    Q_OBJECT

public:
    RadioProtocolAliasesScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                               QString memberId, QWidget *parent = nullptr);
    ~RadioProtocolAliasesScreen() override;

    QCoro::Task<void> load();
    const QList<RadioProtocolAlias> &aliases() const { return _aliases; }

    // What the editor saves: the canonical label, the radio names split at commas, the phrases
    // split at line breaks, role, person and the entity type by the person text.
    struct EditorValues {
        QString canonicalLabel;
        QString aliases;
        QString phrases;
        QString role;
        QString person;
    };
    static EditorValues editorValuesOf(const std::optional<RadioProtocolAlias> &alias);
    QCoro::Task<void> save(std::optional<RadioProtocolAlias> alias, EditorValues values);

signals:
    void closeRequested();

private:
    void rebuild();
    QCoro::Task<void> edit(std::optional<RadioProtocolAlias> alias);
    QCoro::Task<void> remove(QString aliasId);

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    QString _organizationId;
    QString _memberId;
    QList<RadioProtocolAlias> _aliases;
    bool _loading = true;
    QVBoxLayout *_body = nullptr;
    LifetimeGuard _lifetime;
};

// Enrols voice profiles: a 2:30 sample of a radio name's voice, handed to the backend, which
// keeps only the derived voice vector.
class RadioProtocolVoiceProfilesScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTarget{150};
    static constexpr std::chrono::seconds kMinimum{120};

    RadioProtocolVoiceProfilesScreen(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                                     QString memberId, QWidget *parent = nullptr);
    ~RadioProtocolVoiceProfilesScreen() override;

    QCoro::Task<void> load();
    QCoro::Task<void> startRecording();
    QCoro::Task<void> finish();
    const QList<RadioProtocolVoiceProfile> &profiles() const { return _profiles; }
    const QList<RadioProtocolAlias> &aliases() const { return _aliases; }
    std::optional<QString> errorText() const { return _error; }
    bool recording() const { return _recording; }
    bool processing() const { return _processing; }
    std::optional<QString> samplePath() const { return _filePath; }

signals:
    void closeRequested();

private:
    void tick();
    void rebuild();
    void stopTick();
    QCoro::Task<void> deleteProfile(QString profileId);

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    QString _organizationId;
    QString _memberId;
    std::unique_ptr<AudioRecorder> _recorder;
    QList<RadioProtocolAlias> _aliases;
    QList<RadioProtocolVoiceProfile> _profiles;
    std::optional<QString> _selectedAliasId;
    Clock::TimerId _tickTimer = 0;
    std::shared_ptr<std::function<void()>> _tickSchedule;
    std::optional<Timestamp> _recordingStart;
    std::chrono::microseconds _elapsed{0};
    std::optional<QString> _filePath;
    bool _recording = false;
    bool _finishing = false;
    bool _processing = false;
    std::optional<QString> _error;
    QVBoxLayout *_body = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
