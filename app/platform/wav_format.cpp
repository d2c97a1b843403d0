/*
 * Builds the header for 16-bit PCM WAV data and locates the format and sample data inside an
 * existing WAV image. The little-endian helpers serve both directions, so the result doesn't
 * depend on the host's byte order. Reading goes from parseFile(), which loads the whole file, to
 * parse(), which steps from chunk to chunk until it reaches the sample data.
 */
#include "platform/wav_format.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace quorvel {

namespace {

void putWavLe32(QByteArray &out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putWavLe16(QByteArray &out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// No bounds check here: the caller makes sure that four bytes exist from at onwards.
quint32 wavLe32(const QByteArray &bytes, qint64 at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 wavLe16(const QByteArray &bytes, qint64 at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

} // namespace

QByteArray WavFormat::header(qint64 dataBytes, int sampleRate, int channels) {
    // A negative length becomes 0, and the upper limit keeps size + 36 below from wrapping round
    // in 32 bits.
    const quint32 size = quint32(std::clamp<qint64>(dataBytes, 0, 2147483647));
    QByteArray out;
    out.reserve(kHeaderBytes);
    out.append("RIFF", 4);
    putWavLe32(out, size + 36);
    out.append("WAVEfmt ", 8);
    putWavLe32(out, 16);
    putWavLe16(out, 1);
    putWavLe16(out, quint16(channels));
    putWavLe32(out, quint32(sampleRate));
    putWavLe32(out, quint32(sampleRate * channels * 2));
    putWavLe16(out, quint16(channels * 2));
    putWavLe16(out, 16);
    out.append("data", 4);
    putWavLe32(out, size);
    return out;
}

std::optional<WavFormat> WavFormat::parse(const QByteArray &bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    WavFormat format;
    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        // Held in 64 bits, so a huge declared size moves at past the end and stops the loop
        // instead of wrapping.
        const qint64 size = wavLe32(bytes, at + 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()) {
                return std::nullopt;
            }
            if (wavLe16(bytes, body) != 1) {
                return std::nullopt; // only uncompressed PCM
            }
            format.channels = wavLe16(bytes, body + 2);
            format.sampleRate = int(wavLe32(bytes, body + 4));
            format.byteRate = int(wavLe32(bytes, body + 8));
            format.bitsPerSample = wavLe16(bytes, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                return std::nullopt;
            }
            format.dataOffset = body;
            format.dataBytes = std::min<qint64>(size, bytes.size() - body);
            return format;
        }
        // A 5-byte chunk with its body at 20 puts the next header at 20 + 5 + 1 = 26.
        at = body + size + (size % 2);
    }
    return std::nullopt;
}

std::optional<WavFormat> WavFormat::parseFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return parse(file.readAll());
}

} // namespace quorvel
