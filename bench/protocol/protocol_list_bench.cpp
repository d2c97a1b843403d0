// The protocol list of a match day with 2,000 entries, 300 of them with a photo: the model reset
// from the local copy, the paint of the rows in view, and one keystroke of the search. Each has a
// bare baseline in the same run: a QListView over a QStringListModel of the same messages (reset,
// paint, and a fixed-string filter through a QSortFilterProxyModel).
#include "platform/memory_allocator.h"
#include "screens/protocol/game_logs_screen.h"
#include "theme/app_theme.h"

#include "protocol/fake_protocol_environment.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>

#include <memory>

using namespace quorvel;

namespace {

constexpr int kEntries = 2000;
constexpr int kPhotos = 300;

QString entryId(int i) {
    return QStringLiteral("%1-1111-4222-8333-444455556666").arg(i, 8, 16, QLatin1Char('0'));
}

// Until the view has laid out its rows.
void settle(QListView *view) {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    view->doItemsLayout();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One match day: unit messages from a few radio partners and reporters, with goals and phases.
struct MatchDay {
    MatchDay() : env(dir.filePath(QStringLiteral("prefs.json"))) {
        game.id = test::kProtocolGame;
        game.organizationId = test::kProtocolOrg;
        game.homeTeam = QStringLiteral("Rot Weiss");
        game.guestTeam = QStringLiteral("Eintracht");
        game.kickoffAt = Timestamp::parse(u"2026-05-02T13:30:00Z");
        const QStringList units{QStringLiteral("Nord"), QStringLiteral("Süd"), QStringLiteral("Gästeblock"),
                                QStringLiteral("Haupttribüne")};
        for (int u = 0; u < units.size(); ++u) {
            Unit unit;
            unit.id = QStringLiteral("u%1").arg(u);
            unit.name = units[u];
            env.units.push_back(unit);
        }
        Member member;
        member.id = QStringLiteral("m1");
        member.firstName = QStringLiteral("Anna");
        member.lastName = QStringLiteral("Müller");
        env.members.push_back(member);
        const QStringList phrases{QStringLiteral("Lage ruhig, keine Vorkommnisse"),
                                  QStringLiteral("Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert"),
                                  QStringLiteral("Starker Andrang am Eingang, zusätzliche Ordner angefordert und "
                                                 "Zugang geöffnet, bis sich die Schlange aufgelöst hat"),
                                  QStringLiteral("Sanitäter zu Block C gerufen")};
        for (int i = 0; i < kEntries; ++i) {
            GameLog log;
            log.id = entryId(i);
            log.gameId = game.id;
            log.message = phrases[i % phrases.size()] + QStringLiteral(" #") + QString::number(i);
            log.occurredAt = game.kickoffAt->addSeconds(i * 4);
            log.gameTimeSource = GameTimeSource::automatic;
            if (i % 50 == 0) {
                log.eventType = QStringLiteral("game_event");
                log.eventCode = QStringLiteral("goal");
                log.teamSide = QStringLiteral("home");
            } else {
                log.eventType = QStringLiteral("unit_log");
                log.unitId = QStringLiteral("u%1").arg(i % 4);
                log.memberId = QStringLiteral("m1");
            }
            env.logs.push_back(log);
            messages << log.message;
        }
        for (int p = 0; p < kPhotos; ++p) {
            const QString id = entryId(p * (kEntries / kPhotos));
            env.repositoryCounts.insert(id, GameLogMediaCount{1, 0});
            env.fileRows.push_back(Json{{"id", QStringLiteral("f%1").arg(p).toStdString()},
                                        {"game_log_id", id.toStdString()},
                                        {"file_path", QStringLiteral("games/p%1.jpg").arg(p).toStdString()},
                                        {"file_type", "photo"},
                                        {"created_at", "2026-05-02T13:40:00Z"}});
        }
    }

    std::unique_ptr<GameLogsScreen> open() {
        GameLogsArguments args;
        args.game = game;
        args.canControlGame = true;
        auto screen = std::make_unique<GameLogsScreen>(env, std::move(args));
        screen->resize(1280, 720);
        screen->show();
        settle(screen->list());
        return screen;
    }

    QTemporaryDir dir;
    test::FakeProtocolEnvironment env;
    Game game;
    QStringList messages;
};

MatchDay &matchDay() {
    static MatchDay day;
    return day;
}

std::unique_ptr<QListView> bareList(QAbstractItemModel *model) {
    auto view = std::make_unique<QListView>();
    view->setModel(model);
    view->setWordWrap(true);
    view->resize(1280, 720);
    view->show();
    settle(view.get());
    return view;
}

void BM_ProtocolModelReset(benchmark::State &state) {
    auto screen = matchDay().open();
    const std::vector<GameLog> &entries = screen->state().entries();
    for (auto _ : state) {
        screen->model()->setRows(GameLogsScreen::rowsFor(screen->state(), entries));
        benchmark::DoNotOptimize(screen->model()->rowCount());
    }
    state.counters["rows"] = static_cast<double>(screen->model()->rowCount());
}
BENCHMARK(BM_ProtocolModelReset)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BareListModelReset(benchmark::State &state) {
    QStringListModel model;
    auto view = bareList(&model);
    const std::vector<GameLog> &entries = matchDay().env.logs;
    for (auto _ : state) {
        QStringList messages;
        messages.reserve(static_cast<qsizetype>(entries.size()));
        for (const GameLog &entry : entries) {
            messages << entry.message;
        }
        model.setStringList(messages);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_BareListModelReset)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ProtocolVisibleRowsPaint(benchmark::State &state) {
    auto screen = matchDay().open();
    QWidget *viewport = screen->list()->viewport();
    QPixmap frame(viewport->size());
    state.counters["shown"] = screen->list()->indexAt(QPoint(40, 40)).isValid() ? 1 : 0;
    for (auto _ : state) {
        viewport->render(&frame);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_ProtocolVisibleRowsPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BareListVisibleRowsPaint(benchmark::State &state) {
    QStringListModel model(matchDay().messages);
    auto view = bareList(&model);
    QWidget *viewport = view->viewport();
    QPixmap frame(viewport->size());
    for (auto _ : state) {
        viewport->render(&frame);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_BareListVisibleRowsPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One keystroke: the query grows by a letter or loses it again, and the list follows.
void BM_ProtocolSearchKeystroke(benchmark::State &state) {
    auto screen = matchDay().open();
    bool longer = false;
    for (auto _ : state) {
        screen->searchField()->setText(longer ? QStringLiteral("mulle") : QStringLiteral("mull"));
        longer = !longer;
        benchmark::DoNotOptimize(screen->model()->rowCount());
    }
}
BENCHMARK(BM_ProtocolSearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BareListSearchKeystroke(benchmark::State &state) {
    QStringListModel model(matchDay().messages);
    QSortFilterProxyModel filter;
    filter.setSourceModel(&model);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto view = bareList(&filter);
    bool longer = false;
    for (auto _ : state) {
        filter.setFilterFixedString(longer ? QStringLiteral("ruhi") : QStringLiteral("ruh"));
        longer = !longer;
        benchmark::DoNotOptimize(filter.rowCount());
    }
}
BENCHMARK(BM_BareListSearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    theme::AppTheme::lightTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
