#pragma once

#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class RealtimeChannel;
}

namespace quorvel {

// The deletion of a session: the backend first; a refusal (401, 403) keeps the device's copy and
// the screen; any other backend failure removes the device's copy, leaves the deletion pending for
// the hub to retry and counts as done.
struct RadioSessionDeletionSteps {
    std::function<QCoro::Task<void>()> stageLocally;
    std::function<QCoro::Task<void>()> deleteRemotely;
    std::function<QCoro::Task<void>()> clearPending;
};
struct RadioSessionDeletionResult {
    bool done = false;
    QString error; // shown when not done
};
QCoro::Task<RadioSessionDeletionResult> deleteRadioSession(RadioSessionDeletionSteps steps);

// One recorded radio log: its session and entries as the backend has them (followed live), and
// the corrections, the re-analysis, the PDF and the deletion.
class RadioProtocolSessionState : public QObject {
    Q_OBJECT

public:
    RadioProtocolSessionState(std::shared_ptr<RadioProtocolScreenContext> context, RadioProtocolSession session,
                              std::optional<QString> memberId, RadioProtocolPrompts &prompts,
                              QObject *parent = nullptr);
    ~RadioProtocolSessionState() override;

    QCoro::Task<void> load();
    // Asks for the correction of an entry and saves it; a refusal keeps the old text and says so.
    QCoro::Task<void> correct(RadioProtocolEntry entry);
    QCoro::Task<void> restartAnalysis();
    // Shares the PDF over the window that asked for it.
    QCoro::Task<void> exportPdf(QPointer<QWidget> over);
    // Asks, then deletes; emits deleted when the log is gone (or its deletion is pending).
    QCoro::Task<void> deleteLog();

    // The session as the screen was opened with it, and as the backend has it now.
    const RadioProtocolSession &openedSession() const { return _session; }
    const RadioProtocolSession &currentSession() const { return _current; }
    const QList<RadioProtocolEntry> &entries() const { return _entries; }
    bool loading() const { return _loading; }
    bool pdfEnabled() const { return _current.analysisStatus == QLatin1String("ready"); }

signals:
    void changed();
    void deleted();

private:
    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    RadioProtocolSession _session;
    RadioProtocolSession _current;
    std::optional<QString> _memberId;
    RadioProtocolPrompts &_prompts;
    std::unique_ptr<RadioProtocolLocalStore> _store;
    QList<RadioProtocolEntry> _entries;
    bool _loading = true;
    supabase::RealtimeChannel *_channel = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
