#pragma once

#include "services/accounts/signed_in_member.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quorvel {

class PreferencesStore;

// The one owner of who is signed in: the member, their organisation's number or name and its uuid.
// The sign-in, a registration and an account switch set them, the sign-out clears them; the root
// makes it once and hands it to the services and screens that ask. The ids stay in the
// preferences under their old keys, which the stored files and the start decision rely on, and
// every answer reads them there, so a later answer names the account signed in now.
class AccountSession final : public QObject {
    Q_OBJECT

public:
    explicit AccountSession(PreferencesStore &preferences, QObject *parent = nullptr);

    // The ids as stored now, as a value: a job takes it once when it starts and keeps it across its
    // awaits, so its work stays with the account it began under.
    SignedInMember member() const { return SignedInMember(_preferences); }

    struct Ids {
        std::optional<QString> memberId;
        std::optional<QString> organizationId;
        std::optional<QString> organizationUuid;
    };
    // Stores each id given; one left out stays as stored. False when the store took one of them not.
    bool remember(const Ids &ids) { return store(ids, false); }
    // Stores exactly these ids: one left out is cleared. False when the store took one of them not.
    bool replace(const Ids &ids) { return store(ids, true); }
    // Clears the three ids (the sign-out). False when the store could not remove one.
    bool forget();

    PreferencesStore &preferences() const { return _preferences; }

signals:
    // Another member or organisation may be signed in now.
    void changed();

private:
    bool store(const Ids &ids, bool clearMissing);

    PreferencesStore &_preferences;
};

} // namespace quorvel
