/*
 * Shows a member's picture in a circle and keeps it current while loads run in the background. The
 * constructor and setMember() start load(), which shows the cached file, awaits a refresh and, if
 * that yields an address, has fetchNetworkPicture() hold the picture in memory. paintEvent() picks
 * the file, then the network picture, then the number or the person icon. Each load and each
 * removal raises _generation, and a coroutine that resumes under an older number drops its result,
 * so late downloads cannot overwrite newer state.
 */
#include "widgets/member_avatar.h"

#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace quorvel::widgets {

namespace {

const QColor kAvatarNavy(0x00, 0x1A, 0x4D);
// The member number's size in the circle, and the largest the circle holds after text scaling.
constexpr double kAvatarNumberPoints = 11;
constexpr double kAvatarNumberMaxPoints = 16;

} // namespace

QPixmap memberAvatarPixmap(const QString &path) {
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap)) {
        return pixmap;
    }
    // A failed load is not cached, so the next call tries the file again.
    if (!pixmap.load(path)) {
        return {};
    }
    QPixmapCache::insert(path, pixmap);
    return pixmap;
}

MemberAvatar::MemberAvatar(Member member, int radius, PreferencesStore &preferences, MemberAvatarSource &source,
                           QWidget *parent, QString cacheFolder)
    : QWidget(parent), _member(std::move(member)), _radius(radius), _cache(preferences, std::move(cacheFolder)),
      _source(source) {
    setObjectName(QStringLiteral("member_avatar_") + _member.id);
    setFixedSize(2 * radius, 2 * radius);
    setAccessibleName(_member.fullName().trimmed());
    _lastPath = _member.avatarPath;
    _lastUpdate = _member.updatedAt;
    fireAndForget(load(), QStringLiteral("MemberAvatar"), QStringLiteral("first load"));
}

void MemberAvatar::setMember(Member member) {
    const Member old = std::exchange(_member, std::move(member));
    setAccessibleName(_member.fullName().trimmed());
    const bool hasPath = _member.avatarPath && !_member.avatarPath->isEmpty();
    if (old.id == _member.id) {
        const bool hadPath = _lastPath && !_lastPath->isEmpty();
        // A missing path counts as a removal only with a stamp newer than the last recorded one,
        // or when none was recorded. An equal or older stamp leaves the picture standing.
        if (hadPath && !hasPath && _member.updatedAt && (!_lastUpdate || *_lastUpdate < *_member.updatedAt)) {
            // The picture was removed: the number shows at once, and the cached file goes.
            _lastPath.reset();
            _lastUpdate = _member.updatedAt;
            // Makes a load still in flight discard its result, which could otherwise bring the
            // removed picture back.
            ++_generation;
            _file.reset();
            showNetworkPicture(std::nullopt);
            update();
            // The display is already reset, so a failure to clear the cache does not matter to
            // what is shown.
            try {
                _cache.clear(_member.id);
            } catch (...) {
            }
            return;
        }
        // _lastPath and _lastUpdate stay untouched here, so a later update with a newer stamp is
        // still recognised as a removal.
        if (!hasPath) {
            return;
        }
        if (old.avatarPath == _member.avatarPath && old.updatedAt == _member.updatedAt) {
            return;
        }
    } else {
        // Another member: the previous person's picture must go before the new load has anything
        // to show.
        _file.reset();
        showNetworkPicture(std::nullopt);
        update();
    }
    _lastPath = _member.avatarPath;
    _lastUpdate = _member.updatedAt;
    fireAndForget(load(), QStringLiteral("MemberAvatar"), QStringLiteral("member changed"));
}

QCoro::Task<void> MemberAvatar::load() {
    const int generation = ++_generation;
    const auto alive = _lifetime.token();
    // A copy, because setMember() may replace _member while this coroutine is suspended.
    const Member member = _member;
    const bool hasPath = member.avatarPath && !member.avatarPath->isEmpty();
    if (hasPath || !member.updatedAt) {
        // The cached file shows at once, before any download.
        const std::optional<QString> cached = _cache.cachedPath(member.id);
        if (cached) {
            _file = cached;
            update();
        }
    }
    auto refreshing = guarded(alive, refreshMemberAvatar(_cache, _source, member));
    const MemberAvatarRefresh refreshed = co_await refreshing;
    // If load 3 is waiting when setMember() starts load 4, load 3 stops here.
    if (generation != _generation) {
        co_return;
    }
    // With a path but no file from the refresh, the file already shown stays. Without a path, the
    // empty result takes the picture away.
    if (refreshed.file || !hasPath) {
        _file = refreshed.file;
    }
    if (refreshed.file) {
        showNetworkPicture(std::nullopt);
    }
    update();
    // An address whose picture is already held is not downloaded again.
    if (refreshed.networkUrl && refreshed.networkUrl != _networkUrl) {
        auto fetching = guarded(alive, fetchNetworkPicture(*refreshed.networkUrl, generation));
        co_await fetching;
    }
}

// Passing nullopt drops the address and the picture together; passing an address leaves the
// picture as it is.
void MemberAvatar::showNetworkPicture(std::optional<QString> url) {
    _networkUrl = std::move(url);
    if (!_networkUrl) {
        _networkPicture = QPixmap();
    }
}

// The picture straight from its address, kept in memory only: the file could not be written.
QCoro::Task<void> MemberAvatar::fetchNetworkPicture(QString url, int generation) {
    const auto alive = _lifetime.token();
    std::optional<QByteArray> bytes;
    try {
        auto downloading = guarded(alive, _source.download(url));
        bytes = co_await downloading;
    } catch (...) {
        co_return; // keeps what it shows
    }
    QPixmap picture;
    if (generation != _generation || !bytes || !picture.loadFromData(*bytes)) {
        co_return;
    }
    // Set only after the bytes decode, so a failed download leaves the address unrecorded and the
    // next load can try it again.
    _networkUrl = url;
    _networkPicture = picture;
    update();
}

std::optional<QString> MemberAvatar::shownFile() const {
    // Checked on every call, since the file may vanish from disk; the display then moves on to the
    // next choice.
    if (_file && QFile::exists(*_file)) {
        return _file;
    }
    return std::nullopt;
}

std::optional<QString> MemberAvatar::shownNetworkUrl() const {
    if (shownFile() || _networkPicture.isNull()) {
        return std::nullopt;
    }
    return _networkUrl;
}

QString MemberAvatar::fallbackText() const {
    // A number longer than the circle holds, or text scaled beyond what it holds, gives way to the
    // person icon.
    const QString number = Member::formatMemberNumber(_member.memberNumber);
    // At text scale 1.4 the number is 15.4 points and stays; at 1.5 it would be 16.5, above 16,
    // and the icon takes over. Five characters are too many at any scale.
    if (number.size() > 4 || kAvatarNumberPoints * KitEnvironment::textScale() > kAvatarNumberMaxPoints) {
        return QString();
    }
    return number;
}

void MemberAvatar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, 2.0 * _radius, 2.0 * _radius);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setPen(Qt::NoPen);
    p.setBrush(kAvatarNavy);
    p.drawEllipse(circle);
    QPixmap picture;
    if (const std::optional<QString> file = shownFile()) {
        picture = memberAvatarPixmap(*file);
    }
    // Also reached when the file exists but cannot be decoded; shownNetworkUrl() is then empty
    // because the file counts as shown, and the number or icon is drawn.
    if (picture.isNull() && shownNetworkUrl()) {
        picture = _networkPicture;
    }
    if (!picture.isNull()) {
        p.setClipPath(clip);
        // Fills the circle and lets the clip cut the excess. With radius 20 and ratio 2, a 400 x
        // 200 picture becomes 160 x 80 pixels, or 80 x 40 logical, centred so that 20 is cut on
        // each side.
        const QPixmap scaled = picture.scaled(circle.size().toSize() * devicePixelRatioF(),
                                              Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QSizeF logical = QSizeF(scaled.size()) / devicePixelRatioF();
        p.drawPixmap(QRectF(circle.center().x() - logical.width() / 2, circle.center().y() - logical.height() / 2,
                            logical.width(), logical.height()),
                     scaled, QRectF(scaled.rect()));
        return;
    }
    const QString text = fallbackText();
    if (text.isEmpty()) {
        // Radius 20 insets the circle's square by 9 on each side, which leaves a 22 x 22 icon.
        widgets::paintIcon(p, QStringLiteral("person_outline"),
                           circle.adjusted(_radius * 0.45, _radius * 0.45, -_radius * 0.45, -_radius * 0.45),
                           Qt::white);
        return;
    }
    QFont font = this->font();
    font.setPointSizeF(kAvatarNumberPoints * KitEnvironment::textScale());
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(circle, Qt::AlignCenter, text);
}

} // namespace quorvel::widgets
