/*
 * Keeps a unit entry's whole journey in memory: finished entries go to stored, photos and other
 * operations to queued, and text left behind by a closed overlay to unsaved. Gates and errors are
 * fields that a test sets before the call they should affect. Sound takes a longer way:
 * createRecorder puts a real WavFileRecorder on top of a FakePcmCapture, and the test pushes sound
 * through it by calling pump on lastCapture.
 */
#pragma once

// The unit entries' environment with answers the test sets: it records every entry stored and
// every operation queued, and records through a capture fed with PCM the test provides.

#include "platform/audio_recorder.h"
#include "services/gameday/game_entry_environment.h"
#include "support/fake_clock.h"
#include "utils/completion.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QtEndian>

#include <exception>
#include <vector>

namespace quorvel::test {

// A microphone that delivers the PCM it was given, on pump().
class FakePcmCapture final : public PcmCapture {
public:
    explicit FakePcmCapture(QByteArray pcm, int rate, bool missing = false)
        : _pcm(std::move(pcm)), _rate(rate), _missing(missing) {}
    // The requested rate and channel count are ignored; the caller has to ask sampleRate and
    // channels for what is really delivered.
    void start(int, int, std::function<void(const QByteArray &)> onPcm) override {
        if (_missing) {
            throw AudioInputMissing(QStringLiteral("no microphone"));
        }
        _onPcm = std::move(onPcm);
        _running = true;
    }
    // Pausing keeps the callback and the position, so resume carries on with the next byte. After
    // stop the callback is gone, and resume alone brings nothing more.
    void suspend() override { _running = false; }
    void resume() override { _running = true; }
    void stop() override {
        _running = false;
        _onPcm = {};
    }
    int sampleRate() const override { return _rate; }
    int channels() const override { return 1; }
    // Delivers bytes of the PCM (what the device would while running).
    void pump(int bytes) {
        if (_onPcm && _running) {
            // The last chunk may be shorter than asked. With 1000 bytes of PCM, pump(600) delivers
            // 600, a second call 400, and further calls an empty chunk.
            const QByteArray chunk = _pcm.mid(_offset, bytes);
            _offset += int(chunk.size());
            _onPcm(chunk);
        }
    }

private:
    QByteArray _pcm;
    int _rate;
    bool _missing;
    int _offset = 0;
    bool _running = false;
    std::function<void(const QByteArray &)> _onPcm;
};

// Speech as 16-bit mono PCM, spoken by espeak-ng into a WAV whose data chunk is returned.
inline QByteArray spokenPcm(const QString &folder, const QString &words, int *rate) {
    const QString wav = QDir(folder).filePath(QStringLiteral("spoken.wav"));
    // Blocks until the program has ended. If it is not installed no file is written, and the
    // caller gets an empty array with its rate unchanged.
    QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, words});
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A WAV header holds the sample rate as a little-endian 32-bit number at byte 24, which is
    // read from here.
    const QByteArray all = file.readAll();
    *rate = int(qFromLittleEndian<quint32>(all.constData() + 24));
    // The chunk's name and its size take four bytes each, so the samples begin 8 bytes further on:
    // with "data" at 36 they start at 44. Without such a chunk the result is empty.
    const int data = int(all.indexOf("data"));
    return data < 0 ? QByteArray() : all.mid(data + 8);
}

// A small JPEG picked from the gallery.
inline QString writeTestPhoto(const QString &folder) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    const QString path = QDir(folder).filePath(QStringLiteral("picked.jpg"));
    image.save(path, "JPG");
    return path;
}

class FakeGameEntryEnvironment final : public GameEntryEnvironment {
public:
    // The clock is kept by reference and must outlive this object.
    FakeGameEntryEnvironment(FakeClock &clock, QString root) : _clock(clock), _root(std::move(root)) {}

    Clock &clock() override { return _clock; }
    QCoro::Task<GameLog> createGameLog(GameLog draft, Game game) override {
        // Counted before the gate and the error, so held and failed attempts are included; stored
        // grows on success alone.
        ++createCalls;
        if (createGate) {
            std::shared_ptr<Completion<void>> gate = createGate;
            co_await Completion<void>::wait(gate);
        }
        if (createError) {
            std::exception_ptr error = createError;
            // Cleared before throwing, so the error hits one attempt and a retry goes through.
            createError = nullptr;
            std::rethrow_exception(error);
        }
        // Built field by field, so whatever is not copied here keeps its default in the stored
        // entry. A draft without an id becomes "new".
        GameLog entry;
        entry.id = draft.id.isEmpty() ? QStringLiteral("new") : draft.id;
        entry.gameId = game.id;
        entry.unitId = draft.unitId;
        entry.memberId = draft.memberId.value_or(QString());
        entry.eventType = draft.eventType;
        entry.message = draft.message;
        entry.occurredAt = draft.occurredAt;
        entry.gameTimeSeconds = draft.gameTimeSeconds;
        stored.push_back(entry);
        co_return entry;
    }
    QCoro::Task<Json> queueEntryPhoto(GameLog entry, Game game, EntryPhoto photo) override {
        // A failed attempt counts too, but queues nothing. As with createError, the error is used
        // up by one call.
        ++photoCalls;
        if (photoError) {
            std::exception_ptr error = photoError;
            photoError = nullptr;
            std::rethrow_exception(error);
        }
        Json payload{{"gameLogId", entry.id.toStdString()},
                     {"organizationId", game.organizationId.toStdString()},
                     {"uploadId", photo.uploadId.toStdString()},
                     {"originalFilename", photo.name.toStdString()}};
        queued.push_back({QStringLiteral("uploadGameFile"), payload});
        co_return payload;
    }
    QCoro::Task<void> queueOperation(outbox::QueuedPayload payload) override {
        queued.push_back({payload.typeText(), payload.stored()});
        co_return;
    }
    void wakeOutbox() override { ++wakes; }
    QCoro::Task<void> processOutboxNow() override {
        ++outboxRuns;
        co_return;
    }
    QCoro::Task<std::optional<PickedFile>> pickImage(bool camera, QPointer<QWidget>) override {
        // Notes whether the camera or the gallery was asked for, also when the pick then fails.
        // Unlike the two errors above, pickError stays set.
        picks << camera;
        if (pickError) {
            std::rethrow_exception(pickError);
        }
        std::optional<PickedFile> answer = nextPick; // a member would be moved out by co_return
        co_return answer;
    }
    std::unique_ptr<AudioRecorder> createRecorder() override {
        auto capture = std::make_unique<FakePcmCapture>(pcm, pcmRate, microphoneMissing);
        // The recorder owns the capture, so this pointer is valid only as long as that recorder
        // lives. Set pcm, pcmRate and microphoneMissing before this call, since they are handed
        // over here.
        lastCapture = capture.get();
        return std::make_unique<WavFileRecorder>(std::move(capture));
    }
    QString mediaRoot() const override { return _root; }
    std::optional<QString> sessionUserId() const override { return userId; }
    void keepUnsavedText(QString memberId, QString gameId, QString unitId, QString text) override {
        const QString key = memberId + u'/' + gameId + u'/' + unitId;
        // Text of nothing but spaces counts as none and also removes an earlier kept text. Other
        // text is stored as typed, without trimming.
        if (text.trimmed().isEmpty()) {
            unsaved.remove(key);
        } else {
            unsaved.insert(key, text);
        }
    }
    std::optional<QString> takeUnsavedText(QString memberId, QString gameId, QString unitId) override {
        const QString key = memberId + u'/' + gameId + u'/' + unitId;
        if (!unsaved.contains(key)) {
            return std::nullopt;
        }
        // Takes the text out, so a second call for the same member, game and unit finds nothing.
        return unsaved.take(key);
    }

    int queuedOf(const QString &type) const {
        int n = 0;
        for (const auto &[queuedType, payload] : queued) {
            n += queuedType == type ? 1 : 0;
        }
        return n;
    }

    std::vector<GameLog> stored;
    // Kept texts by "member/game/unit".
    QHash<QString, QString> unsaved;
    std::vector<std::pair<QString, Json>> queued;
    std::exception_ptr createError;
    // While set, a create waits for it (a commit that is still running).
    std::shared_ptr<Completion<void>> createGate;
    std::exception_ptr photoError;
    std::exception_ptr pickError;
    std::optional<PickedFile> nextPick;
    QList<bool> picks;
    QByteArray pcm;
    int pcmRate = 22050;
    bool microphoneMissing = false;
    FakePcmCapture *lastCapture = nullptr;
    std::optional<QString> userId = QStringLiteral("user/1");
    int createCalls = 0, photoCalls = 0, wakes = 0, outboxRuns = 0;

private:
    FakeClock &_clock;
    QString _root;
};

} // namespace quorvel::test
