// The radio log PDF of a 3-hour session with 600 final entries, against the game protocol PDF of
// the same number of entries in the same run. Goal: under 2 s; "vs_protocol" is the ratio.
#include "services/export/protocol_pdf_service.h"
#include "services/radio_protocol/radio_protocol_pdf_service.h"
#include "support/bench_await.h"
#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>

using namespace quorvel;

namespace {

// Times two services that turn the same 600 messages into finished PDF bytes, one as a game
// protocol and one as a radio log. A shared fixture holds each message twice, as a radio entry and
// as a game log with the same text and time. The protocol benchmark stores its mean seconds in a
// global, and the radio benchmark reports its own mean relative to it.
constexpr int kRadioBenchEntries = 600;

// The text depends only on i, so every run lays out the same lengths. After the prefix come at
// most 40 to 299 characters, cut from one to three copies of the 118-character phrase. For i = 1
// that is 77 characters; for i = 3 the limit is 151, but the single copy ends at 118.
QString radioBenchMessage(int i) {
    static const QString words = QStringLiteral(
        "Zentrale an 200, Bewegung am Block C, bitte zwei Kräfte zum Tor 3, Sanität informiert, Lage ruhig, "
        "verstanden, komme. ");
    return QStringLiteral("Funkspruch %1: ").arg(i) + words.repeated(1 + i % 3).left(40 + (i * 37) % 260);
}

struct RadioBenchFixture {
    RadioProtocolSession session;
    QList<RadioProtocolEntry> entries;
    ProtocolPdfRequest protocol;

    RadioBenchFixture() {
        session.id = QStringLiteral("s");
        session.title = QStringLiteral("FC Musterstadt 1910 \u2013 SV Beispiel e.V.");
        session.startedAt = Timestamp::parse(u"2024-09-14T15:00:00Z");
        session.endedAt = session.startedAt.addSeconds(3 * 3600);
        session.analysisStatus = QStringLiteral("ready");
        protocol.game.id = QStringLiteral("g");
        protocol.game.organizationId = QStringLiteral("org");
        protocol.game.gameDate = Timestamp::parse(u"2024-09-14");
        protocol.game.homeTeam = QStringLiteral("FC Musterstadt 1910");
        protocol.game.guestTeam = QStringLiteral("SV Beispiel e.V.");
        for (int i = 0; i < kRadioBenchEntries; ++i) {
            RadioProtocolEntry entry;
            entry.id = QStringLiteral("e%1").arg(i);
            entry.sessionId = session.id;
            // Widened to 64 bits before multiplying. 600 entries at 18 seconds fill the 10,800
            // seconds of the session; the last starts at 10,782,000 ms and ends 14 seconds before
            // the session does.
            entry.startOffsetMs = qint64(i) * 18000; // 3 hours
            entry.endOffsetMs = entry.startOffsetMs + 4000;
            entry.rawText = radioBenchMessage(i);
            entry.analysisState = QStringLiteral("final");
            entry.speakerCluster = QStringLiteral("speaker_%1").arg(i % 4);
            entry.speakerLabel = QStringLiteral("Sprecher %1").arg(i % 4);
            // Roles cycle through nine values and speakers through four, so one speaker appears
            // under changing roles: entries 0 and 4 share speaker_0 but carry 100 and 104.
            entry.roleLabel = QStringLiteral("Ordner %1").arg(100 + i % 9);
            // Marks every fifth entry, 120 of the 600.
            entry.needsReview = i % 5 == 0;
            entry.sourceEntryIds = {entry.id};
            entry.speakerClusters = {entry.speakerCluster};
            entries.push_back(entry);
            GameLog log;
            log.id = QStringLiteral("l%1").arg(i);
            log.gameId = protocol.game.id;
            log.message = entry.rawText;
            // Uses the entry's own offset, so both documents show the message at the same moment.
            log.occurredAt = session.startedAt.addMillis(entry.startOffsetMs);
            protocol.logs.push_back(log);
        }
    }
};

RadioBenchFixture &radioBenchFixture() {
    static RadioBenchFixture fixture;
    return fixture;
}

// Zero means that the protocol benchmark has not run, for instance when only the radio one is
// selected.
double g_protocolSeconds = 0;

void BM_ProtocolPdf600(benchmark::State &state) {
    RadioBenchFixture &f = radioBenchFixture();
    // No file source is set here, unlike in the benchmark with photos; the request consists of the
    // game and its logs.
    ProtocolPdfService service(ProtocolPdfService::Dependencies{});
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        auto document = bench::await(service.generateProtocolPdf(f.protocol));
        // Saving belongs inside the timed span because the radio service's build also returns
        // finished bytes. DoNotOptimize keeps the otherwise unused result from being dropped.
        benchmark::DoNotOptimize(document->save());
        total += timer.nsecsElapsed() / 1e9;
    }
    g_protocolSeconds = total / double(state.iterations());
    state.counters["seconds"] = g_protocolSeconds;
}

void BM_RadioProtocolPdf600(benchmark::State &state) {
    RadioBenchFixture &f = radioBenchFixture();
    RadioProtocolPdfService service;
    QElapsedTimer timer;
    double total = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        timer.start();
        const QByteArray pdf = service.build(f.entries, f.session);
        total += timer.nsecsElapsed() / 1e9;
        bytes = pdf.size();
    }
    const double seconds = total / double(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["pdf_kB"] = double(bytes) / 1024;
    // Guards the division: without a baseline the counter is left out.
    if (g_protocolSeconds > 0) {
        state.counters["vs_protocol"] = seconds / g_protocolSeconds;
    }
}

} // namespace

int main(int argc, char **argv) {
    // Comes before the application object, whose constructor settles the platform plugin.
    quorvel::bench::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    radioBenchFixture();
    // The protocol runs first so the radio log's row can report the ratio.
    benchmark::RegisterBenchmark("BM_ProtocolPdf600", BM_ProtocolPdf600)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("BM_RadioProtocolPdf600", BM_RadioProtocolPdf600)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    quorvel::bench::runSelectedBenchmarks(argc, argv);
    return 0;
}
