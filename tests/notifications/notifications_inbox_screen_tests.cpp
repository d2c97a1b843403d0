// The inbox screen and the popup card as a reader and a user meet them, in both languages: the
// sections, the collapsed read list, the banner, the card's controls, names and keyboard path.

#include "fake_inbox_environment.h"

#include "screens/notifications/notifications_inbox_screen.h"
#include "services/gameday/screen_presence_service.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "widgets/in_app_notification_card.h"
#include "widgets/kit_environment.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Answers the screen's requests from fields the test fills before it builds the screen, and
// records what the screen asked for. The coroutines finish without waiting on anything, so loading
// needs no server, only a turn of the event loop.
class ShownInbox final : public FakeInboxEnvironment {
public:
    // The fixed time is what the ages are measured from: a notification created at 11:58 is two
    // minutes old whenever the test runs.
    ShownInbox() : FakeInboxEnvironment(false, Timestamp::parse(u"2026-03-14T12:00:00Z")) {}
    // Hands out a copy, so the test can go on using its own list after the screen has loaded.
    QCoro::Task<std::vector<MemberNotification>> fetchAll(QString, bool) override {
        co_return std::vector<MemberNotification>(list);
    }
    // Records the id and leaves the entry in list unread, so a test sees the request and not a
    // changed notification.
    QCoro::Task<void> markAsRead(QString id) override {
        marked << id;
        co_return;
    }
    // Notes which notification would be opened without creating a window. The widget passed in is
    // ignored.
    QCoro::Task<void> openTarget(QWidget *, MemberNotification n) override {
        opened << n.id;
        co_return;
    }
    // The id is logged so that a test can check both which organization was asked for and how
    // often.
    QCoro::Task<std::vector<Unit>> unitsOf(QString organizationId) override {
        unitsAskedFor.append(organizationId);
        co_return units;
    }

    std::vector<Unit> units;
    QStringList unitsAskedFor;
    std::vector<MemberNotification> list;
    QStringList marked, opened;
};

// Varies what the tests look at and fixes the rest: each one belongs to game G and leads to the
// game day. The title is read as UTF-8 because titles here contain umlauts.
MemberNotification shownNotification(const char *id, const char *title, const char *type, bool read,
                                     const char *created) {
    MemberNotification n;
    n.id = QString::fromLatin1(id);
    n.title = QString::fromUtf8(title);
    n.body = QStringLiteral("HSV - BVB, 2. Halbzeit");
    n.notificationType = QString::fromLatin1(type);
    n.targetRoute = QStringLiteral("gameday");
    n.gameId = QStringLiteral("G");
    n.isRead = read;
    n.createdAt = Timestamp::parse(QString::fromLatin1(created));
    return n;
}

// Saves pictures for a person to look at and checks nothing. Without QUORVEL_RENDER_DIR it returns
// at once and leaves the size alone; with it, the widget stays at 1920 x 1080 afterwards, so size
// checks belong before the call.
void renderInbox(QWidget *screen, const QString &name) {
    const QString dir = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (dir.isEmpty()) {
        return;
    }
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        screen->resize(size);
        // Lets the layout follow the new size before the picture is taken.
        drainEvents();
        // The width tells the two pictures apart, as in inbox_de_1280.png and inbox_de_1920.png.
        screen->grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name).arg(size.width()));
    }
}

TEST(NotificationsInboxScreen, ListsUnreadAndCollapsedReadWithNamedControlsInBothLanguages) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // The provider is global and is replaced on each round, so it is set before the screen is
        // built. It captures the language by value because it stays installed after the loop
        // variable is gone.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        // Declared before the screen, so it is destroyed after it and the screen can use it to the
        // end.
        ShownInbox env;
        // Two unread and one read, with ages that fall into three forms: 2 minutes, 3 hours, and
        // 13 days, which is past the week and shows as a date.
        env.list = {shownNotification("n-1", "Tor für HSV", "goal_scored", false, "2026-03-14T11:58:00Z"),
                    shownNotification("n-2", "Neue Nachricht", "chat_message", false, "2026-03-14T09:00:00Z"),
                    shownNotification("n-3", "Aufgabe zugewiesen", "todo_assigned", true, "2026-03-01T09:00:00Z")};
        // Switching all notifications off is what makes the banner appear. The list must still be
        // shown beneath it.
        NotificationPreference off;
        off.allNotificationsDisabled = true;
        env.preference = off;
        NotificationsInboxScreen screen(env, QStringLiteral("org"), QStringLiteral("me"));
        screen.resize(1280, 720);
        screen.show();
        // Loading is asynchronous, and the lookups below need its result, so the test stops here
        // if it does not finish.
        ASSERT_TRUE(pollUntil([&] { return !screen.state().loading(); }));
        EXPECT_TRUE(screen.findChild<QWidget *>("notificationsInboxDisabledBanner"));
        EXPECT_TRUE(screen.findChild<QWidget *>("notificationCard_n-1"));
        EXPECT_FALSE(screen.findChild<QWidget *>("notificationCard_n-3")) << "the read section starts collapsed";
        // The texts handed over are the German titles from the data and the German ages, the same
        // in the English round.
        const QStringList faults = AccessibilityWalk{
            language,
            {QStringLiteral("Tor für HSV"), QStringLiteral("Neue Nachricht"), QStringLiteral("Aufgabe zugewiesen"),
             QStringLiteral("Vor 2 Min."), QStringLiteral("Vor 3 Std."),
             QStringLiteral(
                 "1.3.2026")}}.faults(&screen);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        renderInbox(&screen, QStringLiteral("inbox_") + language);

        screen.findChild<QPushButton *>("notificationsInboxReadToggle")->click();
        // The card of the read notification is looked up after the events have run, giving the
        // opened section time to be built.
        drainEvents();
        EXPECT_TRUE(screen.findChild<QWidget *>("notificationCard_n-3"));

        // Opening an unread notification marks it first; a read one opens at once.
        runTask(screen.state().openNotification(env.list[0]));
        runTask(screen.state().openNotification(env.list[2]));
        // An exact list: n-3 was already read, so opening it must not add a second entry.
        EXPECT_EQ(env.marked, QStringList{QStringLiteral("n-1")});
        EXPECT_EQ(env.opened, (QStringList{QStringLiteral("n-1"), QStringLiteral("n-3")}));
    }
    // Removes the provider so that later tests do not inherit the last language.
    widgets::KitEnvironment::setLanguageProvider({});
}

TEST(NotificationsInboxScreen, AProtocolEntryNamingAUnitShowsItsIconAndOthersTheirTypes) {
    ShownInbox env;
    Unit north;
    north.id = QStringLiteral("u1");
    north.name = QStringLiteral("Ordner Nord");
    north.icon = QStringLiteral("shield");
    env.units = {north};
    // Both are protocol entries and differ in the text after the bar. "Polizei" names no known
    // unit, so that card must keep the icon of its type.
    env.list = {
        shownNotification("n-1", "Neuer Eintrag | Ordner Nord", "protocol_entry", false, "2026-03-14T11:58:00Z"),
        shownNotification("n-2", "Neuer Eintrag | Polizei", "protocol_entry", false, "2026-03-14T11:50:00Z")};
    NotificationsInboxScreen screen(env, QStringLiteral("org"), QStringLiteral("me"));
    screen.show();
    ASSERT_TRUE(pollUntil([&] { return !screen.state().loading(); }));
    // One entry for two cards: the units are fetched once for the screen, not for each protocol
    // entry.
    EXPECT_EQ(env.unitsAskedFor, QStringList{QStringLiteral("org")});
    // The search starts at the card, not at the screen, so the icon on one card cannot stand in
    // for the other.
    EXPECT_TRUE(screen.findChild<QWidget *>("notificationCard_n-1")->findChild<QWidget *>("inboxUnitIcon"));
    EXPECT_FALSE(screen.findChild<QWidget *>("notificationCard_n-2")->findChild<QWidget *>("inboxUnitIcon"));
}

TEST(NotificationsInboxScreen, WithoutAMemberTheInboxIsEmptyAndOpensNoChannel) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    ShownInbox env;
    NotificationsInboxScreen screen(env, QStringLiteral("org"), std::nullopt);
    // Pending events are run instead of waiting for a load, because without a member there is
    // nothing to load and the state must already be at rest.
    drainEvents();
    EXPECT_FALSE(screen.state().loading());
    // A channel opened without a member would have nobody to listen for.
    EXPECT_FALSE(screen.state().channelOpen());
    EXPECT_TRUE(screen.findChild<QLabel *>("notificationsInboxEmpty"));
    EXPECT_FALSE(screen.findChild<QWidget *>("notificationsInboxDisabledBanner"));
    widgets::KitEnvironment::setLanguageProvider({});
}

TEST(InAppNotificationCard, ReadsWellAndIsReachedByKeyboardInBothLanguages) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        FakeClock clock;
        // The window comes before the card and gets its size first, since the card's width is
        // taken from it.
        QWidget window;
        window.resize(1280, 720);
        window.setStyleSheet(QStringLiteral("background: #dfe3ea;"));
        window.show();
        // The fields are filled by position: title, body, a line naming the game, type and route.
        // A swapped pair would still compile, as they are all strings.
        auto *card = widgets::showInAppNotification(
            {QStringLiteral("Neue Nachricht im Chat"), QStringLiteral("Dana: Einlass Nord ist offen."),
             QStringLiteral("HSV - BVB"), QStringLiteral("chat_message"), QStringLiteral("gameday")},
            [] {}, &window, clock);
        drainEvents();
        const QStringList faults =
            AccessibilityWalk{language, {QStringLiteral("Neue Nachricht im Chat")}}.faults(&window);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        // The margin counts on both sides, hence twice. This must run before renderInbox, which
        // may resize the window.
        EXPECT_EQ(card->width(), 1280 - 2 * widgets::InAppNotificationCard::kMargin);
        EXPECT_EQ(card->actionButton()->text(),
                  language == QStringLiteral("de") ? QStringLiteral("Zum Spieltag") : QStringLiteral("Go to game day"));
        // The policy is a set of bits. Masking it accepts StrongFocus as well as plain TabFocus,
        // since both let the Tab key reach the button.
        EXPECT_EQ(card->actionButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        renderInbox(&window, QStringLiteral("card_") + language);
    }
    widgets::KitEnvironment::setLanguageProvider({});
}

} // namespace
} // namespace quorvel::test
