#pragma once

#include "models/app_maintenance_state.h"
#include "models/app_release.h"
#include "models/legal_document.h"
#include "services/admin/admin_rows.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/system_operations.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel::admin {

// A picked PDF: its name and its bytes.
struct AdminPickedFile {
    QString name;
    QByteArray bytes;
};

// What the console's maintenance, push, legal document and release screens reach of the backend;
// the composition root implements it over the backend's operation groups, the tests over fixtures.
class AdminSystemBackend {
public:
    virtual ~AdminSystemBackend() = default;

    // Never fails: the default state on a missing row or any error.
    virtual QCoro::Task<AppMaintenanceState> maintenanceState() = 0;
    // The procedure's answer; fails when it cannot be called.
    virtual QCoro::Task<AdminMaintenanceAnswer> setMaintenanceState(bool enabled, QString title, QString message,
                                                                    std::optional<QString> newCode) = 0;
    // Keeps this running application open under the maintenance just switched on with code;
    // false when the code did not unlock it.
    virtual QCoro::Task<bool> unlockThisRun(QString code) {
        Q_UNUSED(code);
        co_return false;
    }

    // The push server function's decoded answer; fails when it cannot be called.
    virtual QCoro::Task<AdminPushAnswer> sendPush(Json body) = 0;
    virtual QCoro::Task<std::vector<AdminMember>> members() = 0;
    // The store listing of the application on "android" or "ios", a setting of the deployment.
    virtual QString storeListing(const QString &platform) const = 0;

    // Newest first; an empty list on any error.
    virtual QCoro::Task<QList<AppRelease>> releases() = 0;
    virtual QCoro::Task<void> upsertRelease(SupabaseSystemService::ReleaseInput input) = 0;
    virtual QCoro::Task<void> deleteRelease(QString releaseId) = 0;
    virtual QCoro::Task<void> syncReleaseStoreStatus(QString releaseId) = 0;

    virtual QCoro::Task<QList<LegalDocumentVersion>> legalVersions(QString documentKey,
                                                                   std::optional<QString> language) = 0;
    virtual QCoro::Task<std::optional<LegalDocumentVersion>> currentLegalVersion(QString documentKey,
                                                                                 QString language) = 0;
    virtual QCoro::Task<LegalDocumentVersion> uploadLegalVersion(QByteArray bytes, QString documentKey,
                                                                 QString fileName, QString language,
                                                                 std::optional<QString> note, QString title) = 0;
    virtual QCoro::Task<void> deleteLegalVersion(LegalDocumentVersion version) = 0;
    virtual QCoro::Task<QByteArray> downloadLegalVersion(LegalDocumentVersion version) = 0;
    // The user's PDF, or nothing when none (or an empty one) was picked.
    virtual QCoro::Task<std::optional<AdminPickedFile>> pickPdf() = 0;
    // Opens the PDF's preview above host.
    virtual void showPdf(QWidget *host, QByteArray bytes, QString title) = 0;
};

} // namespace quorvel::admin
