#pragma once

#include "platform/preferences_store.h"
#include "utils/clock.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

// The account this device had saved for the member who was signed in.
struct SavedAccountRef {
    QString identifier;
    QString organizationId;
};

// What happens when this device's session ended elsewhere: the saved account and the stored
// identity are removed, the start screen returns and a dialog tells the user. Every step first
// checks that the revocation is still current, so a new sign-in during the waits keeps its data.
class RemoteSessionRevocation {
public:
    struct Dependencies {
        std::function<int()> authGeneration;
        std::function<bool()> hasCurrentSession;
        std::function<PreferencesStore &()> preferences;
        std::function<QCoro::Task<std::optional<SavedAccountRef>>()> getCurrentAccount;
        std::function<QCoro::Task<void>(QString identifier, QString organizationId)> deleteAccount;
        std::function<QCoro::Task<void>()> notificationsSignOut;
        // Replaces every page with the start decision; false without a navigator.
        std::function<bool()> showStartScreen;
        std::function<bool()> navigatorMounted;
        // Shows the sign-out dialog; completes when it is closed.
        std::function<QCoro::Task<void>()> showSignedOutDialog;
        Clock *clock = nullptr;
    };

    static const QStringList &identityKeys();

    explicit RemoteSessionRevocation(Dependencies deps);

    QCoro::Task<void> handleRemoteSessionRevocation(int generation);
    bool remoteRevocationIsCurrent(int generation) const;

private:
    Dependencies _deps;
};

} // namespace quorvel
