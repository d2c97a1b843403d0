#pragma once

#include "platform/preferences_store.h"
#include "services/organization/device_branding_caches.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/shared_task.h"

#include <supabase/http_client.h>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

class AccountSession;

class SupabaseStadiumMapService;

// Turns a stored logo reference into the address it can be fetched from: a storage path of the
// images bucket (or an address into it) becomes a signed address, else its public one; any other
// reference is answered trimmed. None for a blank reference.
class OrganizationLogoResolver {
public:
    virtual ~OrganizationLogoResolver() = default;
    virtual QCoro::Task<std::optional<QString>> networkUrl(QString reference) = 0;
};

class GatewayOrganizationLogoResolver final : public OrganizationLogoResolver {
public:
    explicit GatewayOrganizationLogoResolver(SupabaseStadiumMapService &maps) : _maps(maps) {}
    QCoro::Task<std::optional<QString>> networkUrl(QString reference) override;

private:
    SupabaseStadiumMapService &_maps;
};

// The logos of the user's own organisations, in memory and on disk, for the saved accounts and
// the welcome screens. A logo is loaded once per organisation and reference: from the disk copy,
// a local file, or the backend's own storage (a plain GET with a time and size limit). Every
// failure leaves what is shown as it was; listeners hear changed() after the memory changed.
class OrganizationBrandingCache : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kDownloadLimit{8};
    static constexpr qsizetype kMaxLogoBytes = 8 * 1024 * 1024;
    // Larger images are scaled down when decoded; no caller shows a logo bigger than this.
    static constexpr int kMaxHeldSide = 1024;

    // What downloads go through; none until the backend part exists.
    struct Network {
        OrganizationLogoResolver *resolver = nullptr;
        std::shared_ptr<supabase::HttpClient> http;
        QUrl backendUrl; // only its storage addresses are fetched
    };

    // folder: where the disk copies lie.
    OrganizationBrandingCache(PreferencesStore &preferences, const AccountSession &account, QString folder,
                              Clock &clock);
    ~OrganizationBrandingCache() override;

    void setNetwork(std::optional<Network> network);

    // Trimmed and lower-cased; empty means no organisation.
    static QString normalizeKey(const QString &key);

    // Loads the key's logo unless this key and reference were already loaded; a caller arriving
    // during a load of the same key joins it. A blank key completes at once.
    QCoro::Task<void> ensureLoaded(QString organizationKey, std::optional<QString> logoReference);
    // Holds bytes that decode as an image and stores them; the same bytes again change nothing.
    // Undecodable bytes and a failed store write throw.
    QCoro::Task<void> updateFromBytes(QByteArray bytes, QString organizationKey, QString source);
    // Forgets the key in memory and on disk.
    QCoro::Task<void> remove(QString organizationKey);
    // The stored organisation's logo at start-up, with the member's stored logo reference.
    QCoro::Task<void> preloadLastUsed();

    // The key's image, or none.
    std::optional<QImage> providerFor(const QString &organizationKey) const;
    // The organisation's logo as the PNG file the sign-in screens show for memberId's account (in
    // the documents folder), loaded first; none when there is no logo or it cannot be written.
    QCoro::Task<std::optional<QString>> saveMemberLogoFile(QString organizationUuid, QString memberId,
                                                           QString storagePath);

signals:
    void changed(QString normalizedKey);

private:
    struct Held {
        QImage image;
        QString revision;
    };
    QCoro::Task<void> load(QString key, QString reference);
    // True when the reference got a definite answer (worth not asking again).
    QCoro::Task<bool> fetch(QString key, QString reference, QString identity);
    void install(const QString &key, const QByteArray &bytes, const QString &revision, bool notify);
    static QString referenceIdentity(const QString &reference);

    PreferencesStore &_preferences;
    const AccountSession &_account;
    OrganizationBrandingStore _store;
    Clock &_clock;
    std::optional<Network> _network;
    QHash<QString, Held> _images;
    QHash<QString, std::shared_ptr<SharedTask<void>>> _inFlight;
    QSet<QString> _loaded; // key + reference pairs that got their answer
    LifetimeGuard _lifetime;
};

} // namespace quorvel
