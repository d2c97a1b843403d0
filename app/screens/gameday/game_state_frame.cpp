/*
 * Carries a game screen's rights check from choosing the member to one of the caller's steps, and
 * ends the screen's work. The checking flag admits one check at a time; endGameStateWork() closes
 * the session and invalidates the tokens that running checks hold.
 */
#include "screens/gameday/game_state_frame.h"

#include "screens/gameday/game_busy_flag.h"
#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

QCoro::Task<void> runGameAccessCheck(GameSession &session, LifetimeGuard &lifetime, bool &checking, QString logTag,
                                     GameAccessCheckSteps steps) {
    if (checking || session.isClosed()) {
        co_return;
    }
    checking = true;
    const LifetimeGuard::Token alive = lifetime.token();
    // Declared after the early return above, so a refused second call cannot clear the flag of the
    // check that is running.
    ClearOnExit clear(alive, checking);
    try {
        const std::optional<QString> memberId = steps.member();
        if (!memberId) {
            steps.noMember();
            co_return;
        }
        auto reading = guarded(alive, session.readAccess(*memberId, std::move(steps.needsTasks)));
        const GameAccessRead read = co_await reading;
        if (read.outcome == GameAccessRead::Outcome::outsideScope) {
            steps.outsideScope();
            co_return;
        }
        if (read.outcome != GameAccessRead::Outcome::read) {
            steps.endLoading();
            co_return;
        }
        steps.apply(*memberId, read);
    } catch (const CancelledException &) {
        // Must come before the catch-all, which would log the cancellation as a failed check.
        throw;
    } catch (...) {
        appLog(QStringLiteral("[") + logTag + QStringLiteral("] Permission check failed: ") +
               errorText(std::current_exception()));
        // The steps belong to the screen's state, so they run only while it exists; the log line
        // is written either way.
        if (alive) {
            steps.endLoading();
        }
    }
}

bool acceptGameAccess(GameSession &session, bool hadAccess, bool hasAccess, const QString &logTag,
                      const QString &memberId) {
    if (session.acceptAccess(hadAccess, hasAccess)) {
        return true;
    }
    appLog(QStringLiteral("[") + logTag + QStringLiteral("] Ignoring transient empty permission update for game=") +
           session.game().id + QStringLiteral(", member=") + memberId);
    return false;
}

bool endGameStateWork(GameSession &session, LifetimeGuard &lifetime) {
    // Makes a repeated call harmless to the caller: it gets false and can skip its own teardown.
    if (session.isClosed()) {
        return false;
    }
    session.close();
    lifetime.invalidate();
    return true;
}

} // namespace quorvel
