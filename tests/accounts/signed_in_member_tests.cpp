// The signed-in member and organisation have one reader: every other file asks it instead of
// reading the stored ids.

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/accounts/signed_in_member.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quorvel::test {
namespace {

// Crosses the three stored ids with four stored forms, so the member, organisation and
// organisation-uuid accessors are held to one set of rules: the raw form as written, the trimmed
// form, and an optional that is empty when nothing is left after trimming.
TEST(SignedInMemberTest, AnswersWhatIsStoredInEachForm) {
    struct Case {
        const char *name;
        std::function<void(PreferencesStore &, const QString &)> store;
        std::optional<QString> stored;
        QString trimmed;
    };
    // With two blanks stored, the raw accessor still answers those blanks, the trimmed one an
    // empty string and the optional one nothing. A bool under the key counts as nothing stored,
    // not as text.
    const std::vector<Case> cases{
        {"nothing stored", [](PreferencesStore &, const QString &) {}, std::nullopt, QString()},
        {"padded", [](PreferencesStore &p, const QString &k) { p.setString(k, QStringLiteral(" m-1 ")); },
         QStringLiteral(" m-1 "), QStringLiteral("m-1")},
        {"blank", [](PreferencesStore &p, const QString &k) { p.setString(k, QStringLiteral("  ")); },
         QStringLiteral("  "), QString()},
        {"another type", [](PreferencesStore &p, const QString &k) { p.setBool(k, true); }, std::nullopt, QString()},
    };
    // Pointers to members let one loop body call the matching trio of accessors for each key; a
    // further id needs only another row here.
    struct Field {
        QString key;
        std::optional<QString> (SignedInMember::*stored)() const;
        QString (SignedInMember::*trimmed)() const;
        std::optional<QString> (SignedInMember::*ifAny)() const;
    };
    const std::vector<Field> fields{
        {SignedInMember::memberIdKey(), &SignedInMember::storedMemberId, &SignedInMember::memberId,
         &SignedInMember::memberIdIfAny},
        {SignedInMember::organizationIdKey(), &SignedInMember::storedOrganizationId, &SignedInMember::organizationId,
         &SignedInMember::organizationIdIfAny},
        {SignedInMember::organizationUuidKey(), &SignedInMember::storedOrganizationUuid,
         &SignedInMember::organizationUuid, &SignedInMember::organizationUuidIfAny},
    };
    for (const Field &field : fields) {
        for (const Case &c : cases) {
            // Each pair gets its own folder and file, because the "nothing stored" case holds only
            // if no earlier case has written the same key.
            QTemporaryDir dir;
            PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
            c.store(prefs, field.key);
            // The session is a temporary that is gone before the expectations run, so the member
            // has to answer without it.
            const SignedInMember member = AccountSession(prefs).member();
            const std::string name = field.key.toStdString() + ", " + c.name;
            EXPECT_EQ((member.*field.stored)(), c.stored) << name;
            EXPECT_EQ((member.*field.trimmed)(), c.trimmed) << name;
            EXPECT_EQ((member.*field.ifAny)(), c.trimmed.isEmpty() ? std::nullopt : std::optional<QString>(c.trimmed))
                << name;
        }
    }
}

// A switch names the new account to whoever asks again, tells the listeners once, and leaves a job
// that began before it with the ids it read when it started.
TEST(SignedInMemberTest, AnAccountSwitchChangesTheAnswerButNotTheIdsAJobTookBefore) {
    // The listener is connected before the first remember(), so the count includes the first
    // sign-in: one for "first", two for "second", three for the sign-out.
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
    AccountSession session(prefs);
    int changes = 0;
    QObject::connect(&session, &AccountSession::changed, [&changes] { ++changes; });
    ASSERT_TRUE(session.remember({QStringLiteral("first"), QStringLiteral("11"), QStringLiteral("club-a")}));
    // Taken between the two sign-ins and read again after the second, this value shows that a
    // SignedInMember keeps its ids when the session moves on.
    const SignedInMember startedAs = session.member();
    ASSERT_TRUE(session.remember({QStringLiteral("second"), std::nullopt, QStringLiteral("club-b")}));
    EXPECT_EQ(session.member().memberId(), QStringLiteral("second"));
    EXPECT_EQ(session.member().organizationUuid(), QStringLiteral("club-b"));
    EXPECT_EQ(session.member().organizationId(), QStringLiteral("11")) << "an id not given stays";
    EXPECT_EQ(startedAs.memberId(), QStringLiteral("first"));
    EXPECT_EQ(startedAs.organizationUuid(), QStringLiteral("club-a"));
    EXPECT_EQ(changes, 2);
    // With both organisation ids left out, "11" and "club-b" stay, so nothing differs from what is
    // stored. The call still answers true, which means remembered and not changed.
    ASSERT_TRUE(session.remember({QStringLiteral("second"), std::nullopt, std::nullopt}));
    EXPECT_EQ(changes, 2) << "the same member again is no change";
    ASSERT_TRUE(session.forget());
    EXPECT_EQ(session.member().memberIdIfAny(), std::nullopt);
    EXPECT_EQ(session.member().storedOrganizationId(), std::nullopt);
    EXPECT_EQ(changes, 3);
    // Asks the store directly, because the session's own empty answer would not show that the
    // entry has gone from the preferences.
    EXPECT_EQ(prefs.getString(SignedInMember::memberIdKey()), std::nullopt) << "the sign-out clears the stored id";
}

// A read of a stored id: its key as a literal in a statement that calls a preference read (the
// store's own or one of the helpers around it), or held in a constant of its own. The same names
// as table columns are not reads.
TEST(SignedInMemberTest, NoFileOutsideTheOwnerReadsTheStoredIds) {
    // Matched against the text just before a key. The names are not anchored at their start, so a
    // longer name ending in one of them matches too, and arguments may stand between the bracket
    // and the key as long as no semicolon or brace does.
    static const QRegularExpression read(QStringLiteral(
        R"((getString|readString|readText|storedText|storedTrimmedString|prefString|[pP]reference|storedIdentity|)"
        R"(activeSetting|stored|readStartPreference)\s*\([^;{}]*$)"));
    // Matches a name beginning with k, an equals sign and perhaps QStringLiteral( directly before
    // the opening quote of the key.
    static const QRegularExpression constant(QStringLiteral(R"(\bk\w*\s*=\s*(QStringLiteral\()?$)"));
    const QString root = QStringLiteral(QUORVEL_SOURCE_DIR);
    QStringList found;
    int files = 0;
    for (const char *folder : {"app", "host"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(root.size() + 1);
            // The prefixes end in a dot, so they exempt the header and source of these two classes
            // but not a file whose name merely begins the same way.
            if (path.startsWith(QLatin1String("app/services/accounts/signed_in_member.")) ||
                path.startsWith(QLatin1String("app/services/accounts/account_session."))) {
                continue;
            }
            QFile file(root + QLatin1Char('/') + path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QString &key : {SignedInMember::memberIdKey(), SignedInMember::organizationIdKey(),
                                       SignedInMember::organizationUuidKey()}) {
                // The quotes belong to the search, so a longer literal that only contains the key
                // is not a hit.
                const QString literal = QLatin1Char('"') + key + QLatin1Char('"');
                for (qsizetype at = text.indexOf(literal); at >= 0; at = text.indexOf(literal, at + 1)) {
                    // The statement up to the key.
                    const qsizetype start =
                        std::max({text.lastIndexOf(QLatin1Char(';'), at), text.lastIndexOf(QLatin1Char('{'), at),
                                  text.lastIndexOf(QLatin1Char('}'), at)}) +
                        1;
                    // lastIndexOf answers -1 when a mark is missing, so without any of the three
                    // the statement starts at 0. simplified() joins a call spread over several
                    // lines and trims the end, which both patterns need because they are anchored
                    // there.
                    const QString before = text.mid(start, at - start).simplified();
                    if (read.match(before).hasMatch() || constant.match(before).hasMatch()) {
                        found << path + QLatin1Char(':') + QString::number(text.left(at).count(QLatin1Char('\n')) + 1);
                    }
                }
            }
        }
    }
    // A wrong root or a renamed folder would scan nothing and leave the list empty, so the test
    // also demands that many files were opened.
    EXPECT_GT(files, 500);
    EXPECT_TRUE(found.isEmpty()) << "ask SignedInMember instead: " << found.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace quorvel::test
