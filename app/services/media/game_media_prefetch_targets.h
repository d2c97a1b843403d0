#pragma once

#include "services/branding/organization_branding_cache.h"
#include "services/media/audio_cache_service.h"
#include "services/media/photo_cache_service.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/repositories/unit_catalogue_icon_cache.h"

namespace quorvel {

// What the media prefetch downloads through: the game protocol's photo and audio caches, the
// organisation logos and the uploaded unit icons (so that the match day shows them offline on a
// device that never drew them). The avatar cache and published club logos are not in this build,
// so those steps leave everything alone and ask for no address.
class GameMediaPrefetchTargets final : public MediaPrefetchTargets {
public:
    GameMediaPrefetchTargets(SupabaseService &gateway, MediaCacheEnvironment environment,
                             OrganizationBrandingCache *logos = nullptr, UnitIconCache *unitIcons = nullptr)
        : _photos(gateway, environment), _audio(gateway, environment), _logos(logos), _unitIcons(unitIcons) {}

    QCoro::Task<void> refreshCachedImage(QString path) override { return _photos.refreshCachedImage(std::move(path)); }
    QCoro::Task<void> refreshCachedAudio(QString path) override { return _audio.refreshCachedAudio(std::move(path)); }
    bool hasCachedImage(QString path) override { return _photos.isCached(path); }
    bool hasCachedAudio(QString path) override { return _audio.isCached(path); }
    QCoro::Task<void> prefetchPublishedLogos() override { co_return; }
    QCoro::Task<void> loadOrganizationLogo(QString organizationKey, QString logoUrl) override {
        if (_logos) {
            auto loading = _logos->ensureLoaded(organizationKey, logoUrl);
            co_await loading;
        }
    }
    std::optional<QString> cachedAvatarSource(QString) override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> signedAvatarUrl(QString) override { co_return std::nullopt; }
    QCoro::Task<void> cacheAvatar(QString, QString, QString) override { co_return; }
    // The cache keeps the icon on disk for the viewer and organisation; a failed download is the
    // cache's to remember, and a built-in icon's name asks for nothing.
    QCoro::Task<void> loadUnitIcon(QString iconUrl, QString viewerId, QString organizationId) override {
        if (_unitIcons) {
            auto loading =
                _unitIcons->loadIconBytes(std::move(iconUrl), std::move(organizationId), std::move(viewerId));
            co_await loading;
        }
    }

private:
    PhotoCacheService _photos;
    AudioCacheService _audio;
    OrganizationBrandingCache *_logos;
    UnitIconCache *_unitIcons;
};

} // namespace quorvel
