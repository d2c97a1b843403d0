/*
 * Replaces the system backend by answers kept in memory, so the console's forms and screens run
 * without a network. A test fills the public fields first, and the coroutines then answer from
 * them. Maintenance, unlock and release-changing calls leave a line of text in calls, while push
 * bodies are kept whole in sentPushes; reading members, releases or legal versions leaves no
 * trace. A successful maintenance save also changes state, so a later read sees what was saved.
 */
#pragma once

#include "screens/admin/admin_system_backend.h"

#include <QStringList>

#include <stdexcept>

namespace quorvel::admin::fakes {

// The console's system backend over fixed answers; every call is recorded. Answers are returned
// as copies: a co_return of a member would move it away.
class FakeAdminSystem final : public AdminSystemBackend {
public:
    AppMaintenanceState state;
    Json setAnswer = Json{{"success", true}};
    // Makes a maintenance save throw after it has been recorded but before state changes, as a
    // lost connection would.
    bool setFails = false;
    std::vector<Json> sentPushes;
    Json pushAnswer = Json{{"success", true}, {"recipients", 2}};
    std::vector<Json> memberRows;
    QList<AppRelease> releaseList;
    QList<LegalDocumentVersion> versions;
    bool versionsFail = false;
    QStringList calls;

    QCoro::Task<bool> unlockThisRun(QString code) override {
        calls << QStringLiteral("unlock ") + code;
        co_return true;
    }
    QCoro::Task<AppMaintenanceState> maintenanceState() override {
        calls << QStringLiteral("state");
        co_return AppMaintenanceState(state);
    }
    QCoro::Task<AdminMaintenanceAnswer> setMaintenanceState(bool enabled, QString title, QString message,
                                                            std::optional<QString> newCode) override {
        // Brackets keep empty texts visible, and a missing code is written as null: switching off
        // with title T, message M and no new code gives "set off [T] [M] null".
        calls << QStringLiteral("set %1 [%2] [%3] %4")
                     .arg(enabled ? QStringLiteral("on") : QStringLiteral("off"), title, message,
                          newCode.value_or(QStringLiteral("null")));
        if (setFails) {
            throw std::runtime_error("offline");
        }
        // Only a JSON true counts as success; with false, null or no such key the stored state
        // stays as it was.
        if (setAnswer.value("success", Json()) == Json(true)) {
            state.enabled = enabled;
            state.title = title;
            state.message = message;
            // A save without a new code keeps a code that was already configured; no save takes it
            // away.
            state.bypassCodeConfigured = state.bypassCodeConfigured || newCode.has_value();
        }
        co_return AdminMaintenanceAnswer::fromJson(setAnswer);
    }
    QCoro::Task<AdminPushAnswer> sendPush(Json body) override {
        sentPushes.push_back(body);
        co_return AdminPushAnswer::fromJson(pushAnswer);
    }
    QCoro::Task<std::vector<AdminMember>> members() override {
        std::vector<AdminMember> members;
        for (const Json &row : memberRows) {
            // Rows go through the same fromJson parsing as an answer would, so tests can leave out
            // fields or set them to null.
            members.push_back(AdminMember::fromJson(row));
        }
        co_return members;
    }
    QString storeListing(const QString &platform) const override {
        return QStringLiteral("https://store.test/") + platform;
    }
    QCoro::Task<QList<AppRelease>> releases() override { co_return QList<AppRelease>(releaseList); }
    QCoro::Task<void> upsertRelease(SupabaseSystemService::ReleaseInput input) override {
        calls << QStringLiteral("upsert ") + input.version;
        co_return;
    }
    QCoro::Task<void> deleteRelease(QString id) override {
        calls << QStringLiteral("delete ") + id;
        co_return;
    }
    QCoro::Task<void> syncReleaseStoreStatus(QString id) override {
        calls << QStringLiteral("sync ") + id;
        co_return;
    }
    QCoro::Task<QList<LegalDocumentVersion>> legalVersions(QString, std::optional<QString>) override {
        // The throw reaches the caller when it awaits the task, which is how a screen meets a
        // failed read.
        if (versionsFail) {
            throw std::runtime_error("offline");
        }
        co_return QList<LegalDocumentVersion>(versions);
    }
    QCoro::Task<std::optional<LegalDocumentVersion>> currentLegalVersion(QString, QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<LegalDocumentVersion> uploadLegalVersion(QByteArray, QString, QString, QString, std::optional<QString>,
                                                         QString) override {
        co_return LegalDocumentVersion{};
    }
    QCoro::Task<void> deleteLegalVersion(LegalDocumentVersion) override { co_return; }
    QCoro::Task<QByteArray> downloadLegalVersion(LegalDocumentVersion) override { co_return QByteArray("%PDF"); }
    QCoro::Task<std::optional<AdminPickedFile>> pickPdf() override { co_return std::nullopt; }
    void showPdf(QWidget *, QByteArray, QString) override {}
};

} // namespace quorvel::admin::fakes
