#pragma once

#include "models/unit.h"
#include "services/gameday/entry_audio_recorder.h"
#include "services/gameday/unit_entry_draft.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"

#include <QPointer>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quorvel {

class GameDayScreenState;

// The overlay of one unit entry: the text (plain, or a field once Edit was pressed), the photo
// preview, the recording mark, the media buttons, Cancel and Save. A tap outside does not close
// it: it closes when the entry is stored, or by Cancel, which stores nothing.
class GameDayEntryOverlay : public widgets::DialogOverlay {
    Q_OBJECT

public:
    GameDayEntryOverlay(QWidget *host, UnitEntryDraft &draft, QString unitName);

    UnitEntryDraft &draft() { return _draft; }
    void refresh();

signals:
    void cameraRequested();
    void galleryRequested();
    void audioRequested();

protected:
    bool dismissAllowed() const override { return false; }
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the text field with the entry's text, typed appended after it, the cursor at its end.
    void openField(const QString &typed);

    UnitEntryDraft &_draft;
    QLabel *_message = nullptr;
    QPlainTextEdit *_field = nullptr;
    QLabel *_fieldLabel = nullptr;
    QLabel *_photo = nullptr;
    QWidget *_audio = nullptr;
    QPushButton *_edit = nullptr;
    QToolButton *_camera = nullptr;
    QToolButton *_gallery = nullptr;
    QToolButton *_record = nullptr;
    QWidget *_countdown = nullptr;
    QLabel *_countdownText = nullptr;
    QPushButton *_countdownStop = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_save = nullptr;
};

// The recorder sheet over an entry overlay: elapsed time, state, start, pause, stop, delete,
// Cancel and Save.
class GameDayAudioSheetBody : public QWidget {
    Q_OBJECT

public:
    GameDayAudioSheetBody(EntryAudioRecorder &recorder, widgets::SheetOverlay *sheet,
                          EntryAudioRecorder::OnRecorded onRecorded);
    void refresh();

private:
    void pressStart();

    EntryAudioRecorder &_recorder;
    QPointer<widgets::SheetOverlay> _sheet;
    EntryAudioRecorder::OnRecorded _onRecorded;
    QWidget *_panel = nullptr;
    QLabel *_elapsed = nullptr;
    QLabel *_status = nullptr;
    QToolButton *_start = nullptr;
    QToolButton *_pause = nullptr;
    QToolButton *_stop = nullptr;
    QToolButton *_delete = nullptr;
    QPushButton *_cancel = nullptr;
    widgets::AppSheetPrimaryButton *_save = nullptr;
};

// What a unit tap of the game page opens: the draft entry, its overlay, the picker and the
// recorder, and the recording's background upload.
class GameDayUnitEntries : public QObject {
    Q_OBJECT

public:
    GameDayUnitEntries(GameDayScreenState &state, GameEntryEnvironment &env, QWidget *host,
                       std::function<void()> watchPendingTranscription);
    ~GameDayUnitEntries() override;

    // The screen closes: its overlay and recorder sheet go with it at once, nothing more is
    // stored, and a typed text of an entry not yet stored is kept for the next entry of its unit.
    // The screen calls it before its state goes.
    void closeWithScreen();

    // The tap: a draft when the member may log and is known, else the notice.
    std::optional<GameLog> logUnitEntry(const GameUnit &unit);
    // The tap as a whole: the draft, then its overlay.
    void tapUnit(const GameUnit &unit);
    // Completes when the overlay has closed and its clean-up ran.
    QCoro::Task<void> showDraftOverlay(GameLog draft, GameUnit unit);

    GameDayEntryOverlay *overlay() const { return _overlay; }
    UnitEntryDraft *openDraft() const { return _draft; }
    widgets::SheetOverlay *recorderSheet() const { return _recorderSheet; }
    EntryAudioRecorder *recorder() const { return _recorder; }

private:
    QCoro::Task<void> choosePhoto(bool camera);
    QCoro::Task<void> recordAudio();
    void startAudioUpload(int seconds, QString message, QString logId, bool offline, QString path);
    void showError(const QString &message);

    GameDayScreenState &_state;
    GameEntryEnvironment &_env;
    QPointer<QWidget> _host;
    std::function<void()> _watchPendingTranscription;
    QPointer<GameDayEntryOverlay> _overlay;
    QPointer<UnitEntryDraft> _draft;
    QPointer<widgets::SheetOverlay> _recorderSheet;
    QPointer<EntryAudioRecorder> _recorder;
    bool _closed = false;
    LifetimeGuard _guard;
};

} // namespace quorvel
