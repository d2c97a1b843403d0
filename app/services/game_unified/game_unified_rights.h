#pragma once

#include "models/invitation.h"
#include "models/radio_partner_layout.h"
#include "services/repositories/offline_game_media_repository.h"
#include "utils/json_utils.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// The tabs of the game workspace by their fixed keys.
enum GameUnifiedTabKey : int {
    kTabProtocol = 0,
    kTabTasks = 1,
    kTabGame = 2,
    kTabRadioPartners = 3,
    kTabSettings = 4,
    kTabPhotos = 5,
    kTabAwayStadium = 6,
};

// The order the workspace starts with, before any rights are known.
inline const QList<int> kGameUnifiedStartTabKeys{0, 3, 6, 2, 1, 5, 4};

// A member's rights on one game in the workspace, from the role's keys and the guest map.
struct GameUnifiedRights {
    bool canReadProtocol = false;
    bool canEditProtocol = false;
    bool canClearProtocol = false;
    bool canCorrectScore = false;
    bool canExportProtocolPdf = false;
    bool canViewGameData = false;
    bool canEditGameData = false;
    bool canEditCompetition = false;
    bool canManageGameData = false;
    bool canManageRadio = false;
    bool canViewRadioPartners = false;
    bool canManageSettings = false;
    bool canControlGame = false;
    bool canEditAwayStadium = false;
    bool canReadTodos = false;
    bool canCreateTodos = false;
    bool canEditTodos = false;
    bool canManageTodos = false;
    bool canAssignTodos = false;
    bool isOrganizationAdmin = false;
    bool hasAssignedTodo = false;

    bool anyTaskRight() const { return canReadTodos || canCreateTodos || canEditTodos; }
    bool protocolAllowed() const { return canReadProtocol || canEditProtocol; }
    // Export, competition editing, game data management, task management, assignment and the
    // administrator flag alone open nothing.
    bool hasGameAccess() const {
        return canReadProtocol || canEditProtocol || canViewGameData || canEditGameData || canViewRadioPartners ||
               canManageSettings || canControlGame || canReadTodos || canCreateTodos || canEditTodos || hasAssignedTodo;
    }
    bool operator==(const GameUnifiedRights &) const = default;
};

// hasAssignedTodo stays false here; the caller sets it for a member without any task right.
GameUnifiedRights computeGameUnifiedRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest,
                                           bool awayGame);

// The visible tab keys in display order: 0, 3, 6, 2, 1, 5, 4 as far as the rights allow.
QList<int> computeVisibleTabKeys(const GameUnifiedRights &rights, bool awayGame);

// The position of key in keys, or -1.
inline int tabPositionOf(const QList<int> &keys, int key) {
    return int(keys.indexOf(key));
}

// The key at position (clamped into the list); Game when the list is empty.
inline int tabKeyAt(const QList<int> &keys, int position) {
    if (keys.isEmpty()) {
        return kTabGame;
    }
    return keys.at(std::clamp(position, 0, int(keys.size()) - 1));
}

// How the tab selection follows a new list of visible keys.
struct TabSyncResult {
    bool unchanged = true; // same keys in the same order: selection stays
    QList<int> keys;       // the list to store
    int position = 0;      // the new position when !unchanged
};

TabSyncResult syncTabsToVisible(const QList<int> &oldKeys, int oldPosition, const QList<int> &newKeys,
                                std::optional<int> preferredKey);

// The header menu's items for a tab, by their text keys, in order.
struct GameUnifiedMenuInputs {
    int tabKey = kTabGame;
    bool radioProtocolAvailable = false;
    bool canEditProtocol = false;
    bool canExportPdf = false;
    bool canManageRadio = false;
    bool hasDeletableTodos = false;
};
QStringList gameUnifiedMenuItems(const GameUnifiedMenuInputs &in);

// Typed layouts first ("home" ones before the others, else as read), then untyped ones by their
// lower-case name.
QList<RadioPartnerLayout> orderLayoutsForPicker(QList<RadioPartnerLayout> layouts);

// The media counts of the loaded entries: the stored counts plus the queued uploads, each counted
// under its entry id and, while the entry's creation is still queued, under "local_" and the id of
// that queued operation; only ids of loaded entries keep a count. pendingPhotos gets the first
// queued photo path per entry whose file exists.
struct GameUnifiedMediaCounts {
    QHash<QString, GameLogMediaCount> counts;
    QHash<QString, QString> pendingPhotoPaths;
};
GameUnifiedMediaCounts mergeQueuedMediaCounts(const QString &gameId, const QStringList &logIds,
                                              const QHash<QString, GameLogMediaCount> &stored,
                                              const std::vector<Json> &pendingOperations,
                                              const std::function<bool(const QString &)> &fileExists);

} // namespace quorvel
