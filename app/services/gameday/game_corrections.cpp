/*
 * Checks what is typed for a manual correction and carries out the correction through a store. The
 * functions in corrections are pure: they parse the text, choose the error key and decide which
 * buttons are enabled. Each GameCorrections coroutine awaits its main store call, passes the
 * resulting game to onStored and returns it, with any follow-up steps after onStored. Nothing is
 * caught here, so a failing step raises to the caller and the later steps do not run. onStored has
 * to be set, because calling an empty std::function throws.
 */
#include "services/gameday/game_corrections.h"

#include "utils/app_log.h"

#include <QStringList>

namespace quorvel {

namespace corrections {

namespace {

// A whole number as typed: optional sign and ASCII digits only, no blanks.
std::optional<qint64> correctionWholeNumber(const QString &text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // toLongLong accepts blanks around the number, so " 5" would pass without the comparison with
    // the trimmed text. Empty and overflowing texts already fail through ok.
    if (!ok || text.trimmed() != text) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::variant<CustomGameTime, const char *> parseCustomGameTime(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    // "90" gives one part and "1:2:3" gives three, so both are format errors. ":30" does have two
    // parts and fails at the minutes instead.
    if (parts.size() != 2) {
        return "mgmtCustomFormat";
    }
    const std::optional<qint64> minutes = correctionWholeNumber(parts.at(0));
    if (!minutes || *minutes < 0 || *minutes > 120) {
        return "mgmtCustomMinutes";
    }
    const std::optional<qint64> seconds = correctionWholeNumber(parts.at(1));
    // Leading zeros are not required: "5:7" is 5 minutes and 7 seconds. The largest accepted time
    // is "120:59", while "121:75" reports only the minutes.
    if (!seconds || *seconds < 0 || *seconds > 59) {
        return "mgmtCustomSeconds";
    }
    return CustomGameTime{*minutes, *seconds};
}

// Two digits are the minimum width, so 120 minutes and 5 seconds become "120:05".
QString paddedGameTime(qint64 minutes, qint64 seconds) {
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

const char *checkinCodeError(const QString &text) {
    if (text.isEmpty()) {
        return nullptr;
    }
    if (text.size() != 3) {
        return "mgmtCheckinLength";
    }
    for (const QChar c : text) {
        // Compared with the ASCII range because QChar::isDigit also accepts digits of other
        // scripts. The length was checked before, so "12a4" reports the length and "12a" the
        // digits.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return "mgmtCheckinDigits";
        }
    }
    return nullptr;
}

bool actionEnabled(Action action, const std::optional<QString> &status) {
    // A game without a status counts as an empty text, which matches no name below: conclude is
    // then disabled and the other actions are enabled.
    const QString s = status.value_or(QString());
    switch (action) {
    case Action::scheduled:
    case Action::beforeKickoff:
        return s != QLatin1String("scheduled");
    case Action::preparation:
        return s != QLatin1String("preparation");
    case Action::fulltimeAt:
        return s != QLatin1String("fulltime");
    case Action::conclude:
        return s == QLatin1String("fulltime");
    case Action::halftime:
    case Action::fulltimeNow:
    case Action::customTime:
    case Action::fullReset:
        // These stay enabled in every status, so halftime can be set again while the game is
        // already at halftime.
        return true;
    }
    return false;
}

int managementButtonWidth(int available) {
    // At 560 pixels each button gets (560 - 10) / 2 = 275, while at 559 a button gets all 559. An
    // odd remainder is cut off, so 561 also gives 275.
    return available >= kTwoColumnWidth ? (available - kButtonSpacing) / 2 : available;
}

} // namespace corrections

void GameCorrections::log(const QString &line, const Game &game) const {
    appLog(_tag + QLatin1Char(' ') + line + QStringLiteral(" game=") + game.id);
}

QCoro::Task<Game> GameCorrections::toScheduled(Game game, Stored onStored) {
    log(QStringLiteral("set->scheduled start"), game);
    // The score reset travels in the same store call as the status, so both log lines below report
    // this one step.
    auto setting = _store.setTimeSetup(game, QStringLiteral("scheduled"), {.resetScores = true});
    const Game stored = co_await setting;
    log(QStringLiteral("set->scheduled local time setup ok"), game);
    log(QStringLiteral("set->scheduled updateGame scores reset ok"), game);
    onStored(stored);
    // If clearing the chat fails, the exception reaches the caller although the game is already
    // stored and shown; the last log line is then absent.
    auto clearing = _store.clearChat(game.id, game.organizationId);
    co_await clearing;
    log(QStringLiteral("set->scheduled clearChatMessages ok"), game);
    co_return stored;
}

QCoro::Task<Game> GameCorrections::toPreparation(Game game, Stored onStored) {
    log(QStringLiteral("set->preparation start"), game);
    // Unlike toScheduled, this does not ask for a score reset and leaves the chat alone.
    auto setting = _store.setTimeSetup(game, QStringLiteral("preparation"), {});
    const Game stored = co_await setting;
    log(QStringLiteral("set->preparation local time setup ok"), game);
    onStored(stored);
    co_return stored;
}

QCoro::Task<Game> GameCorrections::toHalftime(Game game, Stored onStored) {
    auto setting = _store.setTimeSetup(game, QStringLiteral("halftime"), {});
    const Game stored = co_await setting;
    onStored(stored);
    co_return stored;
}

// An empty moment is passed on to the store as it is. Only a chosen moment is logged, with its end
// written in UTC.
QCoro::Task<Game> GameCorrections::toFulltime(Game game, std::optional<Timestamp> at, Stored onStored) {
    if (at) {
        log(QStringLiteral("set->fulltime start"), game);
    }
    auto setting = _store.setTimeSetup(game, QStringLiteral("fulltime"), {.occurredAt = at});
    const Game stored = co_await setting;
    if (at) {
        appLog(_tag + QStringLiteral(" set->fulltime local time setup ok game=") + game.id + QStringLiteral(" end=") +
               at->toUtc().toIso8601());
    }
    onStored(stored);
    co_return stored;
}

// The time is not checked again here; the limits of 120 minutes and 59 seconds come from
// parseCustomGameTime, so callers should pass a time that it accepted.
QCoro::Task<Game> GameCorrections::toCustomTime(Game game, bool secondHalf, corrections::CustomGameTime time,
                                                Stored onStored) {
    auto setting = _store.setCustomGameTime(game, secondHalf, time.minutes, time.seconds);
    const Game stored = co_await setting;
    onStored(stored);
    co_return stored;
}

QCoro::Task<Game> GameCorrections::conclude(Game game, Stored onStored, AfterConclude after) {
    log(QStringLiteral("set->gameday_finish start"), game);
    auto updating = _store.update(game, {.status = QStringLiteral("gameday_finish")});
    const Game stored = co_await updating;
    onStored(stored);
    // The status is stored before the location sharing stops. If stopping fails, the game stays
    // concluded but the step in after does not run.
    auto stopping = _store.stopLiveLocationForFinishedGame(game.id);
    co_await stopping;
    log(QStringLiteral("set->gameday_finish updateGameStatus ok"), game);
    // Optional, unlike onStored: an empty function means that nothing follows the conclusion.
    if (after) {
        auto following = after(stored);
        co_await following;
    }
    co_return stored;
}

QCoro::Task<Game> GameCorrections::fullReset(Game game, Stored onStored) {
    log(QStringLiteral("full-reset start"), game);
    auto resetting = _store.fullReset(game);
    const Game stored = co_await resetting;
    log(QStringLiteral("full-reset committed"), game);
    onStored(stored);
    co_return stored;
}

// Stores the code as given without calling checkinCodeError, so the caller has to check it first.
QCoro::Task<Game> GameCorrections::saveCheckinCode(Game game, QString code, Stored onStored) {
    auto updating = _store.update(game, {.checkinCode = code});
    const Game stored = co_await updating;
    onStored(stored);
    co_return stored;
}

} // namespace quorvel
