#pragma once

#include "services/gameday/game_entry_environment.h"
#include "services/protocol/game_log_draft_commit.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <optional>

namespace quorvel {

// One situation report of a unit while its overlay is open: the draft made at the tap, the text,
// one photo and one recording, the commit countdown and the single commit. Whatever triggers the
// commit (the countdown, Save, Save again after a failure), the entry is stored once and the
// photo queued once.
class UnitEntryDraft : public QObject {
    Q_OBJECT

public:
    enum class Failure { entry, upload };

    // The audio hand-over once the entry is stored: duration, the committed message, the entry id,
    // whether the device was offline at the commit, and the file.
    using AudioReady = std::function<void(int seconds, QString message, QString logId, bool offline, QString path)>;

    struct Hooks {
        std::function<bool()> isOnline;
        std::function<void()> reloadProtocol;
        AudioReady audioReady;
    };

    // The draft of a tap at tapUtc: "LOG HH:mm" in local time, a new id, the tap as its times.
    static GameLog buildDraft(const Game &game, const QString &unitId, const QString &memberId, Timestamp tapUtc,
                              std::optional<qint64> gameTimeSeconds);
    static int clampedPopupSeconds(int seconds) { return std::clamp(seconds, 1, 10); }

    UnitEntryDraft(GameEntryEnvironment &env, GameLog draft, Game game, int popupSeconds, Hooks hooks,
                   QObject *parent = nullptr);
    ~UnitEntryDraft() override;

    const GameLog &draft() const { return _draft; }
    QString text() const { return _text; }
    void setText(QString text) { _text = std::move(text); }
    // Text typed straight into the overlay, without Edit: the field shows, and the countdown
    // starts again from its full length, so it stores what was typed once the typing pauses.
    void typeText(QString text);
    bool editing() const { return _editing; }
    // The text field is shown: after Edit, or once the member typed.
    bool showsField() const { return _editing || _typed; }
    // Something of the member's: a typed text beyond the log line, a photo or a recording. Only
    // such an entry is stored by the countdown; a bare tap waits for Save or Cancel.
    bool hasOwnContent() const;
    bool saving() const { return _saving; }
    bool closing() const { return _closing; }
    bool committed() const { return _committed; }
    bool countdownRunning() const { return _timer != 0; }
    // Whole seconds until the countdown commits; 0 while none runs.
    int secondsLeft() const { return _timer != 0 ? _secondsLeft : 0; }
    const std::optional<PickedFile> &photo() const { return _photo; }
    const QByteArray &photoBytes() const { return _photoBytes; }
    const QString &audioPath() const { return _audioPath; }
    int audioSeconds() const { return _audioSeconds; }
    const QString &photoUploadId() const { return _photoUploadId; }

    // Starts the countdown from its full length once the entry holds something of the member's;
    // its expiry finishes the entry. It counts in whole seconds (changed() each second) so that
    // the overlay can show what is coming.
    void scheduleTimer();
    void cancelTimer();
    // The member stopped the countdown: from now on only Save commits, as after Edit.
    void stopCountdown();
    // From now on only Save commits.
    void startEditing();
    // The member gave the entry up: nothing is stored and the overlay closes. Refused (false)
    // once a commit is under way or done, since the entry then exists.
    bool discard();
    // A picker or the recorder closed: the countdown starts again unless editing or saving.
    void resumeCountdown();
    // Replaces the photo (at most one is held).
    void setPhoto(PickedFile file, QByteArray bytes);
    // A saved recording; a different file held before is deleted.
    void setRecording(QString path, int seconds);
    // The overlay has gone: a recording of an entry never stored is deleted.
    void discardUncommitted();

    // The stored entry; the guard runs the repository call once.
    QCoro::Task<GameLog> saveDraft();
    // Commit, attach, hand over the audio and ask to close; a failure keeps the overlay open.
    QCoro::Task<void> finish();

signals:
    void changed();
    void closeRequested();
    // failure: what failed; detail: the error's text (for the upload failure).
    void failed(UnitEntryDraft::Failure failure, QString detail);

private:
    void armCountdownTick();

    GameEntryEnvironment &_env;
    GameLog _draft;
    Game _game;
    int _popupSeconds;
    Hooks _hooks;
    QString _text;
    QString _photoUploadId;
    std::optional<PickedFile> _photo;
    QByteArray _photoBytes;
    QString _audioPath;
    int _audioSeconds = 0;
    bool _editing = false;
    bool _typed = false;
    bool _saving = false;
    bool _closing = false;
    bool _committed = false;
    bool _countdownStopped = false;
    int _secondsLeft = 0;
    Clock::TimerId _timer = 0;
    GameLogDraftCommit<GameLog> _commit;
    GameLogDraftCommit<Json> _photoAttachment;
    LifetimeGuard _guard;
};

} // namespace quorvel
