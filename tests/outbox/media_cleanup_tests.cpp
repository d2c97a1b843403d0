// The acknowledgement of an accepted operation: the operation goes, and the local copy of an
// uploaded file goes with it, but only from the application's own media folders.
#include "outbox_fixture.h"

#include "services/core/service_errors.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "support/log_capture.h"
#include "support/typed_payloads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::test {
namespace {

// Adds real files on disk to the outbox fixture. Tests create a file, pass its path through
// acknowledge() and then look at which files and rows are left.
class MediaCleanupTest : public OutboxTest {
protected:
    void SetUp() override {
        OutboxTest::SetUp();
        // The nested folders must exist beforehand, because opening a QFile for writing does not
        // create missing parent directories.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("support/offline_media/alice/org/audio")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("documents/offline_images/alice/org")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
        // These two roots are where deletion is allowed; "elsewhere" is left out on purpose to
        // hold files that must survive.
        folders = OutboxMediaFolders({dir.filePath(QStringLiteral("documents/offline_images")),
                                      dir.filePath(QStringLiteral("support/offline_media"))});
    }

    // EXPECT is used because ASSERT cannot return from a function with a result. The QFile closes
    // as it goes out of scope, so the bytes are written before the caller uses the path.
    QString file(const QString &relative) {
        const QString path = dir.filePath(relative);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("bytes");
        return path;
    }

    // Stores a row of type with the file path as given (of any kind, under any type, as rows of
    // older versions hold them) and acknowledges it as the worker does.
    QString acknowledge(const QString &type, const Json &path) {
        runTask(storeForeignOperation(*localDb, db(), type, Json{{"gameId", "g1"}, {"path", path}}, *viewer, now()));
        // The last pending row is taken as the one just stored. Each call removes its own row
        // again, so calls do not get in each other's way.
        const Json op = runTask(queue->getPending()).back();
        const QString id = QString::fromStdString(op["id"]);
        // The removal is handed in as a function, which lets another test put a failing one in its
        // place.
        std::function<QCoro::Task<void>(QString)> remove = [this](QString operationId) {
            return queue->removeById(operationId);
        };
        runTask(acknowledgeOutboxOperationAndCleanupMedia(remove, op, id, folders));
        return id;
    }

    OutboxMediaFolders folders;
};

TEST_F(MediaCleanupTest, AnAcknowledgedUploadLeavesNeitherRowsNorItsFile) {
    const QString photo = file(QStringLiteral("documents/offline_images/alice/org/1_photo.jpg"));
    const QString recording = file(QStringLiteral("support/offline_media/alice/org/audio/rec.wav"));
    acknowledge(QStringLiteral("uploadGameFile"), photo.toStdString());
    acknowledge(QStringLiteral("uploadAudio"), recording.toStdString());
    EXPECT_FALSE(QFile::exists(photo));
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM offline_outbox")), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM offline_media_uploads")), 0);

    // Already gone, empty or not a text: nothing to delete, no error.
    acknowledge(QStringLiteral("uploadAudio"), recording.toStdString());
    acknowledge(QStringLiteral("uploadAudio"), "");
    // A number in place of the path must be passed over, not raise a JSON type error.
    acknowledge(QStringLiteral("uploadAudio"), 42);
}

TEST_F(MediaCleanupTest, KeepsFilesOfOtherTypesAndOutsideTheMediaFolders) {
    LogCapture log;
    const QString inside = file(QStringLiteral("support/offline_media/alice/org/audio/keep.wav"));
    const QString outside = file(QStringLiteral("elsewhere/notes.txt"));
    // The file lies inside a media folder, so it is the operation type alone that spares it.
    acknowledge(QStringLiteral("createGameLog"), inside.toStdString());
    EXPECT_TRUE(QFile::exists(inside));

    // The name begins with the same characters as the root "support/offline_media", so a plain
    // text prefix comparison would wrongly take it for a file inside.
    const QString sibling = file(QStringLiteral("support/offline_media.bak"));
    const QString link = dir.filePath(QStringLiteral("support/offline_media/alice/link.txt"));
    ASSERT_TRUE(QFile::link(outside, link));
    // Starts with the media root as text, but the ".." steps lead to elsewhere/notes.txt. The link
    // does the same through the file system, so paths have to be resolved before they are
    // compared.
    const QString escaping = dir.filePath(QStringLiteral("support/offline_media/../../elsewhere/notes.txt"));
    for (const QString &path : {outside, escaping, link, sibling}) {
        acknowledge(QStringLiteral("uploadGameFile"), path.toStdString());
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(log.contains(QStringLiteral("outside the media folders")));
    // Keeping a file does not hold back the acknowledgement: the operations are gone all the same.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM offline_outbox")), 0);
}

// The row must go before the file. In the other order, a failed removal would leave a queued
// upload whose file no longer exists.
TEST_F(MediaCleanupTest, AFailedRemovalKeepsTheFile) {
    const QString photo = file(QStringLiteral("documents/offline_images/alice/org/2.jpg"));
    const Json op = {{"id", "op"}, {"type", "uploadGameFile"}, {"payload", {{"path", photo.toStdString()}}}};
    std::function<QCoro::Task<void>(QString)> failing = [](QString) -> QCoro::Task<void> {
        throw StateError(QStringLiteral("database gone"));
        // Never reached, but it makes the lambda a coroutine, so the exception travels inside the
        // task and surfaces when that is awaited, as with a real failed removal.
        co_return;
    };
    EXPECT_THROW(runTask(acknowledgeOutboxOperationAndCleanupMedia(failing, op, QStringLiteral("op"), folders)),
                 StateError);
    EXPECT_TRUE(QFile::exists(photo));
}

} // namespace
} // namespace quorvel::test
