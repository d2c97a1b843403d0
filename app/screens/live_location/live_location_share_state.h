#pragma once

#include "models/game.h"
#include "screens/auth/sign_in_context.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/repositories/stadium_map_georef.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {

// What the own share asks of the widget it works for.
class LiveLocationSharePrompts {
public:
    virtual ~LiveLocationSharePrompts() = default;
    // True only when confirmed.
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
    virtual void error(const QString &message) = 0;
};

// The game a share is started for, and by whom.
struct LiveLocationShareRequest {
    Game game;
    QString memberId;
    QString memberName;
    std::optional<AffineGeoref> georef; // none: the map is not calibrated
};

struct LiveLocationExitDialogCopy {
    QString title;
    QString message;
    QString confirmLabel;
};

// The member's own share of a position as the share card, the strip above the screens and the
// sign-out guard show and change it. What is shown is what the sharing service does, not what was
// asked.
class LiveLocationShareState : public QObject {
    Q_OBJECT

public:
    using OpenShare = std::function<QCoro::Task<void>(LiveShareSession session)>;

    LiveLocationShareState(LiveLocationSharingService &sharing, LiveLocationSharePrompts &prompts,
                           QObject *parent = nullptr);
    ~LiveLocationShareState() override;

    bool sharesGame(const QString &gameId) const { return _sharing.isSharingGame(gameId); }
    // The card's switch: on while this game is shared, and why nothing reaches the map.
    QString switchLabel(const QString &gameId) const;
    // The strip's text; empty while nothing is shared.
    QString bannerText() const;

    // Starts the share after the device's permission, or stops it.
    QCoro::Task<void> setSharing(bool on, LiveLocationShareRequest request, GeoLocationService &geo);
    // After asking, opens the shared game through open; a failed open leaves the share as it is.
    QCoro::Task<void> manageShare(OpenShare open);
    // True when the caller may go on: nothing was shared, or the user confirmed and it stopped. A
    // share stored for this account is ended in both cases, so it never outlives the account.
    QCoro::Task<bool> confirmAndStop(LiveLocationExitGuard::Action action);

    static LiveLocationExitDialogCopy exitCopy(LiveLocationExitGuard::Action action);

signals:
    void changed();

private:
    LiveLocationSharingService &_sharing;
    LiveLocationSharePrompts &_prompts;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
