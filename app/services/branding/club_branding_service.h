#pragma once

#include "models/club_branding.h"
#include "platform/preferences_store.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/shared_task.h"

#include <supabase/http_client.h>

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The club directory shipped with the application and the one way club names are compared.
class GermanClubDirectoryService {
public:
    // Trimmed, lower case, "ä"/"ö"/"ü" to their base letter, "ß" to "ss", then only a-z and 0-9.
    static QString normalizedName(const QString &name);
    // The entries of a directory text: objects with a name and an abbreviation, in file order.
    // Throws JsonTypeError when the text is no JSON array.
    static QList<ClubSuggestion> parse(const QByteArray &text);
    // The directory's entries with the custom ones: the directory's first entry of a name keeps
    // its written name and colour, a custom abbreviation replaces its abbreviation; names not in
    // the directory are added. Sorted by lower-case name.
    static QList<ClubSuggestion> mergeWithCustom(const QList<ClubSuggestion> &directory,
                                                 const QList<ClubSuggestion> &custom);
};

// Where the published brands come from: the backend's table and public bucket.
class ClubBrandPublicationSource {
public:
    virtual ~ClubBrandPublicationSource() = default;
    // The rows of "club_brand_publications", display name descending, empty ones last.
    virtual QCoro::Task<Json> selectPublications() = 0;
    // The public address of a logo path in the bucket "club-brand-assets".
    virtual QUrl publicUrl(const QString &logoPath) const = 0;
};

class SupabaseService;

// The publications over the backend client: the table read and the bucket's public addresses.
class GatewayClubBrandPublicationSource final : public ClubBrandPublicationSource {
public:
    explicit GatewayClubBrandPublicationSource(SupabaseService &gateway) : _gateway(gateway) {}
    QCoro::Task<Json> selectPublications() override;
    QUrl publicUrl(const QString &logoPath) const override;

private:
    SupabaseService &_gateway;
};

// Clubs named in games, shown with their published logo and their directory colour: on club
// badges, on the protocol PDF and, offline, from device copies of the logos.
class ClubBrandingService : public QObject {
    Q_OBJECT

public:
    static inline const QString bucket = QStringLiteral("club-brand-assets");
    static inline const QString preferenceKey = QStringLiteral("club_brand_publications_v1");
    static constexpr std::chrono::seconds kDownloadLimit{8};
    static constexpr qsizetype kMaxLogoBytes = 8 * 1024 * 1024;

    struct Dependencies {
        PreferencesStore *preferences = nullptr;
        Clock *clock = nullptr;
        // The folder of the device copies (application support + "/offline_assets/club_logos").
        QString logoFolder;
        // The directory asset's text; throws when it cannot be read.
        std::function<QByteArray()> directoryAsset;
    };

    explicit ClubBrandingService(Dependencies deps, QObject *parent = nullptr);
    ~ClubBrandingService() override;

    // The root's service, or null before it is built (tests and screens without one).
    static ClubBrandingService *instance();
    static void setInstance(ClubBrandingService *service);

    // None until the backend part exists; downloads go through http.
    void setSource(ClubBrandPublicationSource *source, std::shared_ptr<supabase::HttpClient> http);

    // Once per process: directory colours, the cached publications, then the backend.
    QCoro::Task<void> initialize();
    // Loads the publications from the backend; failures reach the caller.
    QCoro::Task<void> refresh();

    const QList<ClubBrandPublication> &publications() const { return _publications; }
    std::optional<ClubBrandPublication> resolve(const QString &clubName) const;
    std::optional<QUrl> logoUrlFor(const QString &clubName) const;
    std::optional<QString> primaryColorHexFor(const QString &clubName) const;
    // The device copy of the club's published logo, downloaded when missing; none without one.
    QCoro::Task<std::optional<QString>> localLogoFileFor(QString clubName);
    // Every held publication's device copy, one after another.
    QCoro::Task<void> prefetchPublishedLogos();
    // The decoded device copy when it is in memory; otherwise starts getting it and says changed()
    // once it is there.
    std::optional<QImage> logoImageFor(const QString &clubName);

    static bool isValid(const ClubBrandPublication &publication);
    // folder + "/" + sanitised key + "_" + sanitised revision + ".img".
    static QString deviceFilePath(const QString &folder, const ClubBrandPublication &publication);

signals:
    void changed();

private:
    QCoro::Task<void> runInitialize();
    QCoro::Task<void> loadImage(QString clubKey, QString clubName);
    void replace(const QList<ClubBrandPublication> &publications);
    QCoro::Task<std::optional<QByteArray>> download(QString logoPath);

    Dependencies _deps;
    ClubBrandPublicationSource *_source = nullptr;
    std::shared_ptr<supabase::HttpClient> _http;
    QList<ClubBrandPublication> _publications;
    QHash<QString, ClubBrandPublication> _index;
    QHash<QString, QString> _colours;
    std::optional<SharedTask<void>> _initialization;
    QHash<QString, QImage> _images; // by club key and revision
    QSet<QString> _imageLoads;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
