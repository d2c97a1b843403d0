// The first match day as a newcomer plays it, through the running application's window against
// the local backend, by the mouse where a person would use it: the drawer's game overview and
// the quick-create cards; the game day played to the second half with a goal, then its clock
// corrected; a unit tapped by mistake and its entry given up; in the workspace, the reporters
// offered, an entry the backend refuses, the protocol searched and the PDF saved. With
// $QUORVEL_RENDER_DIR set, the steps are saved as pictures.

#include "../../home/dashboard_games.h"
#include "backend_harness.h"
#include "demo_window_test.h"
#include "domain_seed.h"
#include "first_value.h"
#include "game_unified/backend/workspace_protocol_answers.h"
#include "window_app.h"
#include "window_steps.h"

#include "models/game_time_calculator.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_export_config_screen.h"
#include "screens/game_unified/game_unified_menu_state.h"
#include "screens/game_unified/game_unified_protocol_state.h"
#include "screens/game_unified/game_unified_protocol_tab.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/gameday/gameday_entry_overlay.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_frame.h"
#include "screens/home/home_screen.h"
#include "screens/planning/game_create_selection_screen.h"
#include "screens/planning/season_games_screen.h"
#include "screens/protocol/protocol_entry_view.h"
#include "services/core/deep_link_service.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/shell_services.h"
#include "support/coro_test.h"
#include "support/screen_look.h"
#include "support/window_click.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

const QString kRoadSeason = QStringLiteral("d0000000-0000-4000-8000-000000000301");

// What a protocol marker looked like: a correction of the clock must leave it as recorded.
struct RecordedMarker {
    QString id;
    QString message;
    Timestamp occurredAt;
};

class FirstMatchDayWindowTest : public DemoWindowTest {
protected:
    FirstMatchDayWindowTest() { closeAfter = 3000ms; }
    void seed() override {
        DemoWindowTest::seed();
        // The demo club has newer terms to accept; the consent gate would cover the drawer's pages.
        b.sql("INSERT INTO public.organization_legal_document_acceptances (id, organization_id, document_version_id, "
              "document_key, version_number) VALUES ('d0000000-0000-4000-8000-0000000009f2', "
              "'d0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000981', 'terms', 2) "
              "ON CONFLICT DO NOTHING");
    }
    void TearDown() override {
        b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE id = "
              "'d0000000-0000-4000-8000-0000000009f2'");
        DemoWindowTest::TearDown();
    }

    template <typename W> W *inWindow(const char *name) const {
        return app->window() ? app->window()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    // The named widget shown, enabled and under nothing else, so a click reaches it.
    bool clickable(const QWidget *w) const { return w && w->isVisible() && w->isEnabled() && coveredBy(w).isEmpty(); }
    // The named widget once it can be clicked and stands still: sheets and questions slide in,
    // and a press on a moving button lands beside it.
    template <typename W> W *waitClickable(const char *name, std::chrono::milliseconds limit = 30s) {
        W *found = nullptr;
        QPoint last(-1, -1);
        const bool still = pollUntil(
            [&] {
                found = inWindow<W>(name);
                const QPoint now = clickable(found) ? windowPointOf(found) : QPoint(-1, -1);
                const bool same = now != QPoint(-1, -1) && now == last;
                last = now;
                drainEvents(60ms);
                return same;
            },
            limit);
        return still && clickable(found) ? found : nullptr;
    }
    bool click(const char *name, std::chrono::milliseconds limit = 30s) {
        QWidget *target = waitClickable<QWidget>(name, limit);
        if (!target) {
            return false;
        }
        clickThroughWindow(target);
        return true;
    }
    void shot(const QString &step) {
        if (!folder.isEmpty() && app->window()) {
            drainEvents(400ms);
            app->window()->grab().save(QStringLiteral("%1/first_match_day_%2.png").arg(folder, step));
        }
    }
    std::vector<GameLog> localLogs() {
        return runTask(app->services().backendServices().localDatabase().logs().getGameLogs(kDemoGame1));
    }
    std::map<QString, RecordedMarker> markers() {
        std::map<QString, RecordedMarker> found;
        for (const GameLog &log : localLogs()) {
            if (log.isTimeMarker && log.eventCode) {
                found[*log.eventCode] = {log.id, log.message, log.occurredAt};
            }
        }
        return found;
    }
    // Closes the sheets left open over the game page by their close buttons.
    bool closeSheets() {
        return pollUntil([&] {
            QList<QToolButton *> open;
            for (auto *close : app->window()->findChildren<QToolButton *>(QStringLiteral("app_sheet_close"))) {
                if (close->isVisible()) {
                    open << close;
                }
            }
            if (!open.isEmpty() && clickable(open.last())) {
                clickThroughWindow(open.last());
            }
            return open.isEmpty();
        });
    }
    // Presses the game page's primary phase button and confirms its question, all by the mouse.
    bool playStep(GameDayScreen &screen, const QString &expectedStatus) {
        const auto questionShown = [&] {
            for (auto *accept : app->window()->findChildren<QWidget *>(QStringLiteral("app_confirm_accept"))) {
                if (accept->isVisible()) {
                    return true;
                }
            }
            return false;
        };
        const auto failed = [&](const char *stage) {
            ADD_FAILURE() << "towards " << expectedStatus.toStdString() << ": " << stage << ", status "
                          << screen.state().current().status.value_or(QString()).toStdString() << ", the button "
                          << coveredBy(inWindow<QWidget>("gameday_primary_action")).toStdString();
            shot(QStringLiteral("failed_towards_") + expectedStatus);
            return false;
        };
        const auto reached = [&] { return screen.state().current().status == expectedStatus; };
        // The last step's question has gone before the next is asked.
        if (!pollUntil([&] { return !questionShown(); })) {
            return failed("the last question stayed");
        }
        // A press while the question still slides in can land beside its button and dismiss it:
        // the person then asks again, and presses once the button stands still.
        for (int attempt = 0; attempt < 3 && !reached(); ++attempt) {
            if (!questionShown() && (!click("gameday_primary_action") || !pollUntil(questionShown))) {
                return failed("no question");
            }
            QWidget *accept = nullptr;
            QPoint last(-1, -1);
            pollUntil([&] {
                accept = nullptr;
                for (auto *shown : app->window()->findChildren<QWidget *>(QStringLiteral("app_confirm_accept"))) {
                    if (clickable(shown)) {
                        accept = shown;
                    }
                }
                const QPoint now = accept ? windowPointOf(accept) : QPoint(-1, -1);
                const bool still = accept && now == last;
                last = now;
                drainEvents(100ms);
                return still;
            });
            if (accept) {
                clickThroughWindow(accept);
            }
            pollUntil(reached, 10s);
        }
        return reached() || failed("the status did not follow");
    }

    QString folder = renderFolder();
};

TEST_F(FirstMatchDayWindowTest, TheNewcomersRoadFromTheDrawerToTheSavedPdf) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    auto *frame = qobject_cast<home::HomeFrame *>(app->top());
    ASSERT_TRUE(frame);
    // The entry overlay's countdown at its longest, so that the pointer reaches Cancel in time
    // on a loaded machine.
    app->services().preferences().setInt(QStringLiteral("gameday_entry_popup_seconds"), 10);

    // The drawer and its game overview row by the mouse. Where the current season is not yet
    // decided, the row opens the seasons first; the newcomer goes back and clicks again.
    for (int attempt = 0; attempt < 4 && app->topName() != QStringLiteral("seasonGamesScreen"); ++attempt) {
        if (app->topName() == QStringLiteral("seasonsScreen")) {
            nav::popTop(app->top());
            ASSERT_TRUE(pollUntil([&] { return app->top() == frame; }, 10s));
        }
        ASSERT_TRUE(pollUntil([&] { return clickable(frame->menuButton()); }));
        clickThroughWindow(frame->menuButton());
        QWidget *row = nullptr;
        ASSERT_TRUE(pollUntil([&] {
            row =
                frame->currentDrawer() ? frame->currentDrawer()->findChild<QWidget *>("drawer_game_overview") : nullptr;
            return clickable(row);
        })) << (row ? coveredBy(row).toStdString() : "no row");
        shot("01_drawer");
        clickThroughWindow(row);
        pollUntil(
            [&] {
                return app->topName() == QStringLiteral("seasonGamesScreen") ||
                       app->topName() == QStringLiteral("seasonsScreen");
            },
            30s);
    }
    ASSERT_EQ(app->topName(), QStringLiteral("seasonGamesScreen"));
    auto *list = qobject_cast<SeasonGamesScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !list->state()->loading() && list->state()->canManageData(); }, 30s));

    // "+" and each quick-create card open the editor of that side.
    for (const char *card : {"gameCreateHomeCard", "gameCreateAwayCard"}) {
        SCOPED_TRACE(card);
        ASSERT_TRUE(pollUntil([&] { return clickable(list->addButton()); }));
        clickThroughWindow(list->addButton());
        ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameCreateSelectionScreen"); }));
        auto *creation = qobject_cast<GameCreateSelectionScreen *>(app->top());
        ASSERT_TRUE(pollUntil([&] { return !creation->state()->loading(); }));
        ASSERT_TRUE(click(card)) << coveredBy(inWindow<QWidget>(card)).toStdString();
        ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameEditorScreen"); }))
            << app->topName().toStdString();
        shot(QStringLiteral("02_editor_from_%1").arg(QLatin1String(card)));
        ASSERT_TRUE(popPagesUntil(*app, [&](QWidget &top) { return &top == list; }));
    }
    ASSERT_TRUE(backToHomeFrame(*app));

    // The game day of the first demo game, played to the second half with a goal in the first.
    DeepLinkCoordinator *links = app->shell().shell().deepLinkCoordinator();
    ASSERT_TRUE(links && links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kDemoGame1)));
    ASSERT_TRUE(waitClickable<QWidget>("gameday_primary_action", 60s)) << app->topName().toStdString();
    auto *gameDay = qobject_cast<GameDayScreen *>(app->top());
    ASSERT_TRUE(gameDay);
    ASSERT_TRUE(pollUntil([&] { return gameDay->state().rights().canControlGame; }, 20s));
    ASSERT_TRUE(playStep(*gameDay, QStringLiteral("preparation")));
    ASSERT_TRUE(playStep(*gameDay, QStringLiteral("first_half")));
    ASSERT_TRUE(click("gameday_home_goal"));
    ASSERT_TRUE(pollUntil([&] { return gameDay->state().current().homeScore.value_or(0) == 1; }, 30s));
    ASSERT_TRUE(playStep(*gameDay, QStringLiteral("halftime")));
    ASSERT_TRUE(playStep(*gameDay, QStringLiteral("second_half")));
    // The phases reach the backend, which gives each marker its own id; this device then holds
    // the backend's markers, the ones a later correction must leave as they are.
    const auto serverMarkerIds = [&] {
        std::map<QString, QString> ids;
        for (const auto &row : b.sql("SELECT event_code, id::text FROM public.game_logs WHERE game_id = $1 AND "
                                     "is_time_marker AND sync_deleted_at IS NULL",
                                     {kDemoGame1.toStdString()})) {
            ids[QString::fromStdString(row[0].value_or(""))] = QString::fromStdString(row[1].value_or(""));
        }
        return ids;
    };
    const auto localMarkerIds = [&] {
        std::map<QString, QString> ids;
        for (const auto &[code, marker] : markers()) {
            if (code != QStringLiteral("gameday_started")) {
                ids[code] = marker.id;
            }
        }
        return ids;
    };
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            return serverMarkerIds().size() == 3 &&
                   runTask(app->services().backendServices().offlineQueue().pendingCount()) == 0;
        },
        120s));
    ASSERT_TRUE(pollUntil([&] { return localMarkerIds() == serverMarkerIds(); }, 60s));
    std::optional<GameLog> goal;
    for (const GameLog &log : localLogs()) {
        if (log.eventCode == QStringLiteral("goal")) {
            goal = log;
        }
    }
    ASSERT_TRUE(goal);
    const Game beforeCorrection = gameDay->state().current();
    const std::optional<qint64> goalMinute = GameTimeCalculator::resolveForDisplay(beforeCorrection, *goal);
    ASSERT_TRUE(goalMinute);
    const std::map<QString, RecordedMarker> recorded = markers();
    for (const char *code : {"kickoff_first_half", "halftime", "kickoff_second_half"}) {
        ASSERT_TRUE(recorded.count(QString::fromLatin1(code))) << code;
    }

    // The clock is corrected to 67:30 of the second half from the game management: far ahead of
    // the real second half, so the corrected start lies before the recorded whistles.
    ASSERT_TRUE(click("gameday_game_settings"));
    ASSERT_TRUE(click("gameday_management_section_time_header"));
    ASSERT_TRUE(click("gameday_mgmt_custom_time"));
    auto *field = waitClickable<QWidget>("gameday_custom_time_field");
    ASSERT_TRUE(field);
    auto *edit = field->findChild<QLineEdit *>();
    ASSERT_TRUE(edit);
    edit->setText(QStringLiteral("67:30"));
    // In the second half the box starts ticked; a press on the box itself changes it.
    auto *secondHalf = waitClickable<QCheckBox>("gameday_custom_time_second_half");
    ASSERT_TRUE(secondHalf);
    EXPECT_TRUE(secondHalf->isChecked());
    clickThroughWindow(secondHalf, Qt::LeftButton, QPoint(8, secondHalf->height() / 2));
    ASSERT_FALSE(inWindow<QCheckBox>("gameday_custom_time_second_half")->isChecked());
    clickThroughWindow(inWindow<QCheckBox>("gameday_custom_time_second_half"), Qt::LeftButton,
                       QPoint(8, secondHalf->height() / 2));
    ASSERT_TRUE(inWindow<QCheckBox>("gameday_custom_time_second_half")->isChecked());
    ASSERT_TRUE(click("gameday_custom_time_set"));
    const bool corrected = pollUntil(
        [&] {
            const Game &now = gameDay->state().current();
            return now.secondHalfStartAt && beforeCorrection.secondHalfStartAt &&
                   !now.secondHalfStartAt->isAtSameMomentAs(*beforeCorrection.secondHalfStartAt);
        },
        30s);
    if (!corrected) {
        shot(QStringLiteral("failed_correction"));
        const Game &now = gameDay->state().current();
        ADD_FAILURE() << "status " << now.status.value_or(QString()).toStdString() << ", second half from "
                      << (now.secondHalfStartAt ? now.secondHalfStartAt->toIso8601().toStdString() : "-") << ", was "
                      << (beforeCorrection.secondHalfStartAt
                              ? beforeCorrection.secondHalfStartAt->toIso8601().toStdString()
                              : "-");
        for (auto *label : app->window()->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                std::cerr << "shown: " << label->text().toStdString() << "\n";
            }
        }
    }
    ASSERT_TRUE(corrected);
    // The first half keeps its times, its markers stay as recorded, and the goal keeps its minute.
    const Game afterCorrection = gameDay->state().current();
    EXPECT_EQ(afterCorrection.status, QStringLiteral("second_half"));
    EXPECT_TRUE(afterCorrection.kickoffAt && afterCorrection.kickoffAt->isAtSameMomentAs(*beforeCorrection.kickoffAt));
    EXPECT_TRUE(afterCorrection.firstHalfEndAt &&
                afterCorrection.firstHalfEndAt->isAtSameMomentAs(*beforeCorrection.firstHalfEndAt));
    const std::map<QString, RecordedMarker> after = markers();
    for (const auto &[code, was] : recorded) {
        SCOPED_TRACE(code.toStdString());
        ASSERT_TRUE(after.count(code));
        EXPECT_EQ(after.at(code).id, was.id);
        EXPECT_EQ(after.at(code).message, was.message);
        EXPECT_TRUE(after.at(code).occurredAt.isAtSameMomentAs(was.occurredAt));
    }
    EXPECT_EQ(after.size(), recorded.size());
    EXPECT_EQ(GameTimeCalculator::resolveForDisplay(afterCorrection, *goal), goalMinute);
    EXPECT_EQ(GameTimeCalculator::calculate(afterCorrection, app->services().clock().now()).value_or(0) / 60, 67);
    shot("03_clock_corrected");
    // The backend keeps the same past: the recorded kick-off, whistle and markers at their times.
    const auto serverAt = [&](const char *column) {
        const auto rows = b.sql(std::string("SELECT to_json(") + column + ")#>>'{}' FROM public.games WHERE id = $1",
                                {kDemoGame1.toStdString()});
        return rows.empty() ? std::string() : rows.front()[0].value_or("");
    };
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            const std::string start = serverAt("second_half_start_at");
            return !start.empty() &&
                   Timestamp::parse(QString::fromStdString(start)).isAtSameMomentAs(*afterCorrection.secondHalfStartAt);
        },
        120s))
        << serverAt("second_half_start_at") << " on the server, "
        << afterCorrection.secondHalfStartAt->toIso8601().toStdString() << " here";
    EXPECT_EQ(Timestamp::parse(QString::fromStdString(serverAt("kickoff_at"))), *beforeCorrection.kickoffAt);
    EXPECT_EQ(Timestamp::parse(QString::fromStdString(serverAt("first_half_end_at"))),
              *beforeCorrection.firstHalfEndAt);
    for (const auto &row :
         b.sql("SELECT event_code, to_json(occurred_at)#>>'{}' FROM public.game_logs WHERE game_id = $1 AND "
               "is_time_marker AND sync_deleted_at IS NULL",
               {kDemoGame1.toStdString()})) {
        const QString code = QString::fromStdString(row[0].value_or(""));
        SCOPED_TRACE(code.toStdString());
        ASSERT_TRUE(recorded.count(code));
        EXPECT_TRUE(Timestamp::parse(QString::fromStdString(row[1].value_or("")))
                        .isAtSameMomentAs(recorded.at(code).occurredAt));
    }

    // A unit tapped by mistake: the overlay stores nothing by itself (no countdown without a
    // text of the member's), and Cancel closes it with nothing stored.
    ASSERT_TRUE(closeSheets());
    ASSERT_TRUE(
        pollUntil([&] { return gameDay->state().unitsLoaded() && !gameDay->state().gameUnits().empty(); }, 60s));
    const QString tile = QStringLiteral("gameday_unit_") + gameDay->state().gameUnits().front().id;
    ASSERT_TRUE(click(tile.toLatin1().constData()));
    auto *cancel = waitClickable<QPushButton>("gameday_draft_cancel", 10s);
    ASSERT_TRUE(cancel);
    auto *countdown = inWindow<QLabel>("gameday_draft_countdown_text");
    EXPECT_TRUE(!countdown || !countdown->isVisible());
    const std::size_t logsBeforeTap = localLogs().size();
    drainEvents(4s); // longer than the countdown would run
    EXPECT_EQ(localLogs().size(), logsBeforeTap);
    ASSERT_TRUE(inWindow<GameDayEntryOverlay>("gameday_draft_overlay"));
    EXPECT_EQ(cancel->text(), widgets::kitText("entryCancel"));
    shot("04_entry_overlay_counting");
    clickThroughWindow(cancel);
    ASSERT_TRUE(pollUntil([&] { return !inWindow<GameDayEntryOverlay>("gameday_draft_overlay"); }, 10s));
    for (const GameLog &log : localLogs()) {
        EXPECT_NE(log.eventType, QStringLiteral("unit_log")) << log.message.toStdString();
    }
    // Nor is anything queued for it (other writes of the road may still be on their way).
    for (const Json &operation : runTask(app->services().backendServices().offlineQueue().getPending())) {
        EXPECT_EQ(operation.dump().find("unit_log"), std::string::npos) << operation.dump();
    }

    // On to the game's workspace from the dashboard's card.
    ASSERT_TRUE(backToHomeFrame(*app));
    // The game's settings button on its dashboard card, once the card shows it.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *home = app->top()->findChild<HomeScreen *>();
            return home && clickDashboardGame(home->dashboard(), kDemoGame1, true);
        },
        60s));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameUnifiedScreen"); }))
        << app->topName().toStdString();
    auto *workspace = qobject_cast<GameUnifiedScreen *>(app->top());
    GameUnifiedScreenState &state = workspace->state();
    ASSERT_TRUE(pollUntil([&] { return !state.permissionsLoading(); }, 30s));
    ASSERT_EQ(state.current().id, kDemoGame1);
    const QString own = state.memberIdArgument().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    // The sheets answered as the newcomer would: the reporter the form offers first, no delete.
    AnsweringProtocolPrompts prompts;
    prompts.message = QStringLiteral("Ordner am Gästeblock abgelöst");
    prompts.confirmsDelete = false;
    state.protocol().setPrompts(&prompts);
    QPointer<GameUnifiedScreen> alive(workspace);
    auto restore = qScopeGuard([alive] {
        if (alive) {
            alive->state().protocol().setPrompts(nullptr);
        }
    });
    ASSERT_TRUE(pollUntil([&] { return clickable(workspace->tabBar()->tabButton(kTabProtocol)); }));
    clickThroughWindow(workspace->tabBar()->tabButton(kTabProtocol));
    ASSERT_TRUE(pollUntil([&] { return state.currentGlobalTabKey() == kTabProtocol; }));
    ASSERT_TRUE(pollUntil([&] { return state.logsLoadedOnce() && state.memberNames().size() >= 2; }, 30s));
    const auto currentTab = [&] { return qobject_cast<GameUnifiedProtocolTab *>(workspace->pages()->currentWidget()); };

    // "Add entry" offers the writer alone as reporter, though the club has more members.
    QToolButton *add = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        add = currentTab() ? currentTab()->findChild<QToolButton *>(QStringLiteral("workspace_protocol_add")) : nullptr;
        return clickable(add);
    }));
    clickThroughWindow(add);
    ASSERT_TRUE(pollUntil([&] { return prompts.asked == 1; }, 10s));
    ASSERT_EQ(prompts.offered.reporters.size(), 1);
    EXPECT_EQ(prompts.offered.reporters.front().first, own);

    // An entry under a colleague's name, as the form wrote it before: the backend refuses it, its
    // card says so.
    const ColleagueEntry foreign = writeUnderColleaguesName(*app, state, own, state.current());
    ASSERT_FALSE(foreign.colleague.isEmpty());
    const GameLog &refused = foreign.written;
    const auto stored = [&](const QString &message) {
        return firstValue(b, "SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND message = $2",
                          {kDemoGame1.toStdString(), message.toStdString()}) == "1";
    };
    const auto markersOnServer = [&] {
        return firstValue(b,
                          "SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND is_time_marker AND "
                          "sync_deleted_at IS NULL AND id IN ($2, $3, $4)",
                          {kDemoGame1.toStdString(), recorded.at(QStringLiteral("kickoff_first_half")).id.toStdString(),
                           recorded.at(QStringLiteral("halftime")).id.toStdString(),
                           recorded.at(QStringLiteral("kickoff_second_half")).id.toStdString()});
    };
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            return stored(prompts.message) && state.neverStoredLogIds().contains(refused.id) &&
                   markersOnServer() == "3";
        },
        150s))
        << "markers on the server: " << markersOnServer();
    EXPECT_FALSE(stored(refused.message));
    EXPECT_EQ(firstValue(b, "SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND event_type = 'unit_log'",
                         {kDemoGame1.toStdString()}),
              "0")
        << "the entry given up never reached the backend";
    const auto cardOf = [&](const QString &id) {
        QAbstractItemModel *model = currentTab() ? currentTab()->list()->model() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->data(index, ProtocolEntryModel::IdRole).toString() == id) {
                return model->data(index, Qt::AccessibleTextRole).toString();
            }
        }
        return QString();
    };
    ASSERT_TRUE(pollUntil([&] { return cardOf(refused.id).contains(widgets::kitText("gameLogsRefused")); }, 20s))
        << cardOf(refused.id).toStdString();

    // The protocol searched for the goal: the list narrows to it.
    QPushButton *filter = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        filter = currentTab()
                     ? currentTab()->findChild<QPushButton *>(QStringLiteral("workspace_protocol_filter_toggle"))
                     : nullptr;
        return clickable(filter);
    }));
    clickThroughWindow(filter);
    QLineEdit *search = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        search =
            currentTab() ? currentTab()->findChild<QLineEdit *>(QStringLiteral("workspace_protocol_search")) : nullptr;
        return clickable(search);
    }));
    clickThroughWindow(search);
    QTest::keyClicks(search, goal->message);
    ASSERT_TRUE(pollUntil([&] {
        return currentTab() && currentTab()->list()->model()->rowCount() >= 1 &&
               state.protocolEntriesShown().size() < state.allLogs().size() - 3;
    })) << state.protocolEntriesShown().size()
        << " of " << state.allLogs().size();
    shot("05_protocol_searched");

    // "PDF export", then Export and Save: the saved protocol is the whole one, the refused entry
    // left out, whatever the search shows.
    workspace->chooseMenuItem(QStringLiteral("export_pdf"));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("pdfExportConfigScreen"); }, 20s));
    auto *config = qobject_cast<PdfExportConfigScreen *>(app->top());
    ASSERT_TRUE(pollUntil(
        [&] {
            return !config->state().loading() &&
                   clickable(config->findChild<QPushButton *>(QStringLiteral("pdf_config_export")));
        },
        20s));
    clickThroughWindow(config->findChild<QPushButton *>(QStringLiteral("pdf_config_export")));
    QPushButton *save = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *button = top->findChild<QPushButton *>(QStringLiteral("pdf_share_save"));
                if (button && button->isVisible()) {
                    save = button;
                }
            }
            return save != nullptr;
        },
        90s));
    save->click();
    QFileDialog *saveAs = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible()) {
                saveAs = dialog;
            }
            if (auto *dialog = top->findChild<QFileDialog *>(QStringLiteral("pdf_share_save_dialog"));
                dialog && dialog->isVisible()) {
                saveAs = dialog;
            }
        }
        return saveAs != nullptr;
    }));
    const QString target = dir.filePath(QStringLiteral("Protokoll.pdf"));
    saveAs->selectFile(target);
    static_cast<QDialog *>(saveAs)->accept();
    ASSERT_TRUE(pollUntil([&] { return QFileInfo(target).size() > 0; }, 30s));
    if (!folder.isEmpty()) {
        QFile::copy(target, folder + QStringLiteral("/first_match_day_protocol.pdf"));
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), target, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    // The PDF's columns may break a text over lines, and its font sets "ff" as one ligature.
    const QString printed =
        QString::fromUtf8(text.readAllStandardOutput()).simplified().normalized(QString::NormalizationForm_KC);
    for (const QString &shown : {QStringLiteral("Einlass Nord geöffnet"), QStringLiteral("Sanitätsposten besetzt"),
                                 prompts.message, goal->message}) {
        EXPECT_TRUE(printed.contains(shown)) << shown.toStdString() << " in " << printed.toStdString();
    }
    EXPECT_FALSE(printed.contains(refused.message));
    // The clock correction moved no marker: the document lists them in the order they happened.
    qsizetype previous = -1;
    for (const char *code : {"gameday_started", "kickoff_first_half", "halftime", "kickoff_second_half"}) {
        if (!recorded.count(QString::fromLatin1(code))) {
            continue;
        }
        const QString message =
            recorded.at(QString::fromLatin1(code)).message.simplified().normalized(QString::NormalizationForm_KC);
        const qsizetype at = printed.indexOf(message);
        EXPECT_GT(at, previous) << code << " (" << message.toStdString() << ") out of order in "
                                << printed.toStdString();
        previous = std::max(previous, at);
    }
    EXPECT_FALSE(printed.contains(QStringLiteral("LOG ")));
    EXPECT_EQ(state.protocol().searchText(), goal->message) << "the search stays as it was";
}

} // namespace
