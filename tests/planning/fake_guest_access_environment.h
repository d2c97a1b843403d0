/*
 * Answers guest access calls from plain fields that a test sets and reads directly. Codes and
 * Invitations keep no data of their own: both hold a reference to the environment that owns them
 * and use its fields, so one setting such as writeFailure reaches both. A list read passes the
 * read gate, then the failure check, and then copies its rows, so what a test sets while a read is
 * held still shapes the answer. Deletions and revocations pass a second gate, while creating,
 * updating and sending do not wait.
 */
#pragma once

// A guest access environment in memory: lists the test fills, every call recorded, failures and
// held reads on demand, a fake clock and a switchable connectivity and lifecycle.

#include "services/planning/guest_access_environment.h"
#include "utils/completion.h"
#include "utils/errors.h"

#include "../support/fake_clock.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::test {

class FakeGuestAccessEnvironment final : public GuestAccessEnvironment {
public:
    struct SentInvitation {
        QString gameId;
        QString gameName;
        QString invitedMemberId;
        std::optional<QString> message;
        GuestPermissions permissions;
    };
    struct Update {
        QString codeId;
        bool isActive = false;
        qint64 maxUses = 0;
        GuestPermissions permissions;
    };

    class Codes final : public GuestInviteCodeOperations {
    public:
        explicit Codes(FakeGuestAccessEnvironment &env) : _env(env) {}
        QCoro::Task<std::vector<GameInviteCode>> listForGame(QString gameId) override {
            // Recorded ahead of the gate, so a test can see that a read has begun while it is
            // still held.
            _env.codeReads << gameId;
            auto waiting = _env.waitForReads();
            co_await waiting;
            _env.throwIfFailing();
            // Looked up after the wait, so rows changed during a hold count. An entry in
            // codesByGame wins even when its list is empty; codeList serves just the games without
            // an entry.
            const auto own = _env.codesByGame.find(gameId);
            // A copy: the task's result is moved out of what it returns.
            std::vector<GameInviteCode> list = own != _env.codesByGame.end() ? own->second : _env.codeList;
            co_return list;
        }
        QCoro::Task<GameInviteCode> create(QString gameId, qint64 maxUses, GuestPermissions permissions) override {
            // A failing write throws before anything is recorded, so created and codeList stay as
            // they were. As this is a coroutine, the exception reaches the caller when the task is
            // awaited, not at the call.
            if (_env.writeFailure) {
                throw AppException(*_env.writeFailure);
            }
            GameInviteCode code;
            // Id and code are fixed, so two creations in one test leave two entries with the same
            // id.
            code.id = QStringLiteral("code-new");
            code.code = QStringLiteral("NEWC-ODE2");
            code.maxUses = maxUses;
            code.permissions = permissions;
            _env.created.push_back({gameId, maxUses, permissions});
            // The new code joins the shared list, so a later listForGame() returns it for a game
            // that has no entry in codesByGame.
            _env.codeList.push_back(code);
            co_return code;
        }
        QCoro::Task<void> update(QString codeId, bool isActive, qint64 maxUses, GuestPermissions permissions) override {
            if (_env.writeFailure) {
                throw AppException(*_env.writeFailure);
            }
            _env.updates.push_back({codeId, isActive, maxUses, permissions});
            co_return;
        }
        QCoro::Task<void> deleteCode(QString codeId) override {
            auto waiting = _env.waitForWrites();
            co_await waiting;
            // Checked after the gate, so a test can hold a deletion, set writeFailure and then
            // release it into the failure.
            if (_env.writeFailure) {
                throw AppException(*_env.writeFailure);
            }
            // Notes the id but leaves codeList alone; a test that expects the code to be gone from
            // the next read has to remove it itself.
            _env.deleted << codeId;
            co_return;
        }
        // Does not look at writeFailure: a refusal is expressed through revokeResult, which is
        // read after the gate. The call is recorded as game and member joined by a slash, such as
        // "g1/m1".
        QCoro::Task<GuestAccessResult> revokeGuestAccess(QString gameId, QString memberId) override {
            auto waiting = _env.waitForWrites();
            co_await waiting;
            _env.revoked << gameId + QLatin1Char('/') + memberId;
            GuestAccessResult result = _env.revokeResult;
            co_return result;
        }
        // The game id is ignored, so the same accessList answers for any game.
        QCoro::Task<std::vector<GameGuestAccessEntry>> listGuestAccessForGame(QString) override {
            return _env.heldRead(_env.accessList);
        }
        QCoro::Task<GuestPermissions> lastUsedPermissions() override {
            GuestPermissions permissions = _env.lastUsed;
            co_return permissions;
        }

    private:
        FakeGuestAccessEnvironment &_env;
    };

    class Invitations final : public GuestMemberInvitationOperations {
    public:
        explicit Invitations(FakeGuestAccessEnvironment &env) : _env(env) {}
        QCoro::Task<QString> sendInvitation(QString gameId, QString gameName, QString invitedMemberId,
                                            std::optional<QString> message, GuestPermissions permissions) override {
            if (_env.writeFailure) {
                throw AppException(*_env.writeFailure);
            }
            _env.sent.push_back({gameId, gameName, invitedMemberId, message, permissions});
            co_return QStringLiteral("invitation-new");
        }
        QCoro::Task<GameInviteTarget> resolveTarget(QString gameId, QString identifier) override {
            // Noted before the failure check, unlike the writes, so a lookup that fails still
            // appears in resolved.
            _env.resolved << gameId + QLatin1Char('/') + identifier;
            if (_env.resolveFailure) {
                throw AppException(*_env.resolveFailure);
            }
            GameInviteTarget target = _env.target;
            co_return target;
        }
        QCoro::Task<std::vector<GameMemberInvitation>> listForGame(QString) override {
            return _env.heldRead(_env.invitationList);
        }

    private:
        FakeGuestAccessEnvironment &_env;
    };

    GuestInviteCodeOperations &codes() override { return _codes; }
    GuestMemberInvitationOperations &invitations() override { return _invitations; }
    Clock &clock() override { return fakeClock; }
    bool deviceOnline() const override { return online; }
    bool offlineModeOn() const override { return offlineMode; }
    AppLifecycleState lifecycleState() const override { return lifecycle; }
    std::optional<QString> storedMemberId() override { return memberId; }

    void setLifecycle(AppLifecycleState state) {
        // Stored before the signal goes out, so a slot that asks lifecycleState() already gets the
        // new value.
        lifecycle = state;
        emit lifecycleChanged(state);
    }
    // Reads wait until releaseReads().
    void holdReads() { _reads.hold(); }
    void releaseReads() { _reads.release(); }

    // Deletions and revocations wait until releaseWrites().
    void holdWrites() { _writes.hold(); }
    void releaseWrites() { _writes.release(); }

    FakeClock fakeClock;
    bool online = true;
    bool offlineMode = false;
    AppLifecycleState lifecycle = AppLifecycleState::resumed;
    std::optional<QString> memberId = QStringLiteral("member-lead");

    std::vector<GameInviteCode> codeList;
    // A game's own codes, in place of codeList.
    std::map<QString, std::vector<GameInviteCode>> codesByGame;
    std::vector<GameGuestAccessEntry> accessList;
    std::vector<GameMemberInvitation> invitationList;
    GuestPermissions lastUsed;
    GameInviteTarget target{QStringLiteral("member-guest"), QStringLiteral("999-42"), QStringLiteral("Erika"),
                            QStringLiteral("Muster")};
    GuestAccessResult revokeResult{QStringLiteral("Access removed."), true};
    // Each failure stays in force until the test resets it; an empty optional means success.
    std::optional<QString> readFailure;
    std::optional<QString> writeFailure;
    std::optional<QString> resolveFailure;

    QStringList codeReads;
    struct Created {
        QString gameId;
        qint64 maxUses;
        GuestPermissions permissions;
    };
    std::vector<Created> created;
    std::vector<Update> updates;
    QStringList deleted;
    QStringList revoked;
    QStringList resolved;
    std::vector<SentInvitation> sent;

private:
    // Calls of one kind that wait, while held, until released.
    class Hold {
    public:
        // Makes a fresh gate. Pair it with release(): a second hold() in between replaces the
        // gate, and release() then completes the newer one alone.
        void hold() { _gate = std::make_shared<Completion<void>>(); }
        void release() {
            // Moving the gate out leaves _gate empty before setValue() runs, so calls made from
            // then on pass freely and a new hold() during the release is not undone. Without a
            // gate, release() does nothing.
            auto gate = std::move(_gate);
            if (gate) {
                gate->setValue();
            }
        }
        QCoro::Task<void> wait() {
            // The local copy of the pointer keeps the gate alive for this waiter after release()
            // has emptied the member. When nothing is held, the task finishes without waiting.
            if (auto gate = _gate) {
                auto waiter = Completion<void>::wait(gate);
                co_await waiter;
            }
        }

    private:
        std::shared_ptr<Completion<void>> _gate;
    };

    QCoro::Task<void> waitForReads() { return _reads.wait(); }
    QCoro::Task<void> waitForWrites() { return _writes.wait(); }
    void throwIfFailing() const {
        if (readFailure) {
            throw AppException(*readFailure);
        }
    }
    // A list read: held while reads are, then the failure set or a copy of rows as they are then.
    template <typename Rows> QCoro::Task<Rows> heldRead(const Rows &rows) {
        // The rows are taken by reference and stay so across the wait, so the argument has to
        // outlive the task. The callers pass fields of this environment, which means the
        // environment must still exist when a held read is released.
        auto waiting = waitForReads();
        co_await waiting;
        throwIfFailing();
        // A copy: the task's result is moved out of what it returns.
        Rows list = rows;
        co_return list;
    }

    Hold _reads;
    Hold _writes;
    // Both helpers merely store the reference while being constructed, so handing out *this before
    // the environment is complete does no harm.
    Codes _codes{*this};
    Invitations _invitations{*this};
};

} // namespace quorvel::test
