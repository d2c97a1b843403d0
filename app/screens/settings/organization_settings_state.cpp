/*
 * Holds the loaded club for the settings screen and runs the permission check, loading, saving and
 * logo changes as coroutines. A check that grants access starts the one load, which sets the view
 * and emits the signals the screen draws from. The logo reference is tracked apart from the held
 * club, because upload, deletion and background refreshes change it outside the form. Answers can
 * arrive late, so the code compares the reference or a change counter before taking them over.
 * CancelledException is passed on wherever failures would otherwise be reported, so a cancelled
 * task shows no error.
 */
#include "screens/settings/organization_settings_state.h"

#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/core/service_errors.h"
#include "services/home/drawer_state.h"
#include "services/supabase/organization_logo_operations.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace quorvel {

namespace {

constexpr int kClubLogoSide = 512;
constexpr int kClubLogoQuality = 85;

} // namespace

// Decodes a picked picture, shrinks it if needed and encodes it again, so the stored file is
// always a PNG or a JPG of limited size. Bytes that are no readable image, or that cannot be
// encoded, give nullopt.
std::optional<PickedLogo> reencodeLogo(const QByteArray &bytes, const QString &fileName, const QString &path) {
    QImage image;
    if (!image.loadFromData(bytes)) {
        return std::nullopt;
    }
    // Only larger pictures are scaled, never small ones enlarged. With the ratio kept, 2000 x 1000
    // becomes 512 x 256, while 300 x 200 stays as it is.
    if (image.width() > kClubLogoSide || image.height() > kClubLogoSide) {
        image = image.scaled(kClubLogoSide, kClubLogoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The format follows the file name, not the content: "crest.PNG" stays PNG, and every other
    // extension becomes JPG.
    const bool png = QFileInfo(fileName).suffix().toLower() == QLatin1String("png");
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    // For JPG the quality decides how much detail is lost; PNG is lossless, so there it only
    // affects compression.
    if (!image.save(&buffer, png ? "PNG" : "JPG", kClubLogoQuality) || encoded.isEmpty()) {
        return std::nullopt;
    }
    PickedLogo logo;
    logo.bytes = encoded;
    // The extension must match the new encoding. completeBaseName() drops only the last suffix, so
    // "crest.v2.webp" becomes "crest.v2.jpg".
    logo.fileName = png ? QFileInfo(fileName).completeBaseName() + QStringLiteral(".png")
                        : QFileInfo(fileName).completeBaseName() + QStringLiteral(".jpg");
    logo.path = path;
    return logo;
}

namespace {

const QString kOrgSettingsStateTag = QStringLiteral("OrgSettings");

void orgLog(const QString &line) {
    appLog(QStringLiteral("[OrgSettings] ") + line);
}

// Member ids name a file; only ids of this form do.
bool orgSafeFileId(const QString &id) {
    // Dots and slashes are not in the set, so an id such as "../a" does not match and
    // drawerLogoFile() names no file for it. An empty id does not match either.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

// Brings a logo reference into the form in which it is stored: the storage path where one can be
// derived, otherwise the reference unchanged.
QString orgWantedLogoReference(const std::optional<QString> &reference) {
    if (!reference) {
        return {};
    }
    return OrganizationLogoOperations::imagesStoragePath(*reference).value_or(*reference);
}

} // namespace

// Accepts six hex digits with or without "#", in either case, and ignores surrounding blanks.
// "#1E88E5" and "1e88e5" give the same opaque colour; short forms such as "#fff" give nullopt.
std::optional<QColor> parseOrganizationHex(const QString &text) {
    QString rest = text.trimmed();
    // Removes every "#", not just a leading one; organizationColor() is stricter and checks for
    // exactly one itself.
    rest.remove(QLatin1Char('#'));
    static const QRegularExpression six(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!six.match(rest).hasMatch()) {
        return std::nullopt;
    }
    return QColor::fromRgb(QRgb(0xFF000000u | rest.toUInt(nullptr, 16)));
}

// Writes lower-case "#rrggbb" and drops the alpha channel. organizationFormChanges() compares this
// text with the stored one, so its form must stay stable.
QString organizationColorToHex(const QColor &colour) {
    const auto channel = [](float value) {
        // Rounds to the nearest byte: 0.5 * 255 = 127.5 becomes 128, written "80". The clamp
        // catches channel values outside 0 to 1, which extended colours can have.
        const int byte = std::clamp(static_cast<int>(std::lround(value * 255.0)), 0, 255);
        // Padded to two digits, so 10 becomes "0a" and the result keeps its seven characters.
        return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("#") + channel(colour.redF()) + channel(colour.greenF()) + channel(colour.blueF());
}

QColor organizationColor(const QString &text, QColor fallback) {
    // A stored colour that is no "#rrggbb" shows the default rather than failing the form.
    const QString trimmed = text.trimmed();
    // Stored text needs exactly one "#", at the front. "1e88e5" is therefore accepted when typed
    // into the picker but gives the fallback here.
    if (!trimmed.startsWith(QLatin1Char('#')) || trimmed.count(QLatin1Char('#')) != 1) {
        return fallback;
    }
    return parseOrganizationHex(trimmed).value_or(fallback);
}

// Makes sure that the club at hand is the one the route names, by either of its two ids, and
// throws StateError otherwise. The result refers into the caller's optional, so a caller that
// awaits afterwards must copy it.
const Organization &requireOrganizationForSettingsRoute(const std::optional<Organization> &organization,
                                                        const QString &route) {
    const QString reference = route.trimmed();
    // An empty route matches nothing, even if one of the club's ids were empty.
    if (organization && !reference.isEmpty() &&
        (reference == organization->id || reference == organization->organizationId)) {
        return *organization;
    }
    throw StateError(QStringLiteral("Organization settings route does not match loaded club"));
}

// Compares the form with the held club and sets only the fields that differ, so that a save does
// not overwrite values it has not touched.
outbox_org::OrganizationChanges organizationFormChanges(const Organization &held, const OrganizationForm &form) {
    outbox_org::OrganizationChanges changes;
    // An engaged field means "write this", even when the text is empty. An email that was cleared
    // thus becomes a change to an empty string, not "no change".
    const auto differ = [](const QString &wanted, const QString &current, std::optional<QString> &field) {
        if (wanted != current) {
            field = wanted;
        }
    };
    differ(form.name.trimmed(), held.name, changes.name);
    differ(form.abbreviation.trimmed(), held.abbreviation, changes.abbreviation);
    differ(form.responsiblePerson.trimmed(), held.responsiblePerson, changes.responsiblePerson);
    differ(form.email.trimmed(), held.email.value_or(QString()), changes.email);
    differ(form.stadiumName.trimmed(), held.stadiumName.value_or(QString()), changes.stadiumName);
    differ(organizationColorToHex(form.primary), held.primaryColor, changes.primaryColor);
    differ(organizationColorToHex(form.secondary), held.secondaryColor, changes.secondaryColor);
    // Without a current logo the field stays unset, so saving the form never removes a logo; that
    // is left to deleteLogo().
    if (form.logoReference) {
        differ(orgWantedLogoReference(form.logoReference), held.logoUrl.value_or(QString()), changes.logoUrl);
    }
    return changes;
}

// Tests whether a field is set, not what it holds, so clearing a text counts as a change. A field
// added to the changes must be added here too, or save() would skip the write when it is the only
// one.
bool hasOrganizationChanges(const outbox_org::OrganizationChanges &c) {
    return c.name || c.abbreviation || c.responsiblePerson || c.email || c.stadiumName || c.dashboardCode ||
           c.primaryColor || c.secondaryColor || c.logoUrl;
}

// Carries written changes over to the local copy, so that the next comparison starts from the new
// values without reading the club again.
Organization applyOrganizationChanges(const Organization &held, const outbox_org::OrganizationChanges &c) {
    Organization::Changes patch;
    patch.name = c.name;
    patch.abbreviation = c.abbreviation;
    patch.responsiblePerson = c.responsiblePerson;
    patch.email = c.email;
    patch.stadiumName = c.stadiumName;
    patch.primaryColor = c.primaryColor;
    patch.secondaryColor = c.secondaryColor;
    patch.logoUrl = c.logoUrl;
    return held.copyWith(patch);
}

// Only stores the arguments and registers the permission watch; the first check is started from
// outside. The route is trimmed once here because it is later compared exactly.
OrganizationSettingsState::OrganizationSettingsState(OrganizationSettingsEnvironment &env, QString organizationId,
                                                     std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _route(organizationId.trimmed()), _memberArgument(std::move(memberId)) {
    _permissionWatch = _env.onPermissionsChanged(
        [this] { fireAndForget(checkPermissions(), kOrgSettingsStateTag, QStringLiteral("permission re-check")); });
}

// Works out the member and the club's uuid, asks for the permission and, on the first grant, loads
// the club. It runs at opening and again after each permission change, so every step must stand
// being repeated.
QCoro::Task<void> OrganizationSettingsState::checkPermissions() {
    auto alive = _lifetime.token();
    std::optional<QString> uuid;
    try {
        const SignedInMember signedIn = _env.account().member();
        const std::optional<QString> activeId = signedIn.organizationIdIfAny();
        const std::optional<QString> activeUuid = signedIn.organizationUuidIfAny();
        const bool active = routeMatchesActiveOrganization(activeId, activeUuid, _route);
        // A member passed in wins over the signed-in one. The signed-in member counts only if the
        // route is their active club, since their id says nothing about another club.
        if (_memberArgument && !_memberArgument->trimmed().isEmpty()) {
            _member = _memberArgument->trimmed();
        } else if (active) {
            _member = signedIn.memberIdIfAny();
        } else {
            _member = std::nullopt;
        }
        // At this point nothing may be read from the club yet, so the lookup finds nothing and the
        // uuid can come only from the active ids. reload() passes a real lookup instead.
        std::function<QCoro::Task<std::optional<QString>>(QString)> noLookup =
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        auto resolving = guarded(alive, resolveOrganizationUuidForRoute(activeId, activeUuid, noLookup, _route));
        uuid = co_await resolving;
        // Without a member or a route there is nobody to ask about. The page changes, but
        // "refused" is not emitted, so no dialog appears.
        if (!_member || _route.isEmpty()) {
            _view = View::noPermission;
            emit changed();
            co_return;
        }
        orgLog(QStringLiteral("permission check start member=%1 org=%2 required=settings_manage_organization_data")
                   .arg(*_member, _route));
        auto asking = guarded(alive, _env.mayManage(*_member));
        // Assigned only when an answer arrives, so an earlier result remains if the question
        // itself fails.
        _mayManage = co_await asking;
        orgLog(QStringLiteral("permission result member=%1 granted=%2")
                   .arg(*_member, _mayManage ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        orgLog(QStringLiteral("permission check failed: ") + errorText(std::current_exception()));
        // A failed re-check does not take away access granted before: the view stays. Without an
        // earlier grant the page is closed off.
        _view = _mayManage ? _view : View::noPermission;
        emit changed();
        co_return;
    }
    if (!_mayManage) {
        _view = View::noPermission;
        emit changed();
        // Follows "changed", so the no-permission page is already in place when the screen opens
        // its dialog.
        emit refused();
        co_return;
    }
    // Later grants must not load again, because a load ends in "formFilled" and would overwrite
    // what has been typed.
    if (_loadStarted) {
        co_return;
    }
    _loadStarted = true;
    // Stands outside the try block, so a failed load is not mistaken for a failed permission
    // check; load() reports its own errors through the failed view.
    auto loading = guarded(alive, load(uuid));
    co_await loading;
}

// Reads the club for the first time and moves the view from loading to form or failed. The render
// address is resolved afterwards, so the form does not wait for it.
QCoro::Task<void> OrganizationSettingsState::load(std::optional<QString> uuid) {
    auto alive = _lifetime.token();
    _view = View::loading;
    emit changed();
    // Remembers how many logo changes there were at the start. If one is uploaded or removed
    // before the fresh data arrives, the numbers differ and the older answer is dropped instead of
    // bringing back the previous logo.
    const int logoChangesAtLoad = _logoChanges;
    // The callback can fire long after this coroutine has finished, so it holds its own copy of
    // the lifetime token and tests it before touching the object.
    std::function<void(Organization)> onFresh = [this, alive, logoChangesAtLoad](Organization fresh) {
        if (alive && _logoChanges == logoChangesAtLoad) {
            followFresh(fresh);
        }
    };
    try {
        auto reading = guarded(alive, _env.organization(_route, uuid, true, onFresh));
        const std::optional<Organization> organization = co_await reading;
        // No club is not an exception but still ends in the failed view, with a text of its own.
        if (!organization) {
            _loadError = widgets::kitText("orgSettingsNoLocalData");
            _view = View::failed;
            emit changed();
            co_return;
        }
        _held = *organization;
        _logoReference = organization->logoUrl;
        _view = View::form;
        // Sent before "changed", so the fields are filled by the time the screen brings the form
        // to the front.
        emit formFilled();
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _loadError = errorText(std::current_exception());
        _view = View::failed;
        emit changed();
        co_return;
    }
    // Outside the try block because the form is already showing; a logo that cannot be resolved
    // must not turn it into the failed page.
    auto resolving = guarded(alive, refreshRenderUrl());
    co_await resolving;
}

void OrganizationSettingsState::followFresh(const Organization &fresh) {
    // A background refresh brings a logo changed elsewhere; the typed fields stay as they are.
    if (fresh.logoUrl == _logoReference) {
        return;
    }
    _logoReference = fresh.logoUrl;
    // The old address belongs to the old logo. Clearing it before "changed" makes the screen drop
    // the old picture at once.
    _renderUrl = std::nullopt;
    emit changed();
    fireAndForget(refreshRenderUrl(), kOrgSettingsStateTag, QStringLiteral("logo render url"));
}

// Turns the current logo reference into an address that can be fetched, and announces it. If
// resolving fails or gives nothing, the reference itself is used as the address.
QCoro::Task<void> OrganizationSettingsState::refreshRenderUrl() {
    auto alive = _lifetime.token();
    // Copied because _logoReference can change during the await; the copy is what the answer
    // belongs to and is compared below.
    const std::optional<QString> reference = _logoReference;
    if (!reference || reference->trimmed().isEmpty()) {
        _renderUrl = std::nullopt;
        emit changed();
        co_return;
    }
    QString resolved = *reference;
    try {
        auto resolving = guarded(alive, _env.renderUrl(*reference));
        const std::optional<QString> url = co_await resolving;
        if (url && !url->isEmpty()) {
            resolved = *url;
        }
        orgLog(QStringLiteral("Logo render url resolved: ") + resolved);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        orgLog(QStringLiteral("Failed to resolve logo render url: ") + errorText(std::current_exception()));
    }
    // A late answer for an older logo never replaces a newer one.
    if (_logoReference != reference) {
        co_return;
    }
    _renderUrl = resolved;
    emit changed();
}

// Writes the fields that differ and then updates the held club. The form comes by value, so it
// stays intact across the awaits.
QCoro::Task<void> OrganizationSettingsState::save(OrganizationForm form) {
    auto alive = _lifetime.token();
    try {
        // A copy rather than a reference, since reload() may replace _held while the write is
        // under way.
        const Organization held = requireOrganizationForSettingsRoute(_held, _route);
        // The screen leaves the logo unset, so the state supplies the reference it tracks.
        form.logoReference = _logoReference;
        const outbox_org::OrganizationChanges changes = organizationFormChanges(held, form);
        if (hasOrganizationChanges(changes)) {
            auto writing = guarded(alive, _env.updateOrganization(held.id, changes));
            co_await writing;
            // Only after the write has succeeded; on failure _held keeps the stored values and the
            // same changes are found again at the next attempt.
            _held = applyOrganizationChanges(held, changes);
            // Takes over the form in which the reference was written, so that both sides compare
            // equal from now on.
            if (changes.logoUrl) {
                _logoReference = changes.logoUrl;
            }
            emit changed();
        }
        // Also sent when nothing differed, so that pressing the button always gets an answer.
        emit notice(OrganizationNoticeKind::success, widgets::kitText("orgSettingsSaved"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        orgLog(QStringLiteral("Save failed: ") + errorText(std::current_exception()));
        emit notice(OrganizationNoticeKind::error, widgets::kitText("orgSettingsSaveFailed"));
    }
}

// Makes a new or removed logo the current one in a single step. It emits nothing; the callers send
// "changed" once the busy flag is cleared as well.
void OrganizationSettingsState::holdNewLogo(std::optional<QString> reference, const Organization &held,
                                            const outbox_org::OrganizationChanges &changes) {
    _logoReference = std::move(reference);
    // Invalidates a background answer still on its way from load(), see the comparison in its
    // callback.
    ++_logoChanges;
    _renderUrl = std::nullopt;
    _held = applyOrganizationChanges(held, changes);
}

// Common ending for a failed upload or removal. It must be called from inside a catch block,
// because it reads the exception being handled.
void OrganizationSettingsState::logoChangeFailed(const QString &logPrefix, const char *noticeKey) {
    orgLog(logPrefix + errorText(std::current_exception()));
    // Cleared before "changed", so the redraw enables the buttons again; the notice follows
    // afterwards.
    _logoBusy = false;
    emit changed();
    emit notice(OrganizationNoticeKind::error, widgets::kitText(noticeKey));
}

// Picks, uploads and records a new logo, then removes the old file and updates the local copies.
// The order protects the stored club: its reference changes only after the new file exists, and
// the old file goes only after the reference no longer points to it.
QCoro::Task<void> OrganizationSettingsState::uploadLogo(QWidget *pickerHost) {
    auto alive = _lifetime.token();
    if (_logoBusy) {
        co_return;
    }
    orgLog(QStringLiteral("Logo upload started"));
    auto picking = guarded(alive, _env.pickLogo(pickerHost));
    const std::optional<PickedLogo> picked = co_await picking;
    if (!picked) {
        orgLog(QStringLiteral("Logo pick cancelled"));
        co_return;
    }
    // Set only after a picture has been chosen, so cancelling the picker leaves nothing to undo.
    _logoBusy = true;
    emit changed();
    try {
        const Organization held = requireOrganizationForSettingsRoute(_held, _route);
        // Kept aside because the reference is replaced further down while the old file still has
        // to be named.
        const std::optional<QString> old = _logoReference;
        orgLog(QStringLiteral("Picked image path=%1 name=%2").arg(picked->path, picked->fileName));
        orgLog(QStringLiteral("Read bytes length=%1 org=%2").arg(picked->bytes.size()).arg(held.organizationId));
        auto uploading = guarded(alive, _env.uploadLogo(picked->bytes, picked->fileName, held.organizationId));
        const QString storagePath = co_await uploading;
        orgLog(QStringLiteral("Upload success storagePath=") + storagePath);
        outbox_org::OrganizationChanges changes;
        changes.logoUrl = storagePath;
        auto recording = guarded(alive, _env.updateOrganization(held.id, changes));
        co_await recording;
        orgLog(QStringLiteral("Organization logo_url updated in database"));
        // If the upload ended at the same path, deleting the "old" file would delete the new one.
        if (old && !old->trimmed().isEmpty() && *old != storagePath) {
            // An inner try block: the new logo is already recorded, so a leftover old file is only
            // logged and does not turn the upload into a failure.
            try {
                auto removing = guarded(alive, _env.deleteLogo(*old));
                co_await removing;
                orgLog(QStringLiteral("Old logo removed: ") + *old);
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                orgLog(QStringLiteral("Old logo delete failed: ") + errorText(std::current_exception()));
            }
        }
        holdNewLogo(storagePath, held, changes);
        // The buttons are released here, before the caches are filled; the remaining steps concern
        // only how the logo is shown.
        _logoBusy = false;
        emit changed();
        syncDrawerLogoAfterUpload(picked->bytes, storagePath);
        auto installing = guarded(alive, _env.installLogo(picked->bytes, held.id, storagePath));
        co_await installing;
        auto resolving = guarded(alive, refreshRenderUrl());
        co_await resolving;
        emit notice(OrganizationNoticeKind::success, widgets::kitText("orgSettingsLogoUploaded"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        logoChangeFailed(QStringLiteral("Logo upload failed: "), "orgSettingsLogoUploadFailed");
    }
}

// Removes the logo from the club's record first, then from storage and the local caches. It does
// nothing without a logo or while another logo change is running.
QCoro::Task<void> OrganizationSettingsState::deleteLogo() {
    auto alive = _lifetime.token();
    if (_logoBusy || !_logoReference) {
        co_return;
    }
    _logoBusy = true;
    emit changed();
    try {
        const Organization held = requireOrganizationForSettingsRoute(_held, _route);
        const QString reference = *_logoReference;
        outbox_org::OrganizationChanges changes;
        // Set to an empty text rather than left unset: an unset field would mean "leave the logo
        // alone" and nothing would be written.
        changes.logoUrl = QString();
        auto recording = guarded(alive, _env.updateOrganization(held.id, changes));
        co_await recording;
        // The failure comes back as a value instead of being thrown, because the record is already
        // cleared: a file that stays behind is logged and the removal still succeeds.
        auto removing = guardedFailure(alive, _env.deleteLogo(reference));
        if (const std::exception_ptr failure = co_await removing) {
            orgLog(QStringLiteral("Old logo cleanup deferred: ") + errorText(failure));
        }
        holdNewLogo(std::nullopt, held, changes);
        clearDrawerLogo();
        // The busy flag stays set until the cached copy has been dealt with, so a new upload
        // cannot get in between.
        auto forgetting = guarded(alive, _env.forgetLogo(held.id));
        co_await forgetting;
        _logoBusy = false;
        emit changed();
        emit notice(OrganizationNoticeKind::success, widgets::kitText("orgSettingsLogoRemoved"));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        logoChangeFailed(QStringLiteral("Logo removal failed: "), "orgSettingsLogoRemoveFailed");
    }
}

// Reads the club again on request and replaces the form's contents, unsaved input included. If
// nothing is found or the read fails, the view and the held data remain as they were.
QCoro::Task<void> OrganizationSettingsState::reload() {
    auto alive = _lifetime.token();
    if (_route.isEmpty()) {
        co_return;
    }
    try {
        // For a route outside the active club the uuid is not known from the account, so the
        // lookup reads the club by its route and returns its id.
        std::function<QCoro::Task<std::optional<QString>>(QString)> lookup =
            [this](QString route) -> QCoro::Task<std::optional<QString>> {
            auto reading = _env.organization(route, std::nullopt, false, {});
            const std::optional<Organization> found = co_await reading;
            co_return found ? std::optional<QString>(found->id) : std::nullopt;
        };
        auto resolving = guarded(alive, resolveOrganizationUuidForRoute(_env.account().member().organizationIdIfAny(),
                                                                        _env.account().member().organizationUuidIfAny(),
                                                                        lookup, _route));
        const std::optional<QString> uuid = co_await resolving;
        auto reading = guarded(alive, _env.organization(_route, uuid, false, {}));
        const std::optional<Organization> organization = co_await reading;
        if (!organization) {
            co_return;
        }
        std::optional<Organization> candidate = *organization;
        // Called only for its exception: a club that does not fit the route must be rejected
        // before any of it is taken over.
        requireOrganizationForSettingsRoute(candidate, _route);
        // Compared before the reference is overwritten. An unchanged logo keeps its render
        // address, which spares the screen a needless download and a flicker.
        const bool logoChanged = organization->logoUrl != _logoReference;
        _held = *organization;
        _logoReference = organization->logoUrl;
        _loadError.clear();
        _view = View::form;
        if (logoChanged) {
            _renderUrl = std::nullopt;
        }
        emit formFilled();
        emit changed();
        if (logoChanged) {
            auto refreshing = guarded(alive, refreshRenderUrl());
            co_await refreshing;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        orgLog(QStringLiteral("Background refresh failed: ") + errorText(std::current_exception()));
    }
}

// Names the drawer's logo file for the member: "m42" gives "org_logo_m42.png" in the documents
// folder. An empty result means that there is no usable id, and callers skip the file.
QString OrganizationSettingsState::drawerLogoFile() const {
    if (!_member || !orgSafeFileId(*_member)) {
        return {};
    }
    return QDir(_env.documentsFolder()).filePath(QStringLiteral("org_logo_") + *_member + QStringLiteral(".png"));
}

// Updates the drawer's own copy of the logo. Failures are only logged, since the upload has
// already succeeded by then.
void OrganizationSettingsState::syncDrawerLogoAfterUpload(const QByteArray &bytes, const QString &storagePath) {
    const QString file = drawerLogoFile();
    if (file.isEmpty()) {
        orgLog(QStringLiteral("Drawer cache sync skipped: no member_id"));
        return;
    }
    PreferencesStore &prefs = _env.preferences();
    const QString base = QStringLiteral("org_logo_member_") + *_member;
    prefs.setString(base, storagePath);
    // The hash is taken from the storage path, not from the picture's bytes.
    prefs.setString(base + QStringLiteral("_hash"), QString::number(home::drawerLogoPathHash(storagePath)));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
    // leaves the previous logo file intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        orgLog(QStringLiteral("Drawer cache sync failed: ") + out.errorString());
        return;
    }
    // Recorded only after the commit, so this call never stores a path to a file it failed to
    // write.
    prefs.setString(base + QStringLiteral("_path"), file);
    orgLog(QStringLiteral("Drawer logo cache synced member=%1 path=%2 file=%3").arg(*_member, storagePath, file));
}

// Undoes syncDrawerLogoAfterUpload(): the three entries must use the same key names as there, for
// "m42" these are "org_logo_member_m42" and the same with "_hash" and "_path".
void OrganizationSettingsState::clearDrawerLogo() {
    if (!_member) {
        return;
    }
    PreferencesStore &prefs = _env.preferences();
    const QString base = QStringLiteral("org_logo_member_") + *_member;
    prefs.remove(base);
    prefs.remove(base + QStringLiteral("_hash"));
    prefs.remove(base + QStringLiteral("_path"));
    const QString file = drawerLogoFile();
    // A missing file counts as cleared; only a file that exists and cannot be removed is logged as
    // a failure.
    if (!file.isEmpty() && QFile::exists(file) && !QFile::remove(file)) {
        orgLog(QStringLiteral("Drawer cache clear failed: ") + file);
        return;
    }
    orgLog(QStringLiteral("Drawer logo cache cleared member=") + *_member);
}

// Downloads and decodes the picture behind a render address. Success is reported by a signal; a
// failure is only logged, and the screen keeps showing its cached logo.
QCoro::Task<void> OrganizationSettingsState::fetchRenderedLogo(QString url) {
    const auto alive = _lifetime.token();
    std::optional<QByteArray> bytes;
    QString failure;
    try {
        auto fetching = guarded(alive, _env.fetchImage(url));
        bytes = co_await fetching;
    } catch (...) {
        // Unlike the other tasks, this one also catches a cancellation here. Until the token is
        // checked below, only local variables may be touched.
        failure = errorText(std::current_exception());
    }
    if (!alive) {
        co_return;
    }
    QImage image;
    // Covers both a failed download and bytes that are no image; in the second case the error text
    // is empty and "no image" is logged.
    if (!bytes || !image.loadFromData(*bytes)) {
        appLog(QStringLiteral("[OrgSettings] Logo render failed url=%1 source=%2 error=%3")
                   .arg(url, _logoReference.value_or(QString()),
                        failure.isEmpty() ? QStringLiteral("no image") : failure));
        co_return;
    }
    // The address goes along so that the receiver can discard a picture whose logo has been
    // replaced in the meantime.
    emit renderedLogoLoaded(url, image);
}

} // namespace quorvel
