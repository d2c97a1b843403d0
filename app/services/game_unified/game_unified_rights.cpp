/*
 * Turns a member's role keys and guest permissions into the flags, tabs and menu items of the game
 * workspace, and prepares its layout list and media counts. The functions keep no state between
 * calls. Rights come first: computeGameUnifiedRights fills the flags, the caller adds
 * hasAssignedTodo, computeVisibleTabKeys turns the result into a key list, and syncTabsToVisible
 * carries the selection over to that list. Menu, layout order and media counts stand apart from
 * that chain and work from their arguments alone.
 */
#include "services/game_unified/game_unified_rights.h"

#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/permissions/game_subject.h"

#include <algorithm>

namespace quorvel {

GameUnifiedRights computeGameUnifiedRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest,
                                           bool awayGame) {
    // Every flag is the rulebook's answer for the action it offers or the read it shows.
    const rights::Subject subject = rights::gameSubject(roleKeys, guest);
    // Two checks below ask this part instead of the whole subject, so there a right counts only if
    // the guest part itself holds it.
    const rights::Subject asGuest = rights::guestPart(subject);
    const auto may = [&](const char *action) { return rights::allows(QLatin1String(action), subject); };
    GameUnifiedRights r;
    r.canReadProtocol = may("read:protocol");
    r.canEditProtocol = may("createGameLog");
    r.canClearProtocol = may("clearGameLogs");
    r.canCorrectScore = may("applyScoreCorrection");
    r.canExportProtocolPdf = may("read:protocol_pdf");
    r.canViewGameData = may("read:game_data");
    r.canEditGameData = may("updateGame");
    r.canEditCompetition = may("write:game_competition");
    r.canManageGameData = may("deleteGame");
    r.canManageRadio = may("assignGameUnits");
    // Holding read:units in the whole subject is not enough: it takes assignGameUnits, or
    // read:units in the guest part.
    r.canViewRadioPartners = r.canManageRadio || rights::allows(QStringLiteral("read:units"), asGuest);
    r.canManageSettings = may("write:game_settings");
    r.canControlGame = may("setGameTimeSetup");
    // Uses flags set above, so it must stay below them. For a home game it is false whatever the
    // rights are.
    r.canEditAwayStadium = awayGame && (rights::allows(QStringLiteral("read:stadium_map"), asGuest) ||
                                        r.canViewGameData || r.canEditGameData || r.canManageSettings);
    r.canReadTodos = may("read:tasks");
    r.canCreateTodos = may("upsertGameTodo");
    r.canEditTodos = may("deleteGameTodo");
    r.canManageTodos = r.canCreateTodos;
    // The assignee right has no effect without the right to create, so this line has to follow
    // canCreateTodos.
    r.canAssignTodos = may("write:game_todo_assignee") && r.canCreateTodos;
    r.isOrganizationAdmin = rights::holdsEveryRight(subject);
    return r;
}

// The order of the blocks is the display order. With only canReadProtocol and canManageSettings
// set, the result is 0, 5, 4.
QList<int> computeVisibleTabKeys(const GameUnifiedRights &r, bool awayGame) {
    QList<int> keys;
    if (r.protocolAllowed()) {
        keys << kTabProtocol;
    }
    if (r.canViewRadioPartners) {
        keys << kTabRadioPartners;
    }
    if (awayGame && (r.canViewGameData || r.canEditGameData || r.canManageSettings || r.canEditAwayStadium)) {
        keys << kTabAwayStadium;
    }
    if (r.canViewGameData || r.canEditGameData) {
        keys << kTabGame;
    }
    if (r.anyTaskRight() || r.hasAssignedTodo) {
        keys << kTabTasks;
    }
    // Same condition as the protocol tab, so the two appear and vanish together, though photos
    // come later in the row.
    if (r.protocolAllowed()) {
        keys << kTabPhotos;
    }
    if (r.canManageSettings) {
        keys << kTabSettings;
    }
    return keys;
}

// Follows the selected key, not its position: with old keys 0, 3, 2 at position 2 the key is 2,
// and in new keys 0, 2, 1 it is found at position 1.
TabSyncResult syncTabsToVisible(const QList<int> &oldKeys, int oldPosition, const QList<int> &newKeys,
                                std::optional<int> preferredKey) {
    TabSyncResult result;
    result.keys = oldKeys;
    // An empty new list keeps the old keys and reports unchanged, so the caller is never told to
    // show no tabs.
    if (newKeys.isEmpty()) {
        return result;
    }
    // With no old keys the target is 0, the protocol tab; tabKeyAt would answer with the game tab
    // for an empty list.
    const int target = preferredKey ? *preferredKey : (oldKeys.isEmpty() ? 0 : tabKeyAt(oldKeys, oldPosition));
    result.keys = newKeys;
    // The comparison includes order. When the lists match, preferredKey is not applied and
    // position stays 0, so the caller must read position only when unchanged is false.
    if (newKeys == oldKeys) {
        return result;
    }
    result.unchanged = false;
    // A target missing from the new list gives -1, which becomes 0, the first tab.
    result.position = std::max(0, tabPositionOf(newKeys, target));
    return result;
}

QStringList gameUnifiedMenuItems(const GameUnifiedMenuInputs &in) {
    QStringList items{QStringLiteral("reload")};
    if (in.radioProtocolAvailable) {
        items << QStringLiteral("radio_protocol");
    }
    switch (in.tabKey) {
    case kTabProtocol:
        if (in.canEditProtocol) {
            items << QStringLiteral("clear_protocol");
        }
        if (in.canExportPdf) {
            items << QStringLiteral("export_pdf");
        }
        break;
    case kTabTasks:
        if (in.hasDeletableTodos) {
            items << QStringLiteral("clear_todos");
        }
        break;
    case kTabGame:
        items << QStringLiteral("open_gameday");
        if (in.canExportPdf) {
            items << QStringLiteral("export_pdf");
        }
        break;
    case kTabRadioPartners:
        if (in.canManageRadio) {
            items << QStringLiteral("load_layout") << QStringLiteral("manage_units");
        }
        break;
    case kTabAwayStadium:
        items << QStringLiteral("open_stadium_settings");
        break;
    // Photos and settings add nothing of their own and show just the items common to every tab.
    default:
        break;
    }
    return items;
}

QList<RadioPartnerLayout> orderLayoutsForPicker(QList<RadioPartnerLayout> layouts) {
    QList<RadioPartnerLayout> typed;
    QList<RadioPartnerLayout> untyped;
    for (RadioPartnerLayout &layout : layouts) {
        (layout.layoutType ? typed : untyped).append(std::move(layout));
    }
    // Stable, so each group keeps the order it was read in: away A, home B, away C, home D becomes
    // B, D, A, C.
    std::stable_partition(typed.begin(), typed.end(), [](const RadioPartnerLayout &l) { return l.isHome(); });
    // Compares lower-case code units without locale rules, so "ä" sorts after "z". Names that
    // differ only in case keep their read order.
    std::stable_sort(untyped.begin(), untyped.end(), [](const RadioPartnerLayout &a, const RadioPartnerLayout &b) {
        return a.name.toLower() < b.name.toLower();
    });
    typed.append(untyped);
    return typed;
}

GameUnifiedMediaCounts mergeQueuedMediaCounts(const QString &gameId, const QStringList &logIds,
                                              const QHash<QString, GameLogMediaCount> &stored,
                                              const std::vector<Json> &pendingOperations,
                                              const std::function<bool(const QString &)> &fileExists) {
    GameUnifiedMediaCounts out;
    out.counts = stored;
    const QSet<QString> loaded(logIds.cbegin(), logIds.cend());
    // The pointer refers into the given operation and stays valid as long as pendingOperations
    // does; null marks an operation without an object as payload.
    const auto payloadOf = [](const Json &op) -> const Json * {
        if (!op.is_object() || !op.contains("payload") || !op["payload"].is_object()) {
            return nullptr;
        }
        return &op["payload"];
    };
    const auto text = [](const Json &obj, const char *key) {
        return json::lenientString(obj, key).value_or(QString()).trimmed();
    };
    // Entries whose creation is still queued are shown under "local_" and the operation's id.
    QHash<QString, QString> localIds;
    // This pass must finish before uploads are counted, because an upload may stand in the list
    // ahead of the creation it belongs to. Payload id "L7" in operation "42" is stored as L7 to
    // local_42.
    for (const Json &op : pendingOperations) {
        const Json *payload = payloadOf(op);
        if (!payload || !outbox::isType(text(op, "type"), OperationType::createGameLog) ||
            outbox::payloadGameOf(*payload).value_or(QString()).trimmed() != gameId) {
            continue;
        }
        const QString id = text(*payload, "id");
        const QString opId = text(op, "id");
        if (!id.isEmpty() && !opId.isEmpty()) {
            localIds.insert(id, QStringLiteral("local_") + opId);
        }
    }
    for (const Json &op : pendingOperations) {
        const Json *payload = payloadOf(op);
        const QString type = text(op, "type");
        const bool audio = outbox::isType(type, OperationType::uploadAudio);
        if (!payload || (!audio && !outbox::isType(type, OperationType::uploadGameFile)) ||
            text(*payload, "gameId") != gameId) {
            continue;
        }
        const QString logId = text(*payload, "gameLogId");
        // An upload without an entry id belongs to no entry and is not counted.
        if (logId.isEmpty()) {
            continue;
        }
        // The entry may be loaded under either id, so both are tried. An upload for L7 counts
        // under local_42 if that is the loaded one, and under both if both are loaded.
        QStringList candidates{logId};
        if (localIds.contains(logId)) {
            candidates << localIds.value(logId);
        }
        const QString path = text(*payload, "path");
        const bool photo = !audio && text(*payload, "fileType") == QStringLiteral("photo") && !path.isEmpty();
        for (const QString &candidate : candidates) {
            if (!loaded.contains(candidate)) {
                continue;
            }
            // The lookup creates the count when nothing was stored for this entry. Photos are
            // counted among files.
            GameLogMediaCount &count = out.counts[candidate];
            (audio ? count.audios : count.files) += 1;
            // The first photo whose file exists wins, and fileExists is not asked again for that
            // entry. If a file is gone, a later photo can still take the place; the count rises
            // either way.
            if (photo && !out.pendingPhotoPaths.contains(candidate) && fileExists && fileExists(path)) {
                out.pendingPhotoPaths.insert(candidate, path);
            }
        }
    }
    return out;
}

} // namespace quorvel
