/*
 * Stands in for the outside world of the protocol export and reads the finished document back. The
 * fakes answer from maps and flags that a test fills in beforehand, and count or list the requests
 * they receive, in most cases before a set failure is thrown. HTTP answers can be delayed on the
 * test's clock. The PDF reader writes the bytes to a temporary folder and runs poppler's
 * command-line programs on them, so pdfinfo and pdftotext have to be installed.
 */
#pragma once

// Fakes and helpers of the protocol export tests: the audit trail, the game's files, the club
// logo lookup and its HTTP transport, and reading a PDF back with poppler.

#include "services/export/protocol_pdf_service.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/opaque_image_bytes.h"
#include "support/recording_audit_log.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace quorvel::test {

// Local times in these tests are German ones.
inline void useGermanTime() {
    // The C library keeps the zone it has read, so tzset has to follow the change. The setting
    // holds for the whole process, not just for the calling test.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

class FakeFiles final : public ProtocolFileSource {
public:
    QCoro::Task<Json> getFilesWithGameLogs(QString) override {
        ++listings;
        if (failListing) {
            throw AppException(QStringLiteral("no connection"));
        }
        // Hands out a copy, so the rows are still there for the next listing.
        co_return Json(rows);
    }
    QCoro::Task<QByteArray> downloadFileBytes(QString path) override {
        downloads.push_back(path);
        const auto it = bytes.find(path);
        // A path without bytes fails like a missing object, and it is still listed in downloads.
        if (it == bytes.end()) {
            throw AppException(QStringLiteral("Object not found"));
        }
        co_return QByteArray(it->second);
    }
    Json rows = Json::array();
    bool failListing = false;
    std::map<QString, QByteArray> bytes;
    int listings = 0;
    QStringList downloads;
};

class FakeClubLogos final : public PublishedClubLogos {
public:
    QCoro::Task<void> initialize() override {
        ++initialized;
        co_return;
    }
    std::optional<QUrl> logoUrlFor(const QString &clubName) const override {
        const auto it = urls.find(clubName);
        return it == urls.end() ? std::nullopt : std::optional<QUrl>(it->second);
    }
    QCoro::Task<std::optional<QImage>> ownClubLogo(QString organizationId, QString clubName) override {
        // Recorded as organization and club, for example "org-1/FC Heim 1", whether or not a logo
        // is found.
        ownAsked << organizationId + QLatin1Char('/') + clubName;
        const auto it = own.find(clubName);
        co_return it == own.end() ? std::nullopt : std::optional<QImage>(it->second);
    }
    std::map<QString, QUrl> urls;
    std::map<QString, QImage> own; // the holding club's own logo, by its name
    QStringList ownAsked;
    int initialized = 0;
};

// Answers each address with a set response, optionally after a delay on the fake clock.
class FakeHttp final : public supabase::HttpClient {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        std::chrono::milliseconds delay{0};
        bool fail = false;
    };
    explicit FakeHttp(Clock &clock) : _clock(clock) {}
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        // An address without a set answer gets a default one: status 200 with an empty body, at
        // once. The answer is copied before any wait, so changing the map does not affect a
        // request under way.
        const Answer answer = answers[request.url.toString()];
        requests.push_back(request);
        // The request is already recorded while it waits, so a test can see it before moving the
        // clock on. A set failure comes after the delay, which allows for a slow failure too.
        if (answer.delay.count() > 0) {
            co_await sleepFor(_clock, answer.delay);
        }
        if (answer.fail) {
            throw supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused,
                                               QStringLiteral("connection refused"));
        }
        supabase::HttpResponse response;
        response.status = answer.status;
        response.body = answer.body;
        co_return response;
    }
    std::map<QString, Answer> answers;
    std::vector<supabase::HttpRequest> requests;

private:
    Clock &_clock;
};

inline QByteArray imageBytes(QSize size, QColor color, const char *format = "PNG") {
    return opaqueImageBytes(color, size, format);
}

// A PDF written to a temporary folder and read back with poppler's tools.
class PdfOnDisk {
public:
    // The file is closed when the constructor ends, so the bytes are on disk before run starts a
    // program on them.
    explicit PdfOnDisk(const QByteArray &bytes) {
        _path = _dir.filePath(QStringLiteral("out.pdf"));
        QFile file(_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // To look at the pages: QUORVEL_KEEP_TEST_PDFS=<folder> keeps a copy named after the test.
        const QString keep = qEnvironmentVariable("QUORVEL_KEEP_TEST_PDFS");
        if (!keep.isEmpty()) {
            // A parameterised test's name ends in "/<value>".
            const QString name = keep + QLatin1Char('/') +
                                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                     .replace(QLatin1Char('/'), QLatin1Char('_'));
            int n = 1;
            // Takes the first free number, so a test that writes several PDFs keeps them as
            // "Name-1.pdf", "Name-2.pdf" and so on.
            while (QFile::exists(name + QStringLiteral("-%1.pdf").arg(n))) {
                ++n;
            }
            // QFile closes the file before copying it, so the copy has all the bytes written
            // above.
            file.copy(name + QStringLiteral("-%1.pdf").arg(n));
        }
    }
    QString path() const { return _path; }
    QString run(const QString &program, QStringList arguments) const {
        QProcess process;
        arguments.push_back(_path);
        // pdftotext takes the output after the input, and "-" sends the text to standard output;
        // without it the text would go to a file. pdfinfo prints there by itself.
        if (program == QLatin1String("pdftotext")) {
            arguments.push_back(QStringLiteral("-"));
        }
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    int pages() const {
        const QString info = run(QStringLiteral("pdfinfo"), {});
        for (const QString &line : info.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Pages:"))) {
                // "Pages:" has six characters, so a line such as "Pages:   3" leaves 3 after
                // trimming. Output without that line gives -1.
                return line.mid(6).trimmed().toInt();
            }
        }
        return -1;
    }
    // The text of each page.
    QStringList pageTexts() const {
        QStringList texts = run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8")})
                                .split(QLatin1Char('\f'));
        // pdftotext ends each page with a form feed, so two pages split into three pieces, the
        // last one empty. One piece at most is dropped, so a blank last page still counts as a
        // page.
        if (!texts.isEmpty() && texts.last().trimmed().isEmpty()) {
            texts.removeLast();
        }
        return texts;
    }

private:
    // The folder is deleted together with this object, so path() is of use just as long as the
    // object lives.
    QTemporaryDir _dir;
    QString _path;
};

} // namespace quorvel::test
