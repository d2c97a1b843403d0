// The protocol list of a match day with 20, 200, 2,000 and 20,000 entries, 15 % of them with a
// photo: the list after a change in the local copy (read from the local database, the model reset
// and the list's layout), the paint of the rows in view, and one keystroke of the search with the
// layout that follows it. Each runs in turns with its bare baseline in the same iteration, the
// first of the two alternating: a QListView over a QStringListModel of the same messages (read bare
// from the same local database, reset and laid out; painted). The keystroke's baseline is the bare
// filter: the entries' search texts (message, radio partner, reporter, time) through a
// QSortFilterProxyModel by the same query, so that both find the same rows, in a list of rows of
// one height laid out. The iteration's time is the protocol's; bare_ms is the baseline's mean and
// ratio the one over the other.
#include "platform/memory_allocator.h"
#include "screens/protocol/game_logs_screen.h"
#include "services/protocol/protocol_log_search.h"

#include "protocol/fake_protocol_environment.h"
#include "support/bench_screens.h"
#include "support/local_copy.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

using namespace quorvel;

namespace {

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

// The protocol's environment whose entries come from a signed-in viewer's local database, as the
// application's do; the rest stays the in-memory double's.
class LocalCopyProtocolEnvironment final : public test::FakeProtocolEnvironment {
public:
    LocalCopyProtocolEnvironment(QString prefsPath, bench::LocalCopy &copy)
        : FakeProtocolEnvironment(std::move(prefsPath)), _copy(copy) {}
    QCoro::Task<Logs> getGameLogsLocalFirst(QString gameId, std::chrono::milliseconds interval,
                                            std::function<void()> onFresh) override {
        LocalFirstReadService::OnFresh<Logs> fresh = [onFresh](const Logs &) {
            if (onFresh) {
                onFresh();
            }
        };
        auto reading = _copy.reads->getGameLogsLocalFirst(gameId, interval, std::move(fresh));
        co_return co_await reading;
    }
    QCoro::Task<Logs> getLocalGameLogs(QString gameId) override {
        auto reading = _copy.localDb->logs().getGameLogs(gameId);
        co_return co_await reading;
    }

private:
    bench::LocalCopy &_copy;
};

// One match day: unit messages from a few radio partners and reporters, with goals and phases,
// in the viewer's local copy.
struct MatchDay {
    explicit MatchDay(int entries)
        : copy(QStringLiteral("viewer-1")), env(dir.filePath(QStringLiteral("prefs.json")), copy) {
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
        for (int i = 0; i < entries; ++i) {
            GameLog log;
            log.id = entryId(i);
            log.gameId = game.id;
            log.message = phrases[i % phrases.size()] + QStringLiteral(" #") + QString::number(i);
            log.occurredAt = game.kickoffAt->addSeconds(i * 4);
            log.createdAt = log.occurredAt;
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
            logs.push_back(log);
            messages << log.message;
            const std::optional<QString> unitName =
                log.unitId ? std::optional<QString>(units[i % 4]) : std::optional<QString>();
            const std::optional<QString> reporterName =
                log.memberId ? std::optional<QString>(QStringLiteral("Anna Müller")) : std::optional<QString>();
            searchTexts << normalizeProtocolSearchText(protocolSearchText(
                log.message, unitName, reporterName, protocolClockTime(log.occurredAt), std::nullopt));
        }
        const int photos = entries * 15 / 100;
        for (int p = 0; p < photos; ++p) {
            const QString id = entryId(p * (entries / photos));
            env.repositoryCounts.insert(id, GameLogMediaCount{1, 0});
            env.fileRows.push_back(Json{{"id", QStringLiteral("f%1").arg(p).toStdString()},
                                        {"game_log_id", id.toStdString()},
                                        {"file_path", QStringLiteral("games/p%1.jpg").arg(p).toStdString()},
                                        {"file_type", "photo"},
                                        {"created_at", "2026-05-02T13:40:00Z"}});
        }
        env.logs = logs;
        bench::GameContents contents;
        contents.game = game;
        contents.logs = logs;
        copy.store(contents);
    }

    // Another entry's text in the local copy, as a change from the feed brings it: the list then
    // differs from the one shown.
    void changeOneEntry() {
        logs.front().message = logs.front().message.endsWith(QLatin1Char('!')) ? logs.front().message.chopped(1)
                                                                               : logs.front().message + u'!';
        bench::await(copy.localDb->logs().replaceGameLogs(game.id, logs));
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
    bench::LocalCopy copy;
    LocalCopyProtocolEnvironment env;
    Game game;
    std::vector<GameLog> logs;
    QStringList messages;
    QStringList searchTexts;
};

MatchDay &matchDay(int entries) {
    static std::map<int, std::unique_ptr<MatchDay>> days;
    auto &day = days[entries];
    if (!day) {
        day = std::make_unique<MatchDay>(entries);
    }
    return *day;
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

double elapsedMs(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// One iteration: the protocol's work and the bare one in turns, the first alternating; the
// iteration's time is the protocol's.
class Turns {
public:
    explicit Turns(benchmark::State &state) : _state(state) {}
    void run(const std::function<void()> &product, const std::function<void()> &bare) {
        double productMs = 0;
        double bareMs = 0;
        if (_productFirst) {
            productMs = elapsedMs(product);
            bareMs = elapsedMs(bare);
        } else {
            bareMs = elapsedMs(bare);
            productMs = elapsedMs(product);
        }
        _productFirst = !_productFirst;
        _product += productMs;
        _bare += bareMs;
        _state.SetIterationTime(productMs / 1e3);
    }
    ~Turns() {
        _state.counters["bare_ms"] = benchmark::Counter(_bare, benchmark::Counter::kAvgIterations);
        _state.counters["ratio"] = _bare > 0 ? _product / _bare : 0;
    }

private:
    benchmark::State &_state;
    bool _productFirst = true;
    double _product = 0;
    double _bare = 0;
};

void entryArgs(benchmark::internal::Benchmark *b) {
    b->ArgName("entries")->Arg(20)->Arg(200)->Arg(2000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// A change in the local copy, read back and shown: the list's model reset and its layout.
void BM_ProtocolResetFromLocalCopy(benchmark::State &state) {
    MatchDay &day = matchDay(int(state.range(0)));
    auto screen = day.open();
    QStringListModel model;
    auto view = bareList(&model);
    const QString gameId = day.game.id;
    {
        Turns turns(state);
        for (auto _ : state) {
            state.PauseTiming();
            day.changeOneEntry();
            state.ResumeTiming();
            turns.run(
                [&] {
                    bench::await(screen->state().load());
                    screen->list()->doItemsLayout();
                },
                [&] {
                    const std::vector<GameLog> entries = bench::await(day.copy.localDb->logs().getGameLogs(gameId));
                    QStringList messages;
                    messages.reserve(qsizetype(entries.size()));
                    for (const GameLog &entry : entries) {
                        messages << entry.message;
                    }
                    model.setStringList(messages);
                    view->doItemsLayout();
                });
        }
    }
    state.counters["rows"] = double(screen->model()->rowCount());
}
BENCHMARK(BM_ProtocolResetFromLocalCopy)->Apply(entryArgs)->Iterations(30);

void BM_ProtocolVisibleRowsPaint(benchmark::State &state) {
    MatchDay &day = matchDay(int(state.range(0)));
    auto screen = day.open();
    QStringListModel model(day.messages);
    auto view = bareList(&model);
    QWidget *viewport = screen->list()->viewport();
    QWidget *bareViewport = view->viewport();
    QPixmap frame(viewport->size());
    QPixmap bareFrame(bareViewport->size());
    state.counters["shown"] = screen->list()->indexAt(QPoint(40, 40)).isValid() ? 1 : 0;
    Turns turns(state);
    for (auto _ : state) {
        turns.run(
            [&] {
                viewport->render(&frame);
                benchmark::DoNotOptimize(frame);
            },
            [&] {
                bareViewport->render(&bareFrame);
                benchmark::DoNotOptimize(bareFrame);
            });
    }
}
BENCHMARK(BM_ProtocolVisibleRowsPaint)->Apply(entryArgs)->MinTime(1.0);

// One keystroke: the query grows by a letter or loses it again, and the list follows.
void BM_ProtocolSearchKeystroke(benchmark::State &state) {
    MatchDay &day = matchDay(int(state.range(0)));
    auto screen = day.open();
    QStringListModel model(day.searchTexts);
    QSortFilterProxyModel filter;
    filter.setSourceModel(&model);
    auto view = bareList(&filter);
    view->setWordWrap(false);
    view->setUniformItemSizes(true);
    bool longer = false;
    Turns turns(state);
    for (auto _ : state) {
        turns.run(
            [&] {
                screen->searchField()->setText(longer ? QStringLiteral("mulle") : QStringLiteral("mull"));
                screen->list()->doItemsLayout();
                benchmark::DoNotOptimize(screen->model()->rowCount());
            },
            [&] {
                filter.setFilterFixedString(longer ? QStringLiteral("mulle") : QStringLiteral("mull"));
                view->doItemsLayout();
                benchmark::DoNotOptimize(filter.rowCount());
            });
        longer = !longer;
    }
    state.counters["found"] = double(screen->model()->rowCount());
    state.counters["bare_found"] = double(filter.rowCount());
}
BENCHMARK(BM_ProtocolSearchKeystroke)->Apply(entryArgs)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    quorvel::keepFreedMemoryInProcess();
    quorvel::bench::preferOffscreenPlatform();
    return quorvel::bench::runScreenBenchmarks(argc, argv);
}
