#pragma once

#include "platform/preferences_store.h"
#include "utils/clock.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class AccountSession;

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
    // What the revocation asks of the signed-in world it runs in.
    class Environment {
    public:
        virtual ~Environment() = default;

        // Whether the revocation is still current: the sign-in generation and a session held now.
        virtual int authGeneration() const = 0;
        virtual bool hasCurrentSession() const = 0;

        virtual PreferencesStore &preferences() = 0;
        virtual AccountSession &session() = 0;
        virtual Clock &clock() = 0;

        // The saved account of the member who was signed in, and its removal.
        virtual QCoro::Task<std::optional<SavedAccountRef>> currentAccount() = 0;
        virtual QCoro::Task<void> deleteAccount(QString identifier, QString organizationId) = 0;
        // Nothing to sign out of where the build has no notification subsystem.
        virtual QCoro::Task<void> notificationsSignOut() { co_return; }

        // Replaces every page with the start decision; false without a navigator.
        virtual bool showStartScreen() = 0;
        virtual bool navigatorMounted() const { return true; }
        // Shows the sign-out dialog; completes when it is closed.
        virtual QCoro::Task<void> showSignedOutDialog() = 0;
    };

    static const QStringList &identityKeys();

    explicit RemoteSessionRevocation(Environment &environment);

    QCoro::Task<void> handleRemoteSessionRevocation(int generation);
    bool remoteRevocationIsCurrent(int generation) const;

private:
    Environment &_env;
};

} // namespace quorvel
