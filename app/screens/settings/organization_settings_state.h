#pragma once

#include "models/organization.h"
#include "platform/preferences_store.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {

class AccountSession;

// A logo the user picked, already scaled to at most 512 x 512 and encoded again.
struct PickedLogo {
    QByteArray bytes;
    QString fileName; // its extension decides the stored type
    QString path;
};

// A picked image scaled to fit 512 x 512 and encoded again (quality 85) in its own format, JPEG
// for anything but PNG; none when the bytes are no image.
std::optional<PickedLogo> reencodeLogo(const QByteArray &bytes, const QString &fileName, const QString &path);

// What the club data screen works with.
class OrganizationSettingsEnvironment {
public:
    virtual ~OrganizationSettingsEnvironment() = default;
    virtual PreferencesStore &preferences() = 0;
    // Who is signed in, over the same preferences.
    virtual const AccountSession &account() = 0;
    // Whether the member may change the club's data (the rulebook's "updateOrganization").
    virtual QCoro::Task<bool> mayManage(QString memberId) = 0;
    virtual ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) = 0;
    // The club from the device (none when it holds no copy); a refresh from the backend follows
    // and hands its record to onFresh. refreshNow ignores the usual pause between refreshes.
    virtual QCoro::Task<std::optional<Organization>> organization(QString route, std::optional<QString> uuid,
                                                                  bool refreshNow,
                                                                  std::function<void(Organization)> onFresh) = 0;
    // Queued in the outbox when the device is offline.
    virtual QCoro::Task<void> updateOrganization(QString organizationUuid, outbox_org::OrganizationChanges changes) = 0;
    // The stored logo's storage path.
    virtual QCoro::Task<QString> uploadLogo(QByteArray bytes, QString fileName, QString organizationTextId) = 0;
    virtual QCoro::Task<void> deleteLogo(QString reference) = 0;
    virtual QCoro::Task<std::optional<QString>> renderUrl(QString reference) = 0;
    // The bytes behind an image address; none for an answer other than 2xx. Failures of the
    // connection raise.
    virtual QCoro::Task<std::optional<QByteArray>> fetchImage(QString url) = 0;
    // The organisation logo cache that the drawer, the dashboard and the sign-in cards draw from.
    virtual QCoro::Task<void> installLogo(QByteArray bytes, QString organizationKey, QString source) = 0;
    virtual QCoro::Task<void> forgetLogo(QString organizationKey) = 0;
    // None when the user cancelled.
    virtual QCoro::Task<std::optional<PickedLogo>> pickLogo(QWidget *host) = 0;
    // Where the member's logo file for the drawer and the sign-in cards lies.
    virtual QString documentsFolder() const = 0;
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

// "#" and six hexadecimal digits once every "#" is removed from the trimmed text; else none.
std::optional<QColor> parseOrganizationHex(const QString &text);
// "#rrggbb" in lower case.
QString organizationColorToHex(const QColor &colour);
// The colour of an organisation's colour text, or fallback when the text is no colour.
QColor organizationColor(const QString &text, QColor fallback);

// The held organisation when the route names it by UUID or text id; throws StateError otherwise.
const Organization &requireOrganizationForSettingsRoute(const std::optional<Organization> &organization,
                                                        const QString &route);

// What the form holds, trimmed.
struct OrganizationForm {
    QString name;
    QString abbreviation;
    QString responsiblePerson;
    QString email;
    QString stadiumName;
    QColor primary;
    QColor secondary;
    std::optional<QString> logoReference;
};

// The fields of the form that differ from the held organisation. An emptied e-mail or venue is
// sent as the empty text, so that it is cleared; a logo address into the images bucket is sent
// as its storage path.
outbox_org::OrganizationChanges organizationFormChanges(const Organization &held, const OrganizationForm &form);
bool hasOrganizationChanges(const outbox_org::OrganizationChanges &changes);
Organization applyOrganizationChanges(const Organization &held, const outbox_org::OrganizationChanges &changes);

enum class OrganizationNoticeKind { success, error };

// The club data screen's state: the permission check, the held organisation, saving and the logo.
class OrganizationSettingsState : public QObject {
    Q_OBJECT

public:
    enum class View { checking, noPermission, loading, failed, form };

    OrganizationSettingsState(OrganizationSettingsEnvironment &env, QString organizationId,
                              std::optional<QString> memberId, QObject *parent = nullptr);

    QCoro::Task<void> checkPermissions();
    QCoro::Task<void> save(OrganizationForm form);
    QCoro::Task<void> uploadLogo(QWidget *pickerHost);
    // Only after the user confirmed.
    QCoro::Task<void> deleteLogo();
    QCoro::Task<void> reload();
    // Fetches the picture behind a render address of the logo and hands it over with
    // renderedLogoLoaded; a failure reaches only the log.
    QCoro::Task<void> fetchRenderedLogo(QString url);

    View view() const { return _view; }
    bool mayManage() const { return _mayManage; }
    bool logoBusy() const { return _logoBusy; }
    const QString &route() const { return _route; }
    // The member whose rights decide and whose drawer logo copy is kept; none when unknown.
    const std::optional<QString> &member() const { return _member; }
    const std::optional<Organization> &held() const { return _held; }
    const std::optional<QString> &logoReference() const { return _logoReference; }
    const std::optional<QString> &renderUrl() const { return _renderUrl; }
    const QString &loadError() const { return _loadError; }
    // The drawer's copy of the logo: the member's file under the documents folder.
    QString drawerLogoFile() const;

signals:
    void changed();
    // The form takes the held organisation's values (first fill and reload).
    void formFilled();
    void refused();
    void notice(quorvel::OrganizationNoticeKind kind, const QString &text);
    void renderedLogoLoaded(const QString &url, const QImage &image);

private:
    QCoro::Task<void> load(std::optional<QString> uuid);
    QCoro::Task<void> refreshRenderUrl();
    void followFresh(const Organization &fresh);
    void syncDrawerLogoAfterUpload(const QByteArray &bytes, const QString &storagePath);
    void clearDrawerLogo();
    // The club as held after a logo change, with reference (none when removed) as its logo.
    void holdNewLogo(std::optional<QString> reference, const Organization &held,
                     const outbox_org::OrganizationChanges &changes);
    // Inside a catch: the failed logo change logged after logPrefix, the busy mark gone, the user told.
    void logoChangeFailed(const QString &logPrefix, const char *noticeKey);

    OrganizationSettingsEnvironment &_env;
    QString _route;
    std::optional<QString> _memberArgument;
    std::optional<QString> _member;
    View _view = View::checking;
    bool _mayManage = false;
    bool _loadStarted = false;
    bool _logoBusy = false;
    std::optional<Organization> _held;
    std::optional<QString> _logoReference;
    // Logo changes made on this screen: a background read that began before one of them is older
    // than the logo it would bring back.
    int _logoChanges = 0;
    std::optional<QString> _renderUrl;
    QString _loadError;
    ChangeKeyBroadcaster::Subscription _permissionWatch;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
