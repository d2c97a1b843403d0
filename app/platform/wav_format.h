#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// The canonical 44-byte header of uncompressed 16-bit PCM WAV, and a reader of WAV files that
// walks their chunks.
struct WavFormat {
    static constexpr int kHeaderBytes = 44;

    int sampleRate = 16000;
    int channels = 1;
    int bitsPerSample = 16;
    int byteRate = 32000;
    qint64 dataOffset = kHeaderBytes;
    qint64 dataBytes = 0;

    // dataBytes is limited to what the 32-bit size fields hold.
    static QByteArray header(qint64 dataBytes, int sampleRate = 16000, int channels = 1);
    // The format of a WAV image: RIFF/WAVE with a "fmt " chunk before the first "data" chunk.
    // Chunks of odd size carry a pad byte. None when the image is no WAV, or cut off before its
    // data chunk starts; a data chunk cut off after its start counts as far as it goes.
    static std::optional<WavFormat> parse(const QByteArray &bytes);
    static std::optional<WavFormat> parseFile(const QString &path);

    qint64 durationMicros() const { return byteRate > 0 ? dataBytes * 1000000 / byteRate : 0; }
};

} // namespace quorvel
