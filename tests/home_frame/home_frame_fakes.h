/*
 * Answers the drawer's permission checks, data reads and navigation from plain fields, so that
 * tests need neither a server nor real screens. A test fills the fields, lets the drawer run, and
 * then reads the counters and string lists that the fakes kept. Fields are read when a call runs,
 * so a change made in mid-test shows in the next answer. The watch methods only store the callback
 * they are given, and the test calls it to play a change of connectivity, permissions or tasks.
 */
#pragma once

// Fakes of what the home frame and its drawer read, shared by the area's tests.

#include "accounts/accounts_fakes.h"
#include "screens/home/app_menu_drawer.h"
#include "services/home/drawer_state.h"
#include "services/permissions/rulebook.h"

#include <QSet>

namespace quorvel::test {

// Answers as the rulebook does for a member holding the keys in `granted`; with `hold` set, every
// answer waits until the test releases it.
class FakePermissions final : public PermissionService {
public:
    QSet<QString> granted;
    bool fails = false;
    std::optional<Gate<void>> hold;
    int checks = 0;

    QCoro::Task<bool> mayDo(QString, QString action) override {
        // Counted before the wait and the failure, so calls that are held or end in an exception
        // count too.
        ++checks;
        if (hold) {
            // The waiting call keeps its own copy of the gate, so the test may reset or replace
            // `hold` while this coroutine is suspended.
            const Gate<void> gate = *hold;
            auto waiting = gate.wait();
            co_await waiting;
        }
        // `fails` and `granted` are read only after the gate opens, so a test can change the
        // outcome of a check that is already waiting.
        if (fails) {
            throw AppException(QStringLiteral("permissions unavailable"));
        }
        // The decision is left to rights::allows, so tests follow the real rules for an action. An
        // empty `granted` also means that the subject is no member, and the first argument has no
        // influence.
        rights::Subject subject;
        subject.keys = granted;
        subject.member = !granted.isEmpty();
        co_return rights::allows(action, subject);
    }
};

class FakeDrawerBackend final : public home::DrawerBackend {
public:
    bool offline = false;
    int savedAccounts = 1;
    std::vector<Member> members;
    std::optional<Organization> organization;
    bool identityConfirmed = true;
    std::optional<QString> logoFile;
    // Reads that log themselves, in call order, as a name or as name and argument, such as
    // "members:demo". Season and task reads have counters of their own, and the identity check
    // leaves no trace.
    QStringList calls;

    bool isOffline() const override { return offline; }
    // The QObject is ignored, so nothing disconnects the callback when its owner goes: a test may
    // call it only while that owner lives. It is empty until the first watch, and a later watch
    // replaces it.
    void watchConnectivity(QObject *, std::function<void()> onChange) override { onConnectivity = std::move(onChange); }
    std::function<void()> onConnectivity;
    void watchPermissions(QObject *, std::function<void()> onChange) override { onPermissions = std::move(onChange); }
    std::function<void()> onPermissions;
    std::vector<GameSeason> seasons;
    bool seasonsFail = false;
    int seasonReads = 0;
    QCoro::Task<std::vector<GameSeason>> gameSeasons(QString) override {
        // Counted before the exception, so failed attempts show up as reads as well.
        ++seasonReads;
        if (seasonsFail) {
            throw AppException(QStringLiteral("seasons unavailable"));
        }
        std::vector<GameSeason> copy = seasons;
        co_return copy;
    }
    // The backend's open-task count (none: unreadable), the feeds opened and those still running.
    std::optional<int> openTasks;
    int taskCounts = 0;
    QStringList taskFeeds;
    std::function<void()> onTasks;
    // Shared with each feed, so that a feed destroyed after this backend still has a valid counter
    // to decrease.
    std::shared_ptr<int> runningFeeds = std::make_shared<int>(0);
    QCoro::Task<std::optional<int>> openTaskCount(QString) override {
        ++taskCounts;
        co_return openTasks;
    }
    std::unique_ptr<home::DrawerWatch> watchTasks(QString memberId, std::function<void()> onChange) override {
        struct Feed final : home::DrawerWatch {
            // The parameter hides the member and has been moved from by the time the body runs, so
            // the counter must be reached through `this`.
            explicit Feed(std::shared_ptr<int> running) : running(std::move(running)) { ++*this->running; }
            ~Feed() override { --*running; }
            std::shared_ptr<int> running;
        };
        taskFeeds << memberId;
        // Not cleared when the feed ends, so a test can still fire a late change after the watch
        // was dropped.
        onTasks = std::move(onChange);
        return std::make_unique<Feed>(runningFeeds);
    }
    QCoro::Task<int> savedAccountCount() override {
        calls << QStringLiteral("accounts");
        co_return savedAccounts;
    }
    QCoro::Task<std::vector<Member>> localMembers(QString organizationUuid) override {
        calls << QStringLiteral("members:") + organizationUuid;
        // A copy: GCC 12 moves from a member named in co_return.
        std::vector<Member> copy = members;
        co_return copy;
    }
    QCoro::Task<std::optional<Organization>> localOrganization(QString organizationUuid) override {
        calls << QStringLiteral("organization:") + organizationUuid;
        std::optional<Organization> copy = organization;
        co_return copy;
    }
    QCoro::Task<bool> isCurrentIdentity(QString, QString, std::optional<QString>) override {
        co_return identityConfirmed;
    }
    QCoro::Task<std::optional<QString>> cacheOrganizationLogo(QString, QString, QString storagePath) override {
        calls << QStringLiteral("logo:") + storagePath;
        std::optional<QString> copy = logoFile;
        co_return copy;
    }
    // Borrowed and null by default: a test that sets it must keep the object alive for as long as
    // the drawer may use it.
    BetaService *beta = nullptr;
    BetaService *betaService() override { return beta; }
    // The member's row the backend answers, and the picture source.
    std::optional<Member> backendMember;
    MemberAvatarSource *pictures = nullptr;
    MemberAvatarSource *avatarSource() override { return pictures; }
    QCoro::Task<std::optional<Member>> localMember(QString, QString memberId) override {
        calls << QStringLiteral("member:") + memberId;
        for (const Member &member : members) {
            if (member.id == memberId) {
                // The loop variable is const, so this copies the row and leaves `members` intact.
                // The first row with the id wins, and the organisation is not compared.
                co_return member;
            }
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<Member>> currentMember() override {
        calls << QStringLiteral("currentMember");
        std::optional<Member> copy = backendMember;
        co_return copy;
    }
};

// One list for all targets, so a test can compare what was opened and in which order in a single
// check. A "-" stands for a member or season that was not given.
class RecordingMenuNavigation final : public home::AppMenuNavigation {
public:
    QStringList opened;
    void openEntry(QWidget *, home::DrawerEntry entry) override { opened << home::drawerEntryLabel(entry); }
    void openOwnAccount(QWidget *, QString organizationId, QString memberId) override {
        opened << QStringLiteral("account:%1:%2").arg(organizationId, memberId);
    }
    void openNotifications(QWidget *) override { opened << QStringLiteral("notifications"); }
    void openSupport(QWidget *, QString organizationId, std::optional<QString> memberId) override {
        opened << QStringLiteral("support:%1:%2").arg(organizationId, memberId.value_or(QStringLiteral("-")));
    }
    void openDashboard(QWidget *, QString organizationId, std::optional<QString> memberId) override {
        opened << QStringLiteral("dashboard:%1:%2").arg(organizationId, memberId.value_or(QStringLiteral("-")));
    }
    void openGameOverview(QWidget *, QString organizationId, std::optional<QString> memberId,
                          home::GameOverviewTarget target) override {
        // A redirect to season s1 for member m1 of demo is recorded as
        // "games:demo:m1:redirect:s1", and the plain list without a season as
        // "games:demo:m1:list:-".
        opened << QStringLiteral("games:%1:%2:%3:%4")
                      .arg(organizationId, memberId.value_or(QStringLiteral("-")),
                           target.autoRedirect ? QStringLiteral("redirect") : QStringLiteral("list"),
                           target.season ? target.season->id : QStringLiteral("-"));
    }
};

} // namespace quorvel::test
