#pragma once

#include "models/member.h"
#include "platform/preferences_store.h"
#include "services/organization/member_avatar_loader.h"
#include "utils/lifetime_guard.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace quorvel::widgets {

// The picture of a file, decoded once per path until the file is replaced.
QPixmap memberAvatarPixmap(const QString &path);

// A member's circular picture: the cached file, else the picture from its signed address (when it
// could not be cached), else the member number, else a person icon. A newer picture replaces the
// cached one after its download.
class MemberAvatar : public QWidget {
    Q_OBJECT

public:
    // cacheFolder: where the pictures are kept; the application's own folder when empty.
    MemberAvatar(Member member, int radius, PreferencesStore &preferences, MemberAvatarSource &source,
                 QWidget *parent = nullptr, QString cacheFolder = {});

    // A changed member: a removed picture clears the cache at once; another picture or member loads.
    void setMember(Member member);
    const Member &member() const { return _member; }
    // The file shown, when one is.
    std::optional<QString> shownFile() const;
    // The signed address whose picture shows because no file could be kept, when one does.
    std::optional<QString> shownNetworkUrl() const;
    // The text in the circle when no picture shows; empty when the person icon shows (a long
    // number, or text scaled so far that it would not fit).
    QString fallbackText() const;
    // Completes when the most recent load has finished.
    QCoro::Task<void> load();
    QSize sizeHint() const override { return {2 * _radius, 2 * _radius}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Member _member;
    int _radius;
    MemberAvatarCache _cache;
    MemberAvatarSource &_source;
    void showNetworkPicture(std::optional<QString> url);
    QCoro::Task<void> fetchNetworkPicture(QString url, int generation);

    std::optional<QString> _file;
    std::optional<QString> _networkUrl;
    QPixmap _networkPicture;
    std::optional<QString> _lastPath;
    std::optional<Timestamp> _lastUpdate;
    int _generation = 0;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::widgets
