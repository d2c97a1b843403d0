#pragma once

#include "platform/radio_recorder.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/completion.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <memory>

namespace quorvel::test {

// A recorder the test feeds: PCM chunks and level events arrive when the test says so.
class FakeRadioRecorder final : public RadioRecorder {
public:
    bool permission = true;
    bool failStart = false;
    bool running = false;
    bool paused = false;

    bool hasPermission() override { return permission; }
    void start(Handlers handlers) override {
        if (failStart) {
            throw AudioInputMissing(QStringLiteral("No audio input device is available"));
        }
        _handlers = std::move(handlers);
        running = true;
        paused = false;
    }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    void stop() override { running = false; }

    void feed(const QByteArray &pcm) {
        if (running && !paused && _handlers.onPcm) {
            _handlers.onPcm(pcm);
        }
    }
    void level(double db) {
        if (_handlers.onLevel) {
            _handlers.onLevel(db);
        }
    }

private:
    Handlers _handlers;
};

// 100 ms of 16 kHz mono audio whose samples count up from first, so that any lost or doubled
// chunk shows in the concatenated data.
inline QByteArray countingChunk(qint64 firstSample) {
    QByteArray out(3200, '\0');
    for (int i = 0; i < 1600; ++i) {
        qToLittleEndian<qint16>(qint16((firstSample + i) % 30000), out.data() + 2 * i);
    }
    return out;
}

// The backend as the sync sees it. Uploads check the file the way the repository does.
class FakeRadioRemote final : public RadioProtocolRemote {
public:
    QStringList calls;
    int failUploads = 0;
    int failFinalizations = 0;
    // While set and not done, uploads wait for it.
    std::shared_ptr<Completion<void>> uploadGate;
    // Uploads that have reached the gate, so a test knows one is in flight.
    int uploadsAtGate = 0;

    // Sessions whose send fails like an outage, and the finalisations that are refused.
    QSet<QString> unreachableSessions;
    QSet<QString> refusedFinalizations;

    QCoro::Task<void> ensureSession(RadioProtocolSession session) override {
        if (unreachableSessions.contains(session.id)) {
            calls.append(QStringLiteral("ensure-failed:") + session.id);
            throw AppException(QStringLiteral("Connection refused"));
        }
        calls.append(QStringLiteral("ensure:") + session.id + QStringLiteral(":") + session.status);
        co_return;
    }
    // While set and not done, the session's end waits for it.
    std::shared_ptr<Completion<void>> endGate;

    QCoro::Task<void> updateSession(QString sessionId, qint64, Timestamp) override {
        if (endGate && !endGate->isDone()) {
            auto gate = endGate;
            co_await Completion<void>::wait(gate);
        }
        calls.append(QStringLiteral("end:") + sessionId);
    }
    QCoro::Task<void> uploadSegment(RadioProtocolSegment segment) override {
        if (uploadGate && !uploadGate->isDone()) {
            auto gate = uploadGate;
            ++uploadsAtGate;
            co_await Completion<void>::wait(gate);
        }
        if (!segment.localPath || !QFile::exists(*segment.localPath)) {
            calls.append(QStringLiteral("missing:") + segment.id);
            throw StateError(QStringLiteral("Segment file is missing"), radio_protocol_errors::kSegmentFileMissing);
        }
        if (failUploads > 0) {
            --failUploads;
            calls.append(QStringLiteral("upload-failed:") + segment.id);
            throw AppException(QStringLiteral("Connection refused"));
        }
        calls.append(QStringLiteral("upload:") + segment.id);
    }
    QCoro::Task<void> requestFinalization(QString sessionId, bool) override {
        if (refusedFinalizations.contains(sessionId)) {
            throw StateError(QStringLiteral("Die Endanalyse konnte nicht gestartet werden."),
                             radio_protocol_errors::kFinalizationRefused);
        }
        if (failFinalizations > 0) {
            --failFinalizations;
            throw StateError(QStringLiteral("Die Endanalyse konnte nicht gestartet werden."),
                             radio_protocol_errors::kFinalizationRefused);
        }
        calls.append(QStringLiteral("finalize:") + sessionId);
        co_return;
    }

    QStringList callsStartingWith(const QString &prefix) const {
        QStringList out;
        for (const QString &c : calls) {
            if (c.startsWith(prefix)) {
                out.append(c);
            }
        }
        return out;
    }
};

} // namespace quorvel::test
