// The workspace's rules without a screen: rights to tabs, tab keys to positions, the menu per
// tab, the layout order and the media counts of queued uploads.

#include "services/game_unified/game_unified_rights.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Each row feeds role keys or a guest map through computeGameUnifiedRights and then
// computeVisibleTabKeys. The expected lists spell the display order, which is not numeric: key 3
// stands before 2, and in an away game 6 goes between them, so {0, 3, 2, 1, 5, 4} becomes {0, 3,
// 6, 2, 1, 5, 4}.
TEST(GameUnifiedTabs, RightsGiveTheTabsInTheirOrder) {
    struct Case {
        const char *name;
        QStringList role;
        // std::nullopt means there is no guest map at all, and the role keys decide. A map whose
        // values are all false is a different input, and its row expects no tabs and no access.
        std::optional<GuestPermissions> guest;
        bool away;
        QList<int> tabs;
        bool access;
    };
    // The single key "admin" has to unfold into every right: both rows that use it expect the full
    // tab list for their kind of game.
    const QStringList every{QStringLiteral("admin")};
    const std::vector<Case> cases{
        {"protocol only", {QStringLiteral("can_read_protocol")}, std::nullopt, false, {0, 5}, true},
        {"every right, home game", every, std::nullopt, false, {0, 3, 2, 1, 5, 4}, true},
        {"every right, away game", every, std::nullopt, true, {0, 3, 6, 2, 1, 5, 4}, true},
        {"tasks only", {QStringLiteral("can_read_todo")}, std::nullopt, false, {1}, true},
        // As the backend reads: the export reads the protocol it exports, assigning reads the
        // tasks, and the game-data key changes the games row.
        {"export only", {QStringLiteral("can_export_protocol_pdf")}, std::nullopt, false, {0, 5}, true},
        {"assignment, competition and data management",
         {QStringLiteral("game_assign_todos"), QStringLiteral("can_edit_competition"),
          QStringLiteral("game_manage_data")},
         std::nullopt,
         false,
         {2, 1},
         true},
        {"competition editing alone", {QStringLiteral("can_edit_competition")}, std::nullopt, false, {}, false},
        {"guest with chat only", {}, GuestPermissions{{QStringLiteral("chat"), true}}, false, {3, 2}, true},
        {"guest with stadium view, away game",
         {},
         GuestPermissions{{QStringLiteral("stadium_view"), true}},
         true,
         {3, 6, 2},
         true},
        {"guest map without a true value",
         {},
         GuestPermissions{{QStringLiteral("protocol_view"), false}},
         false,
         {},
         false},
        {"guest protocol edit",
         {},
         GuestPermissions{{QStringLiteral("protocol_edit"), true}},
         false,
         {0, 3, 2, 5},
         true},
        {"settings right", {QStringLiteral("game_manage_settings")}, std::nullopt, false, {4}, true},
    };
    for (const Case &c : cases) {
        // The away flag goes into the rights here and into the tab list below; both calls must get
        // the same value, or key 6 could be granted by one and left out by the other.
        const GameUnifiedRights rights = computeGameUnifiedRights(c.role, c.guest, c.away);
        EXPECT_EQ(computeVisibleTabKeys(rights, c.away), c.tabs) << c.name;
        EXPECT_EQ(rights.hasGameAccess(), c.access) << c.name;
    }
}

// hasAssignedTodo does not come from the role keys but is set on the finished rights.
// hasGameAccess must therefore work from the current fields: the same object answers false before
// the assignment and true after it.
TEST(GameUnifiedTabs, AnAssignedTaskAloneOpensTheTasksTab) {
    GameUnifiedRights rights = computeGameUnifiedRights({}, std::nullopt, false);
    EXPECT_FALSE(rights.hasGameAccess());
    rights.hasAssignedTodo = true;
    EXPECT_TRUE(rights.hasGameAccess());
    EXPECT_EQ(computeVisibleTabKeys(rights, false), QList<int>{kTabTasks});
}

// Checks the two directions of the mapping and then syncTabsToVisible, which carries the selection
// over by key and not by position when the visible list changes.
TEST(GameUnifiedTabs, KeysMapToPositionsAndTheSelectionFollowsTheList) {
    // The start order holds every key; a key outside it opens the first position.
    EXPECT_EQ(tabPositionOf(kGameUnifiedStartTabKeys, kTabGame), 3);
    EXPECT_EQ(tabPositionOf(kGameUnifiedStartTabKeys, kTabSettings), 6);
    // -1 tells the caller that the key has no position; it must not be used as an index.
    EXPECT_EQ(tabPositionOf(kGameUnifiedStartTabKeys, 9), -1);
    // With no keys to choose from, tabKeyAt answers kTabGame whatever the position.
    EXPECT_EQ(tabKeyAt({}, 3), kTabGame);
    // A position past the end is pulled back to the last key: 7 in a list of two gives key 5.
    EXPECT_EQ(tabKeyAt({0, 5}, 7), kTabPhotos);

    struct Case {
        const char *name;
        QList<int> old;
        int position;
        QList<int> next;
        // The preference matters just when the list changes. If the new list lacks it, the first
        // tab is taken, as with key 2 wanted from {0, 5}.
        std::optional<int> preferred;
        // True tells the caller to leave its own position alone, either because the lists are
        // equal or because the new one is empty.
        bool unchanged;
        int key; // the key selected afterwards
    };
    const std::vector<Case> cases{
        {"same list keeps the tab, whatever the preference", {0, 5}, 1, {0, 5}, kTabProtocol, true, kTabPhotos},
        {"preferred key not visible opens the first tab",
         kGameUnifiedStartTabKeys,
         3,
         {0, 5},
         kTabGame,
         false,
         kTabProtocol},
        {"preferred key visible", kGameUnifiedStartTabKeys, 0, {0, 3, 2, 1, 5, 4}, kTabGame, false, kTabGame},
        {"the away tab arrives, the selection stays",
         {0, 3, 2, 1, 5, 4},
         2,
         {0, 3, 6, 2, 1, 5, 4},
         std::nullopt,
         false,
         kTabGame},
        {"the selected away tab leaves, the first tab is selected",
         {0, 3, 6, 2},
         2,
         {0, 3, 2},
         std::nullopt,
         false,
         kTabProtocol},
        {"an empty list changes nothing", {0, 5}, 1, {}, std::nullopt, true, kTabPhotos},
    };
    for (const Case &c : cases) {
        const TabSyncResult result = syncTabsToVisible(c.old, c.position, c.next, c.preferred);
        EXPECT_EQ(result.unchanged, c.unchanged) << c.name;
        // result.position is read just for a changed list. The keys are read in both cases, so an
        // empty new list must hand back the old keys: {0, 5} at position 1 still gives 5. When the
        // away tab arrives, position 2 held key 2, and the result must point at 3, where key 2 now
        // stands.
        EXPECT_EQ(tabKeyAt(result.keys, result.unchanged ? c.position : result.position), c.key) << c.name;
    }
}

// The joined text checks the order of the items as well as their presence, and "reload" leads in
// each expected menu.
TEST(GameUnifiedMenu, ItemsPerTabAndRight) {
    const auto items = [](int tab, bool radio, bool edit, bool pdf, bool manageRadio, bool deletable) {
        // The struct is filled by position, and five neighbouring fields are booleans. Reordering
        // them in GameUnifiedMenuInputs would still compile here but test the wrong flags.
        GameUnifiedMenuInputs in{tab, radio, edit, pdf, manageRadio, deletable};
        return gameUnifiedMenuItems(in).join(QLatin1Char(','));
    };
    EXPECT_EQ(items(0, true, false, true, false, false), "reload,radio_protocol,export_pdf");
    EXPECT_EQ(items(0, false, true, true, false, false), "reload,clear_protocol,export_pdf");
    // Edit, export and radio management are all on, yet the tasks tab adds nothing. Its extra item
    // depends on the last flag alone, as the next line shows.
    EXPECT_EQ(items(1, false, true, true, true, false), "reload");
    EXPECT_EQ(items(1, false, false, false, false, true), "reload,clear_todos");
    EXPECT_EQ(items(2, false, false, true, false, false), "reload,open_gameday,export_pdf");
    EXPECT_EQ(items(3, false, false, false, false, false), "reload");
    // The same manageRadio flag means different items per tab: layouts and units on tab 3, the
    // stadium settings on tab 6, nothing on tab 1.
    EXPECT_EQ(items(3, false, false, false, true, false), "reload,load_layout,manage_units");
    EXPECT_EQ(items(6, false, false, true, true, false), "reload,open_stadium_settings");
    for (int tab : {4, 5}) {
        // With every flag on, the radio item appears on tabs 4 and 5 too, and it displaces
        // clear_protocol although edit is set. The export stays away, as it belongs to tabs 0 and
        // 2.
        EXPECT_EQ(items(tab, true, true, true, true, true), "reload,radio_protocol");
    }
}

// The home layout leads wherever it was read, the other typed ones follow, and the untyped ones
// come last, sorted by name. In the first case "b" is read before "A" and must change places with
// it.
TEST(GameUnifiedLayouts, TypedHomeFirstThenUntypedByName) {
    const auto layout = [](const char *name, std::optional<QString> type) {
        RadioPartnerLayout l;
        l.id = QString::fromLatin1(name);
        l.name = QString::fromLatin1(name);
        l.layoutType = std::move(type);
        return l;
    };
    const auto order = [](const QList<RadioPartnerLayout> &read) {
        QStringList names;
        for (const RadioPartnerLayout &l : orderLayoutsForPicker(read)) {
            names << l.name;
        }
        return names.join(QLatin1Char(','));
    };
    const std::vector<std::pair<QList<RadioPartnerLayout>, const char *>> cases{
        {{layout("b", std::nullopt), layout("A", std::nullopt), layout("D", QStringLiteral("default")),
          layout("W", QStringLiteral("away")), layout("H", QStringLiteral("home"))},
         "H,D,W,A,b"},
        {{layout("A", std::nullopt), layout("b", std::nullopt), layout("H", QStringLiteral("home")),
          layout("W", QStringLiteral("away"))},
         "H,W,A,b"},
    };
    for (const auto &[read, expected] : cases) {
        EXPECT_EQ(order(read), expected);
    }
}

TEST(GameUnifiedMedia, QueuedUploadsCountUnderTheEntryAndItsQueuedCreation) {
    const QString game = QStringLiteral("g1");
    // The payload comes in by value so that the game id can be added to it. The operation of the
    // other game is written out in full below because this helper would stamp it with g1.
    const auto op = [&](const char *id, const char *type, Json payload) {
        payload["gameId"] = game.toStdString();
        return Json{{"id", id}, {"type", type}, {"payload", payload}};
    };
    const std::vector<Json> pending{
        op("op-create", "createGameLog", Json{{"id", "log-new"}}),
        op("op-photo", "uploadGameFile", Json{{"gameLogId", "log-new"}, {"fileType", "photo"}, {"path", "/gone.jpg"}}),
        op("op-photo2", "uploadGameFile", Json{{"gameLogId", "log-old"}, {"fileType", "photo"}, {"path", "/here.jpg"}}),
        op("op-audio", "uploadAudio", Json{{"gameLogId", "log-old"}}),
        op("op-unloaded", "uploadAudio", Json{{"gameLogId", "log-elsewhere"}}),
        Json{{"id", "op-other-game"},
             {"type", "uploadAudio"},
             {"payload", Json{{"gameId", "g2"}, {"gameLogId", "log-old"}}}},
    };
    // The pair holds photos first and audio second, so log-old starts with two stored photos and
    // no audio.
    QHash<QString, GameLogMediaCount> stored;
    stored.insert(QStringLiteral("log-old"), GameLogMediaCount{2, 0});
    // Stands in for the disk: of the queued paths, /here.jpg exists and /gone.jpg does not.
    const std::function<bool(const QString &)> exists = [](const QString &path) {
        return path == QStringLiteral("/here.jpg");
    };
    // The id list names the loaded entries. A new entry may be listed under its own id or under
    // "local_" plus the id of its queued creation, so both forms are passed.
    const GameUnifiedMediaCounts merged = mergeQueuedMediaCounts(
        game, {QStringLiteral("log-old"), QStringLiteral("log-new"), QStringLiteral("local_op-create")}, stored,
        pending, exists);
    // Two stored photos plus one queued make 3, and the one queued audio of this game makes 1.
    // Counting the upload of g2 as well would give 2.
    EXPECT_EQ(merged.counts.value(QStringLiteral("log-old")), (GameLogMediaCount{3, 1}));
    EXPECT_EQ(merged.counts.value(QStringLiteral("log-new")), (GameLogMediaCount{1, 0}));
    // The upload names log-new; the queued createGameLog links that id to op-create, so the same
    // photo also counts under local_op-create.
    EXPECT_EQ(merged.counts.value(QStringLiteral("local_op-create")), (GameLogMediaCount{1, 0}));
    EXPECT_FALSE(merged.counts.contains(QStringLiteral("log-elsewhere")));
    // A photo whose file is gone is counted but has no pending path.
    EXPECT_EQ(merged.pendingPhotoPaths.value(QStringLiteral("log-old")), QStringLiteral("/here.jpg"));
    EXPECT_FALSE(merged.pendingPhotoPaths.contains(QStringLiteral("log-new")));
}

} // namespace
} // namespace quorvel::test
