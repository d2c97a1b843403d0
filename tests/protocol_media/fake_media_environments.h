/*
 * Stands in for the surroundings of the change history and photo screens, so their tests run
 * without a backend, a disk cache or a share dialog. Tests set public fields to choose answers and
 * failures, and read the recorded calls afterwards. Rows go through the same reading functions as
 * real answers, so the tests cover that step too. For photos, a watch must be opened before a
 * refresh, because the refresh hands its rows to the callbacks the watch left behind.
 */
#pragma once

#include "screens/media/game_audit_state.h"
#include "screens/media/game_photo_environment.h"
#include "screens/media/game_photo_gallery_rules.h"
#include "services/core/service_errors.h"
#include "utils/completion.h"
#include "utils/errors.h"

#include <supabase/errors.h>

#include "../support/fake_clock.h"
#include "../support/held_gate.h"
#include "../support/opaque_image_bytes.h"

#include <QBuffer>
#include <QImage>

#include <map>
#include <memory>
#include <utility>

namespace quorvel::test {

// Rows "a<n>" in answer order; each call recorded as {offset, limit}.
class FakeAuditEnvironment final : public GameAuditEnvironment {
public:
    Clock &clock() override { return fakeClock; }
    bool backendOnline() const override { return online; }
    bool offlineModeOn() const override { return offlineMode; }
    AppLifecycleState lifecycleState() const override { return lifecycle; }

    QCoro::Task<GameAuditPage> listGameAudit(QString gameId, int offset, int limit) override {
        // Recorded before the failure check, so refused calls are counted as well.
        calls.push_back({gameId, offset, limit});
        if (failure) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                             QStringLiteral("permission denied"));
        }
        // The rows as the procedure answers them, read as the backend's answer is.
        Json page = Json::array();
        // A page ends at the limit or at the end of the history: with five rows, offset 2 and
        // limit 2 give rows 2 and 3, and offset 5 gives an empty page.
        for (int i = offset; i < int(history.size()) && int(page.size()) < limit; ++i) {
            page.push_back(history[size_t(i)]);
        }
        co_return GameAuditReads::pageOf(page);
    }
    QCoro::Task<void> restoreGameLog(QString logId) override {
        // The id is noted before the gate, so a test can see that a restore has begun while it is
        // still held. The failure flag is read after the gate and can be changed in the meantime.
        restored << logId;
        auto holding = passHeldGate(restoreGate);
        co_await holding;
        if (restoreFails) {
            throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                             QStringLiteral("permission denied"));
        }
        co_return;
    }
    QCoro::Task<Game> getGame(QString gameId) override {
        ++gameReads;
        Game game;
        game.id = gameId;
        // A fixed score that differs from a new game's, so a test can tell that the game was read
        // again.
        game.homeScore = 2;
        co_return game;
    }
    QCoro::Task<QByteArray> photoBytes(QString, bool) override { co_return QByteArray(); }
    QCoro::Task<QUrl> signedAudioUrl(QString storagePath) override {
        co_return QUrl(QStringLiteral("https://backend.test/audio/") + storagePath);
    }
    void playAudio(QUrl url) override { played << url; }

    struct Call {
        QString gameId;
        int offset;
        int limit;
    };
    FakeClock fakeClock;
    bool online = true;
    bool offlineMode = false;
    AppLifecycleState lifecycle = AppLifecycleState::resumed;
    // Affects only the list; a refused restore has its own flag.
    bool failure = false;
    bool restoreFails = false;
    // Holds the next restore until the test opens it.
    std::shared_ptr<Completion<void>> restoreGate;
    int gameReads = 0;
    std::vector<Json> history;
    std::vector<Call> calls;
    QStringList restored;
    QList<QUrl> played;
};

inline QByteArray testJpeg(int width = 64, int height = 48, QColor color = QColor(0x1E, 0x3A, 0x8A)) {
    return opaqueImageBytes(color, QSize(width, height), "JPG");
}

class FakePhotoSource final : public GamePhotoSource {
public:
    // The load is noted even when it fails, so repeated attempts can be counted. Failure is chosen
    // by file id, and the path is ignored.
    QCoro::Task<QByteArray> imageBytes(QString fileId, QString) override {
        loads << fileId;
        if (missing.contains(fileId)) {
            throw StateError(QStringLiteral("Photo download failed"));
        }
        co_return testJpeg();
    }
    QStringList loads;
    QStringList missing;
};

class RecordingShareTarget final : public ShareTarget {
public:
    // Path and anchor are appended together, so the same index in both lists belongs to one share.
    QCoro::Task<void> shareFile(QString path, QRect anchor, QPointer<QWidget>) override {
        shared << path;
        anchors << anchor;
        co_return;
    }
    QStringList shared;
    QList<QRect> anchors;
};

class FakePhotoEnvironment final : public GamePhotoEnvironment {
public:
    // Counts itself out when destroyed, which lets a test check that a screen has let go of its
    // watch. It holds a reference, so the environment must outlive it.
    class Watch final : public GamePhotoWatch {
    public:
        explicit Watch(FakePhotoEnvironment &env) : _env(env) {}
        ~Watch() override { --_env.openWatches; }

    private:
        FakePhotoEnvironment &_env;
    };

    std::unique_ptr<GamePhotoWatch> watchGameFiles(QString gameId, QString organizationId,
                                                   std::function<void(std::vector<GameFile>)> onFiles,
                                                   std::function<void(std::exception_ptr)> onError) override {
        watched << gameId + QLatin1Char('/') + organizationId;
        // The cache's rows, read as the application's environment reads them.
        rowsSink = [onFiles, onError](const std::vector<Json> &rows) {
            std::vector<GameFile> files;
            try {
                // Only the reading is inside the try. An exception thrown by onFiles itself is not
                // reported as unreadable rows.
                files = galleryFilesFromRows(rows);
            } catch (...) {
                onError(std::current_exception());
                return;
            }
            onFiles(std::move(files));
        };
        errorSink = std::move(onError);
        ++openWatches;
        return std::make_unique<Watch>(*this);
    }
    // The backend's rows reach the cache and so the watch; none set: offline.
    QCoro::Task<void> refreshGameFiles(QString gameId, QString organizationId) override {
        // The rows are delivered before the task finishes. A failed refresh throws to its caller
        // and leaves the watch's error callback alone; a test calls errorSink for that.
        refreshed << gameId + QLatin1Char('/') + organizationId;
        if (refreshFails) {
            throw StateError(QStringLiteral("refresh failed"));
        }
        if (backendRows && rowsSink) {
            rowsSink(*backendRows);
        }
        co_return;
    }
    // Hands out the same source each time, so the test can read its loads and set missing files
    // from outside.
    std::shared_ptr<GamePhotoSource> createPhotoCache() override { return photos; }
    QString temporaryFolder() const override { return temp; }
    ShareTarget &shareTarget() override { return share; }

    std::shared_ptr<FakePhotoSource> photos = std::make_shared<FakePhotoSource>();
    RecordingShareTarget share;
    QString temp;
    QStringList watched;
    QStringList refreshed;
    // An empty list is an answer and reaches the watch as no files; only an unset value delivers
    // nothing.
    std::optional<std::vector<Json>> backendRows;
    bool refreshFails = false;
    int openWatches = 0;
    std::function<void(std::vector<Json>)> rowsSink;
    std::function<void(std::exception_ptr)> errorSink;
};

} // namespace quorvel::test
