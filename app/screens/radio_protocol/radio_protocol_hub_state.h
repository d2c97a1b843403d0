#pragma once

#include "models/game.h"
#include "models/radio_protocol.h"
#include "screens/radio_protocol/radio_protocol_context.h"
#include "screens/radio_protocol/radio_protocol_recording_state.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The hub's data: the organisation's active match days and recordings (the device's merged with
// the backend's, pending deletions retried and hidden), the acting member, and the starts of a
// match-day or test recording after the recording notice.
class RadioProtocolHubState : public QObject {
    Q_OBJECT

public:
    RadioProtocolHubState(std::shared_ptr<RadioProtocolScreenContext> context, QString organizationId,
                          std::optional<QString> memberId, bool canManage, RadioProtocolPrompts &prompts,
                          QObject *parent = nullptr);
    ~RadioProtocolHubState() override;

    // The first load starts with the state; overlapping loads are allowed, the newest one wins.
    QCoro::Task<void> load();
    QCoro::Task<void> startGame(Game game);
    QCoro::Task<void> startTest();

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    bool canManage() const { return _canManage; }
    const std::vector<Game> &activeGames() const { return _activeGames; }
    const QList<RadioProtocolSession> &sessions() const { return _sessions; }
    // The device's sessions the backend refused for good, with the refusal (kept for the log, the
    // card shows the catalogue's words).
    const QHash<QString, QString> &setAside() const { return _setAside; }
    bool loading() const { return _loading; }
    // The member id, else the stored one; empty while neither is known.
    QString resolvedMember() const { return _resolvedMember.value_or(QString()); }
    // The recording that runs on this device, when there is one.
    std::optional<RadioProtocolSession> runningSession() const;
    // Who acts on a session's screen: the resolved member, else its recorder.
    std::optional<QString> actorFor(const RadioProtocolSession &session) const;

signals:
    void changed();
    // A recording screen is to open with these arguments.
    void recordingRequested(RadioProtocolRecordingArguments arguments);

private:
    void setActiveGames(const std::vector<Game> &games);

    std::shared_ptr<RadioProtocolScreenContext> _ctx;
    QString _organizationId;
    std::optional<QString> _memberId;
    bool _canManage;
    RadioProtocolPrompts &_prompts;
    std::unique_ptr<RadioProtocolLocalStore> _store;
    std::vector<Game> _activeGames;
    QList<RadioProtocolSession> _sessions;
    QHash<QString, QString> _setAside;
    std::optional<QString> _resolvedMember;
    bool _loading = true;
    int _generation = 0;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
