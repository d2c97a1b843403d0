/*
 * Test doubles that stand in for the protocol notifier and the audio object storage and record
 * what they are given. Code under test calls the overrides, and the test then reads the public
 * containers. Neither class awaits anything, and a QCoro task starts at once, so the record is
 * there when the call returns. A refusal is an AppException thrown inside the coroutine, so it
 * surfaces when the task is awaited, not at the call.
 */
#pragma once

#include "services/audit/audit_log.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "support/recording_audit_log.h"

#include <QStringList>

#include <map>
#include <set>
#include <vector>

namespace quorvel::test {

struct ProtocolPush {
    QString createdBy, eventId, eventType, gameId, gameName, organizationId;
    std::optional<QString> unitName;
};

class RecordingNotifier final : public ProtocolEntryNotifier {
public:
    QCoro::Task<void> notifyProtocolEntry(QString createdBy, QString eventId, QString eventType, QString gameId,
                                          QString gameName, QString organizationId, std::optional<QString> unitName,
                                          SessionScopePtr) override {
        pushes.push_back({createdBy, eventId, eventType, gameId, gameName, organizationId, unitName});
        co_return;
    }
    std::vector<ProtocolPush> pushes;
};

// Objects in memory; a signed address exists only for a stored object.
class FakeAudioStorage final : public AudioObjectStorage {
public:
    QCoro::Task<void> upload(QString path, QByteArray bytes, QString cacheControl, bool upsert,
                             QString contentType) override {
        // Refused before either container changes: the stored bytes and the upload list stay as
        // they were.
        if (!upsert && objects.count(path)) {
            throw AppException(QStringLiteral("The resource already exists"));
        }
        objects[path] = bytes;
        uploads.push_back({path, cacheControl, contentType});
        co_return;
    }
    QCoro::Task<QString> createSignedUrl(QString path, int expiresIn) override {
        // Noted before the lookup, so failed attempts count too.
        signAttempts << path;
        if (!objects.count(path)) {
            throw AppException(QStringLiteral("Object not found: ") + path);
        }
        co_return QStringLiteral("https://storage.test/sign/audio/%1?expires=%2").arg(path).arg(expiresIn);
    }
    QCoro::Task<void> remove(QStringList paths) override {
        removed << paths;
        // An unknown path is still listed in removed; erasing it does nothing.
        for (const auto &p : paths) {
            objects.erase(p);
        }
        co_return;
    }

    struct Upload {
        QString path, cacheControl, contentType;
    };
    std::map<QString, QByteArray> objects;
    std::vector<Upload> uploads;
    QStringList signAttempts;
    QStringList removed;
};

} // namespace quorvel::test
