/*
 * Stores and removes organisation logos in the images bucket and reads the game-day comment of a
 * game. An upload derives the object path from the organisation id, the clock and the file
 * extension, and returns that path rather than an address. Deletion accepts such a path or a full
 * address, which imagesStoragePath reduces to a path within the bucket first. Storage calls run
 * under the caller's session scope, while the comment is read through the gateway's REST client
 * without one.
 */
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/postgrest_answer.h"

#include "services/core/service_errors.h"
#include "services/supabase/storage_adapters.h"
#include "utils/app_log.h"

#include <QRegularExpression>
#include <QUrl>

namespace quorvel {

namespace {

ObjectStorage::UploadOptions uploadOptions(const QString &contentType) {
    ObjectStorage::UploadOptions options;
    options.contentType = contentType;
    options.cacheControl = QStringLiteral("3600");
    // With upsert, a repeated upload to the same path replaces the object instead of failing.
    options.upsert = true;
    return options;
}

} // namespace

OrganizationLogoOperations::LogoFile OrganizationLogoOperations::logoFile(const QString &fileName) {
    const QString lower = fileName.toLower();
    const int dot = lower.lastIndexOf(QLatin1Char('.'));
    // A name without a dot is looked up whole, so "png" counts as a PNG while "logo" ends as
    // "bin". "Club.Logo.PNG" gives "png", as the last dot decides.
    const QString extension = dot < 0 ? lower : lower.mid(dot + 1);
    static const QList<QPair<QString, QString>> known{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},  {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},   {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")}, {QStringLiteral("heif"), QStringLiteral("image/heif")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")}};
    for (const auto &[ext, type] : known) {
        if (ext == extension) {
            return {ext, type};
        }
    }
    return {QStringLiteral("bin"), QStringLiteral("application/octet-stream")};
}

std::optional<QString> OrganizationLogoOperations::imagesStoragePath(const QString &reference) {
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (trimmed.startsWith(QLatin1String("stadium_maps/")) || trimmed.startsWith(QLatin1String("org_icons/"))) {
        return trimmed;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    // The path is decoded before it is split, so an escaped slash separates segments too. Query
    // and fragment are no part of url.path(). For the path "/x/images/org_icons/a/a_5.png" the
    // segment "images" has index 1 and the result is "org_icons/a/a_5.png".
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype images = segments.indexOf(QStringLiteral("images"));
    // An address that ends at "images" names no object; the first such segment counts if there are
    // several.
    if (images < 0 || images + 1 >= segments.size()) {
        return std::nullopt;
    }
    return segments.mid(images + 1).join(QLatin1Char('/'));
}

OrganizationLogoOperations::OrganizationLogoOperations(SupabaseService &gateway, ObjectStorage &storage, Clock *clock)
    : _gateway(gateway), _storage(&storage), _clock(clock ? *clock : Clock::system()) {}

// Members are initialised in declaration order, so _ownedStorage must stay declared before
// _storage, which takes its pointer from it.
OrganizationLogoOperations::OrganizationLogoOperations(SupabaseService &gateway, Clock *clock)
    : _gateway(gateway), _ownedStorage(std::make_unique<SupabaseObjectStorage>(gateway)), _storage(_ownedStorage.get()),
      _clock(clock ? *clock : Clock::system()) {}

QCoro::Task<QString> OrganizationLogoOperations::uploadOrganizationLogo(QByteArray bytes, QString fileName,
                                                                        QString organizationId, SessionScopePtr scope) {
    // The organisation id becomes two path segments; it must not carry separators or dots.
    static const QRegularExpression safeId(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!safeId.match(organizationId).hasMatch()) {
        throw ArgumentError(QStringLiteral("Invalid organization id for a logo path: ") + organizationId);
    }
    const LogoFile file = logoFile(fileName);
    // The time in the name gives a new logo a new path: id "fc1", 1000 ms and "a.PNG" give
    // "org_icons/fc1/fc1_1000.png". An earlier logo is not removed here.
    const QString path = QStringLiteral("org_icons/") + organizationId + QLatin1Char('/') + organizationId +
                         QLatin1Char('_') + QString::number(_clock.now().millisSinceEpoch()) + QLatin1Char('.') +
                         file.extension;
    appLog(
        QStringLiteral("[SupabaseService] uploadOrganizationLogo start org=%1 ext=%2 bytes=%3 path=%4 contentType=%5")
            .arg(organizationId, file.extension)
            .arg(bytes.size())
            .arg(path, file.contentType));
    std::exception_ptr failure;
    try {
        const auto files = _storage->under(scope);
        auto uploading = files->upload(imagesBucket, path, QByteArray(bytes), uploadOptions(file.contentType));
        co_await uploading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        appLog(QStringLiteral("[SupabaseService] uploadOrganizationLogo failed org=%1 error=%2")
                   .arg(organizationId, errorText(failure)));
        std::rethrow_exception(failure);
    }
    appLog(QStringLiteral("[SupabaseService] uploadOrganizationLogo success org=%1 storagePath=%2")
               .arg(organizationId, path));
    co_return path;
}

QCoro::Task<void> OrganizationLogoOperations::deleteOrganizationLogo(QString reference, SessionScopePtr scope) {
    const std::optional<QString> path = imagesStoragePath(reference);
    // The check for ".." runs on the decoded path, so a percent-escaped ".." in an address is
    // refused too.
    if (!path || path->split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        throw AppException(QStringLiteral("Invalid logo URL/storage path format"));
    }
    const auto files = _storage->under(scope);
    auto removing = files->remove(imagesBucket, QStringList{*path});
    co_await removing;
}

QCoro::Task<std::optional<QString>> OrganizationLogoOperations::getGameGamedayComment(QString gameId) {
    auto query = liveRow(_gateway.rest(), QStringLiteral("games"), QStringLiteral("gameday_comment"),
                         QStringLiteral("id"), gameId);
    auto running = query.execute();
    const supabase::PostgrestResponse response = co_await running;
    const Json &data = response.data;
    // A missing game, a null column and a comment of blanks alike give no comment.
    if (!data.is_object() || !data.contains("gameday_comment") || !data["gameday_comment"].is_string()) {
        co_return std::nullopt;
    }
    const QString comment = QString::fromStdString(data["gameday_comment"].get<std::string>()).trimmed();
    if (comment.isEmpty()) {
        co_return std::nullopt;
    }
    co_return comment;
}

} // namespace quorvel
