#pragma once

#include "screens/members/members_state.h"
#include "services/accounts/account_session.h"
#include "services/organization/member_avatar_loader.h"
#include "services/permissions/rulebook.h"
#include "support/fake_clock.h"
#include "support/served_bytes.h"
#include "support/solid_png.h"
#include "utils/errors.h"

#include <QImage>

namespace quorvel::test {

// A role of the club known by its name; its id is the name unless one is given.
inline Role roleNamed(const QString &name, const QString &id = {}) {
    Role r;
    r.id = id.isEmpty() ? name : id;
    r.name = name;
    return r;
}

// A picture of one colour, as a stored avatar's bytes.
inline QByteArray pictureBytes(const QColor &colour) {
    // RGB32 carries no transparency, so only the red, green and blue of the given colour survive.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return pngBytes(image);
}

// Signed addresses are the path itself; downloads answer from a table and are counted.
class FakeAvatarSource final : public MemberAvatarSource {
public:
    QCoro::Task<std::optional<QString>> signedAvatarUrl(QString avatarPath) override {
        // Counted before the path is looked at, so a request for an empty path, which answers
        // nullopt, counts as well.
        ++signs;
        co_return avatarPath.isEmpty() ? std::nullopt
                                       : std::optional<QString>(QStringLiteral("https://x/") + avatarPath);
    }
    QCoro::Task<std::optional<QByteArray>> download(QString url) override {
        co_return servedBytes(pictures, url, downloads);
    }
    QHash<QString, QByteArray> pictures;
    QStringList downloads;
    int signs = 0;
};

class FakeMembersDirectory final : public members::MembersDirectory {
public:
    explicit FakeMembersDirectory(PreferencesStore &prefs) : prefs(prefs) {}

    QCoro::Task<std::vector<Member>> membersLocalFirst(QString, std::chrono::milliseconds interval, OnFresh) override {
        // Noted before the failure switch is read, so a failing read shows up here too and its
        // interval can be checked.
        intervals.push_back(interval);
        if (failRead) {
            throw AppException(QStringLiteral("read failed"), QStringLiteral("read_failed"));
        }
        // A copy: a coroutine's return would move a member of this fake away.
        std::vector<Member> copy = members;
        co_return copy;
    }
    QCoro::Task<bool> mayDo(QString, QString action) override {
        rights::Subject subject;
        subject.keys = PermissionSet(grantedKeys.cbegin(), grantedKeys.cend());
        // Holding at least one key makes the subject a member; with no keys granted it is not one.
        // A test therefore grants keys such as settings_manage_roles and lets the rules decide the
        // action, instead of fixing the answer.
        subject.member = !subject.keys.isEmpty();
        co_return rights::allows(action, subject);
    }
    QCoro::Task<void> refreshPermissions(QString, QString) override {
        ++permissionRefreshes;
        co_return;
    }
    // The callback is dropped and an empty subscription returned, so this fake cannot announce a
    // permission change.
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()>) override { return {}; }
    bool appResumed() const override { return resumed; }
    PreferencesStore &preferences() override { return prefs; }
    const AccountSession &account() override { return accountSession; }
    MemberAvatarSource &avatars() override { return avatarSource; }

    QCoro::Task<CreatedMember> createMember(QString, members::NewMember member) override {
        created.push_back(member);
        // The id and number are the same for each creation, and the new member is not added to
        // members. A list read after creating therefore still returns what the test had put there.
        co_return CreatedMember{QStringLiteral("m5"), QStringLiteral("12-5"), member.email};
    }
    QCoro::Task<void> updateMember(QString, members::MemberEdit edit, QString, QString) override {
        // Recorded before the possible refusal: one refused and one accepted save leave two
        // entries.
        edits.push_back(edit);
        if (failEdit) {
            throw AppException(QStringLiteral("edit refused"), QStringLiteral("42501"));
        }
        co_return;
    }
    QCoro::Task<void> deleteMember(QString memberId) override {
        deleted << memberId;
        co_return;
    }
    QCoro::Task<void> resetPassword(QString, QString password, QString, QString) override {
        passwords << password;
        co_return;
    }
    QCoro::Task<QList<Role>> roles(QString) override {
        ++roleReads;
        QList<Role> copy = clubRoles;
        co_return copy;
    }
    QCoro::Task<MemberRoleGameScope> roleGameScope(QString) override {
        MemberRoleGameScope copy = scope;
        co_return copy;
    }
    QCoro::Task<std::vector<Game>> organizationGames(QString) override {
        std::vector<Game> copy = games;
        co_return copy;
    }
    QCoro::Task<MemberRoleGameScope> setRoleAndGameScope(QSet<QString> gameIds, QString memberId, QString roleId,
                                                         QString scopeMode) override {
        // The fields are filled by position and three of them are strings, so reordering
        // ScopeWrite would still compile and silently swap them. The answer is the preset scope,
        // which this write does not change.
        scopeWrites.push_back({gameIds, memberId, roleId, scopeMode});
        MemberRoleGameScope copy = scope;
        co_return copy;
    }
    QCoro::Task<void> setLegacyRole(QString assigner, QString, QString roleId) override {
        // Joined as assigner/role; the unnamed second argument is not recorded.
        legacyWrites << assigner + QLatin1Char('/') + roleId;
        co_return;
    }
    bool allowsLoginCodeRequest() const override { return bulkAllowed; }
    QCoro::Task<MemberLoginCode> createLoginCode(QString memberId, bool requiresPasswordChange) override {
        // The suffix tells the two kinds of request apart in one string: "m2" without a password
        // change, "m2/new" with one. It is noted before any refusal is thrown.
        codeRequests << memberId + (requiresPasswordChange ? QStringLiteral("/new") : QString());
        if (!codeRefusal.isEmpty()) {
            // The code doubles as the message, so a screen that showed the raw message would
            // reveal the code and a test could catch it.
            throw AppException(codeRefusal, codeRefusal);
        }
        MemberLoginCode copy = loginCode;
        co_return copy;
    }
    Clock &clock() override { return fakeClock; }

    struct ScopeWrite {
        QSet<QString> gameIds;
        QString memberId;
        QString roleId;
        QString scopeMode;
    };

    // Held by reference, so the store must outlive this fake. It is declared before accountSession
    // because members are initialised in declaration order and the session is built from it.
    PreferencesStore &prefs;
    AccountSession accountSession{prefs};
    FakeAvatarSource avatarSource;
    FakeClock fakeClock;
    std::vector<Member> members;
    bool failRead = false;
    bool failEdit = false;
    QSet<QString> grantedKeys;
    bool resumed = true;
    bool bulkAllowed = true;
    int permissionRefreshes = 0;
    int roleReads = 0;
    std::vector<std::chrono::milliseconds> intervals;
    std::vector<members::NewMember> created;
    std::vector<members::MemberEdit> edits;
    QStringList deleted;
    QStringList passwords;
    QList<Role> clubRoles;
    MemberRoleGameScope scope;
    std::vector<Game> games;
    std::vector<ScopeWrite> scopeWrites;
    QStringList legacyWrites;
    QStringList codeRequests;
    // The server's code of a refusal; none: loginCode is answered.
    QString codeRefusal;
    MemberLoginCode loginCode;
};

} // namespace quorvel::test
