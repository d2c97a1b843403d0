#pragma once

#include "models/game.h"
#include "services/repositories/offline_game_repository.h"
#include "utils/timestamp.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

namespace quorvel {

// The manual overrides of a game's status and match clock, and its check-in code: the pure rules
// the screens show, and the steps that store a correction. Both the game day and the game
// workspace run them; each screen brings its own questions, texts and follow-ups.
namespace corrections {

// A game time typed as MM:SS.
struct CustomGameTime {
    qint64 minutes = 0;
    qint64 seconds = 0;
};
// The typed time, or the catalogue key of what is wrong with it. The minutes are checked
// before the seconds.
std::variant<CustomGameTime, const char *> parseCustomGameTime(const QString &text);
// MM:SS, both padded to two digits.
QString paddedGameTime(qint64 minutes, qint64 seconds);

// The catalogue key of what is wrong with a check-in code, or nullptr when it may be saved.
// An empty text is acceptable (nothing to check yet); a code is exactly three ASCII digits.
const char *checkinCodeError(const QString &text);

// The buttons of the game management and the statuses that disable them.
enum class Action {
    scheduled,     // back to an upcoming game
    preparation,   // game day started, 0:00
    fulltimeAt,    // full time at a chosen moment
    conclude,      // conclude the game day
    beforeKickoff, // the same correction as preparation, offered with the clock
    halftime,
    fulltimeNow,
    customTime,
    fullReset,
};
bool actionEnabled(Action action, const std::optional<QString> &status);

// Two buttons stand side by side from 560 pixels on; below that each takes the whole line.
inline constexpr int kTwoColumnWidth = 560;
inline constexpr int kButtonSpacing = 10;
int managementButtonWidth(int available);

} // namespace corrections

// Where a correction is stored: the offline game and chat repositories of the running
// application, a fake in tests. Each call is one local transaction with its queued operation.
class GameCorrectionsStore {
public:
    virtual ~GameCorrectionsStore() = default;

    virtual QCoro::Task<Game> setTimeSetup(Game game, QString status, GameTimeSetupArgs args) = 0;
    virtual QCoro::Task<Game> setCustomGameTime(Game game, bool secondHalf, qint64 minutes, qint64 seconds) = 0;
    virtual QCoro::Task<Game> update(Game game, GameUpdateArgs args) = 0;
    virtual QCoro::Task<Game> fullReset(Game game) = 0;
    virtual QCoro::Task<void> clearChat(QString gameId, QString organizationId) = 0;
    // Ends this device's live-location sharing when it shares the finished game.
    virtual QCoro::Task<void> stopLiveLocationForFinishedGame(QString gameId) = 0;
};

// The store steps of each correction, in order. onStored gets every game a step stored, at once,
// so the screen shows what is stored also when a later step fails. The log tag names the
// screen ("[GameDay][STATUS]").
class GameCorrections {
public:
    using Stored = std::function<void(const Game &)>;
    // A step that follows the conclusion on the screens that announce it.
    using AfterConclude = std::function<QCoro::Task<void>(Game)>;

    GameCorrections(GameCorrectionsStore &store, QString logTag) : _store(store), _tag(std::move(logTag)) {}

    // The time setup first, then the chat: a refused time setup leaves the chat as it was.
    QCoro::Task<Game> toScheduled(Game game, Stored onStored);
    QCoro::Task<Game> toPreparation(Game game, Stored onStored);
    QCoro::Task<Game> toHalftime(Game game, Stored onStored);
    // Full time now, or at the chosen moment: kick-off 105 minutes before it.
    QCoro::Task<Game> toFulltime(Game game, std::optional<Timestamp> at, Stored onStored);
    QCoro::Task<Game> toCustomTime(Game game, bool secondHalf, corrections::CustomGameTime time, Stored onStored);
    // Only the status changes; the phase times and markers stay.
    QCoro::Task<Game> conclude(Game game, Stored onStored, AfterConclude after);
    QCoro::Task<Game> fullReset(Game game, Stored onStored);
    // Writes only the code.
    QCoro::Task<Game> saveCheckinCode(Game game, QString code, Stored onStored);

private:
    void log(const QString &line, const Game &game) const;

    GameCorrectionsStore &_store;
    QString _tag;
};

} // namespace quorvel
