/*
 * Checks the rules behind the members screen as plain functions, without a window or a directory.
 * Most tests run a table of inputs against expected results and print the input when a case fails.
 * Member numbers drive much of it: sorting, the founder check, the menu entries and the search all
 * work on members built from a number by one helper. The remaining tests cover form checks, role
 * ordering, changes to a role choice and the countdown text.
 */
#include "home/listed_texts.h"
#include "member_fakes.h"
#include "screens/members/member_rules.h"
#include "support/sample_records.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::members;

namespace {

// The id is derived from the number, so members with different numbers also have different ids.
Member memberNumbered(const QString &number, const QString &first = QStringLiteral("Ann"),
                      const QString &last = QStringLiteral("Lee")) {
    Member m = test::namedMember(QStringLiteral("id-") + number, first, last);
    m.memberNumber = number;
    return m;
}

QStringList numbersOf(const std::vector<Member> &members) {
    return quorvel::test::listedTexts(members, &Member::memberNumber);
}

} // namespace

TEST(MemberSortTest, NumbersCompareAsIntegersOnlyWhenBothAreWhole) {
    struct Case {
        QStringList given;
        QStringList sorted;
    };
    // Composed numbers are ordered as text: "1-10" comes before "1-2" because the third character
    // 1 is less than 2, and "10-1" comes before "2-1". Two whole numbers are ordered by value, so
    // 2 precedes 10 although the text order would be the reverse.
    const Case cases[] = {
        {{"2-1", "10-1", "1-2", "1-10"}, {"1-10", "1-2", "10-1", "2-1"}},
        {{"10", "2"}, {"2", "10"}},
        // A whole number against a composed one falls back to the text.
        {{"3", "12-1"}, {"12-1", "3"}},
    };
    for (const Case &c : cases) {
        std::vector<Member> members;
        for (const QString &n : c.given) {
            members.push_back(memberNumbered(n));
        }
        EXPECT_EQ(numbersOf(sortMembers(members)), c.sorted) << c.given.join(',').toStdString();
    }
}

TEST(MemberSortTest, FoundingAdministratorIsExactlyTwoPartsEndingInOne) {
    // The second part is compared as text, not as a value: "12-01" fails although 01 equals one,
    // and "12-10" fails although it begins with 1. "1" has too few parts and "1-1-1" too many.
    const std::pair<const char *, bool> cases[] = {{"12-1", true}, {"12-10", false}, {"12-01", false},
                                                   {"1", false},   {"1-1-1", false}, {"7-1", true}};
    for (const auto &[number, founder] : cases) {
        EXPECT_EQ(isFoundingAdmin(memberNumbered(QString::fromLatin1(number))), founder) << number;
    }
}

TEST(MemberMenuTest, EntriesFollowTheRoleRightAndTheFounder) {
    using A = MemberAction;
    struct Case {
        const char *number;
        bool mayManageRoles;
        QList<A> actions;
    };
    // Two conditions act independently. A founder's number takes away roles and remove; lacking
    // the right takes away roles and qr. Edit and password remain in all four combinations, and
    // the order of the entries is part of the expectation.
    const Case cases[] = {
        {"12-1", true, {A::edit, A::qr, A::password}},
        {"12-10", true, {A::roles, A::edit, A::qr, A::password, A::remove}},
        {"12-10", false, {A::edit, A::password, A::remove}},
        {"12-1", false, {A::edit, A::password}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(memberMenuActions(memberNumbered(QString::fromLatin1(c.number)), c.mayManageRoles), c.actions)
            << c.number << " " << c.mayManageRoles;
    }
}

TEST(MemberSearchTest, TrimmedLowerCaseQueryOverStoredFields) {
    Member ann = memberNumbered(QStringLiteral("4-2"), QStringLiteral("Anna"), QStringLiteral("Berg"));
    ann.email = QStringLiteral("anna@club.de");
    Member privateOne = memberNumbered(QStringLiteral("999-7"), QStringLiteral("Paul"), QStringLiteral("Kern"));
    privateOne.phoneE164 = QStringLiteral("+4917612345");
    Member described = memberNumbered(QStringLiteral("4-3"), QStringLiteral("Jo"), QStringLiteral("Vogt"));
    described.description = QStringLiteral("Ordnerdienst Block C");
    const std::vector<Member> all{ann, privateOne, described};
    struct Case {
        const char *query;
        QStringList found;
    };
    // "  ANNA BERG " has to match across first and last name, after trimming and ignoring case.
    // "999" finds the stored number although the displayed one hides it. An empty query returns
    // everybody in the order given, since filtering does not sort.
    const Case cases[] = {
        {"  ANNA BERG ", {"4-2"}},     {"999", {"999-7"}}, {"block c", {"4-3"}}, {"+49176", {"999-7"}},
        {"", {"4-2", "999-7", "4-3"}}, {"nobody", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(numbersOf(filterMembers(all, QString::fromLatin1(c.query))), c.found) << c.query;
    }
    // The stored prefix 999 is replaced for display, while the part after the dash stays.
    EXPECT_EQ(privateOne.displayMemberNumber(), QStringLiteral("[PK]-7"));
}

TEST(MemberFormsTest, EmailPatternAndChosenPasswordChecks) {
    // The refused addresses each break one thing: no dot after the at sign, a blank inside, and
    // two at signs.
    EXPECT_TRUE(isValidEmail(QStringLiteral("a@b.de")));
    EXPECT_FALSE(isValidEmail(QStringLiteral("a@bde")));
    EXPECT_FALSE(isValidEmail(QStringLiteral("a b@c.de")));
    EXPECT_FALSE(isValidEmail(QStringLiteral("a@@c.de")));
    // The rows fix the order of the checks, as several reasons can apply at once. An empty
    // password against "x" also differs, yet the missing password is reported. Seven equal
    // characters are too short, while eight pass the length check and are then compared.
    const std::tuple<const char *, const char *, std::optional<QString>> cases[] = {
        {"", "x", QStringLiteral("membersPasswordMissing")},
        {"abcdefgh", "", QStringLiteral("membersConfirmationMissing")},
        {"abcdefg", "abcdefg", QStringLiteral("membersPasswordTooShort")},
        {"abcdefgh", "abcdefgX", QStringLiteral("membersPasswordsDiffer")},
        {"abcdefgh", "abcdefgh", std::nullopt},
    };
    for (const auto &[password, confirmation, refusal] : cases) {
        EXPECT_EQ(chosenPasswordRefusal(QString::fromLatin1(password), QString::fromLatin1(confirmation)), refusal)
            << password;
    }
    // The copied text hides the 999 prefix just as the display does, and its labels are German.
    EXPECT_EQ(copiedMemberData(QStringLiteral("999-12"), QStringLiteral("Pw12345678")),
              QStringLiteral("Mitgliedsnummer: [PK]-12\nPasswort: Pw12345678"));
}

TEST(MemberRolesTest, AdministratorDroppedStandardFirstThenClubAdministratorThenByName) {
    // The blanks around " Administrator " show that the name is trimmed before it is compared. The
    // given order is mixed so that each expected position has to come from the sorting.
    const QList<Role> roles{
        test::roleNamed(QStringLiteral("ordner")), test::roleNamed(QStringLiteral(" Administrator ")),
        test::roleNamed(QStringLiteral("Vereinsadmin")), test::roleNamed(QStringLiteral("Bereichsleitung")),
        test::roleNamed(QStringLiteral("Standard"))};
    const QList<Role> sorted = assignableRoles(roles);
    QStringList names;
    for (const Role &r : sorted) {
        names << r.name;
    }
    EXPECT_EQ(names, (QStringList{"Standard", "Vereinsadmin", "Bereichsleitung", "ordner"}));
    // The divider needs the two special roles in front: Standard and Vereinsadmin give one before
    // Bereichsleitung, whereas Standard followed by A does not.
    EXPECT_TRUE(dividerBeforeThirdRole(sorted));
    EXPECT_FALSE(dividerBeforeThirdRole(
        assignableRoles({test::roleNamed("Standard"), test::roleNamed("A"), test::roleNamed("B")})));
    // A description made up of nothing but the note becomes empty, and otherwise the blanks in
    // front of the note go with it.
    EXPECT_EQ(cleanedRoleDescription(QStringLiteral("(nicht bearbeitbar)")), QString());
    EXPECT_EQ(cleanedRoleDescription(QStringLiteral("Alle Rechte  (nicht bearbeitbar)")),
              QStringLiteral("Alle Rechte"));
}

TEST(MemberRolesTest, ChoiceCountsAsChangedOnlyByRoleModeOrSelectedGames) {
    const RoleChoice initial{QStringLiteral("r1"), QStringLiteral("selected"), {"g1", "g2"}};
    // The mode is moved away and back again: the comparison is between values, so a choice that
    // was touched but restored is unchanged.
    RoleChoice back = initial;
    back.scopeMode = QStringLiteral("all");
    back.scopeMode = QStringLiteral("selected");
    EXPECT_FALSE(roleChoiceChanged(initial, back));
    RoleChoice fewer = initial;
    fewer.gameIds.remove(QStringLiteral("g2"));
    EXPECT_TRUE(roleChoiceChanged(initial, fewer));
    RoleChoice other = initial;
    other.roleId = QStringLiteral("r2");
    EXPECT_TRUE(roleChoiceChanged(initial, other));
    // Under "all" the ticked games do not count.
    const RoleChoice allInitial{QStringLiteral("r1"), QStringLiteral("all"), {"g1"}};
    RoleChoice allTicked = allInitial;
    allTicked.gameIds.insert(QStringLiteral("g9"));
    EXPECT_FALSE(roleChoiceChanged(allInitial, allTicked));

    MemberRoleGameScope scope;
    scope.scopeMode = QStringLiteral("all");
    scope.supported = true;
    // With selectedEnabled off, the selected mode is unavailable to a scope of "all" but stays
    // available to one that already is "selected", so an existing setting can still be shown and
    // kept.
    scope.selectedEnabled = false;
    EXPECT_FALSE(selectedScopeAvailable(scope));
    scope.scopeMode = QStringLiteral("selected");
    EXPECT_TRUE(selectedScopeAvailable(scope));
}

TEST(LoginCodeCountdownTest, ClampsAtFiveMinutesAndDropsFractions) {
    using namespace std::chrono;
    // Ten minutes are cut to the upper bound of 300 seconds. 299,999 ms give 299 whole seconds,
    // hence 4:59 and not a rounded 5:00. Negative time stops at zero, and seconds are padded to
    // two digits.
    EXPECT_EQ(loginCodeCountdown(minutes(10)), QStringLiteral("5:00"));
    EXPECT_EQ(loginCodeCountdown(milliseconds(299'999)), QStringLiteral("4:59"));
    EXPECT_EQ(loginCodeCountdown(milliseconds(59'900)), QStringLiteral("0:59"));
    EXPECT_EQ(loginCodeCountdown(seconds(7)), QStringLiteral("0:07"));
    EXPECT_EQ(loginCodeCountdown(seconds(-3)), QStringLiteral("0:00"));
}
