/*
 * Serves the match day's chat from three sides: a live watch and writes through
 * OfflineChatRepository, lists and pages from the local-first reads and the local database, and
 * read marks through the backend's operations. A repository is built anew for each watch or write,
 * so it works with the write context of that moment. ChatPlace links the reads: newestPlace
 * returns one, the reads and the watch with a start accept one, and olderMessages goes back from
 * one. Errors of a read or write reach the awaiting caller, while those of a running watch are
 * only logged.
 */
#include "startup/gameday_chat_wiring.h"

#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/repositories/offline_write_context.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/held_game_day_watch.h"
#include "startup/operation_groups.h"
#include "utils/app_log.h"

namespace quorvel {

// The same watch without a starting place, so the two cannot drift apart in how they deliver or
// log.
std::unique_ptr<GameDayWatch> AppGameChatEnvironment::watchMessages(QString gameId,
                                                                    std::function<void(const Messages &)> onList) {
    return watchMessagesFrom(std::move(gameId), std::nullopt, std::move(onList));
}

std::unique_ptr<GameDayWatch> AppGameChatEnvironment::watchMessagesFrom(QString gameId, std::optional<ChatPlace> from,
                                                                        std::function<void(const Messages &)> onList) {
    // Lives only for this call. What goes on is the stream, which is moved into the returned
    // watch, so the caller has to keep that watch for as long as it wants deliveries.
    OfflineChatRepository repository(_backend.offlineWriteContext());
    auto stream = repository.watch(gameId, std::move(from));
    // A failed re-read keeps the watch and the list shown.
    stream.listen(std::move(onList), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GamedayChat] stream error: ") + errorText(error));
    });
    return std::make_unique<HeldGameDayWatch<std::vector<GameChatMessage>>>(std::move(stream));
}

QCoro::Task<GameChatEnvironment::Messages>
AppGameChatEnvironment::getMessagesLocalFirst(QString gameId, std::function<void(const Messages &)> onFresh) {
    // Leaves the duration to the default of the read; the other list reads here state it.
    auto reading = _backend.localFirstReads().getGameChatMessagesLocalFirst(gameId, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<GameChatEnvironment::Messages>
AppGameChatEnvironment::getMessagesFresh(QString gameId, std::function<void(const Messages &)> onFresh) {
    // The same read as getMessagesLocalFirst, differing only in the zero duration that replaces
    // the default.
    auto reading = _backend.localFirstReads().getGameChatMessagesLocalFirst(gameId, std::move(onFresh),
                                                                            std::chrono::milliseconds(0));
    co_return co_await reading;
}

QCoro::Task<std::optional<ChatPlace>> AppGameChatEnvironment::newestPlace(QString gameId, int count) {
    // The result can be passed unchanged to the reads and the watch that take a start. An absent
    // place is valid there too: watchMessages passes one itself.
    auto reading = _backend.localDatabase().chat().newestChatPlace(gameId, count);
    co_return co_await reading;
}

QCoro::Task<GameChatEnvironment::Messages>
AppGameChatEnvironment::getMessagesLocalFirstFrom(QString gameId, std::optional<ChatPlace> from,
                                                  std::function<void(const Messages &)> onFresh) {
    // The duration has to be written out because the starting place comes after it in the argument
    // list.
    auto reading = _backend.localFirstReads().getGameChatMessagesLocalFirst(gameId, std::move(onFresh),
                                                                            std::chrono::milliseconds(5000), from);
    co_return co_await reading;
}

QCoro::Task<GameChatEnvironment::Messages>
AppGameChatEnvironment::getMessagesFreshFrom(QString gameId, std::optional<ChatPlace> from,
                                             std::function<void(const Messages &)> onFresh) {
    // Differs from getMessagesLocalFirstFrom only in the zero duration; a change to the arguments
    // of one most likely belongs in the other.
    auto reading = _backend.localFirstReads().getGameChatMessagesLocalFirst(gameId, std::move(onFresh),
                                                                            std::chrono::milliseconds(0), from);
    co_return co_await reading;
}

QCoro::Task<ChatOpening> AppGameChatEnvironment::openChat(QString gameId, int count,
                                                          std::function<void(const Messages &)> onFresh) {
    // The start is given as a number of messages, so the caller needs no ChatPlace beforehand. The
    // duration equals that of getMessagesLocalFirstFrom.
    auto reading = _backend.localFirstReads().getGameChatOpeningLocalFirst(gameId, count, std::move(onFresh),
                                                                           std::chrono::milliseconds(5000));
    co_return co_await reading;
}

QCoro::Task<ChatPageBefore> AppGameChatEnvironment::olderMessages(QString gameId, ChatPlace before, int count) {
    // Asks the local database alone and takes no onFresh callback, so the page is what this device
    // holds at that moment.
    auto reading = _backend.localDatabase().chat().getChatMessagesBefore(gameId, before, count);
    co_return co_await reading;
}

QCoro::Task<std::optional<qint64>> AppGameChatEnvironment::countMessages(QString gameId) {
    // An absent count is passed on as it is, and callers must keep it apart from a count of zero.
    auto counting = _backend.localDatabase().chat().countChatMessages(gameId);
    co_return co_await counting;
}

QCoro::Task<GameChatMessage> AppGameChatEnvironment::createMessage(QString gameId, QString memberId, QString memberName,
                                                                   QString text, QString organizationId) {
    // The repository is a local of the coroutine, whose frame keeps it alive across the wait until
    // the write has finished.
    OfflineChatRepository repository(_backend.offlineWriteContext());
    auto creating = repository.create(gameId, memberId, memberName, text, organizationId);
    co_return co_await creating;
}

QCoro::Task<GameChatMessage> AppGameChatEnvironment::updateMessage(GameChatMessage message, QString organizationId,
                                                                   QString text) {
    OfflineChatRepository repository(_backend.offlineWriteContext());
    auto updating = repository.update(message, organizationId, text);
    co_return co_await updating;
}

QCoro::Task<void> AppGameChatEnvironment::deleteMessage(GameChatMessage message, QString organizationId) {
    OfflineChatRepository repository(_backend.offlineWriteContext());
    auto removing = repository.remove(message, organizationId);
    co_await removing;
}

QCoro::Task<void> AppGameChatEnvironment::clearMessages(QString gameId, QString organizationId) {
    // One call covers the whole chat of the game, so no list of messages has to be read first.
    OfflineChatRepository repository(_backend.offlineWriteContext());
    auto clearing = repository.clear(gameId, organizationId);
    co_await clearing;
}

QCoro::Task<void> AppGameChatEnvironment::markMessageAsRead(QString memberId, QString messageId) {
    // Read marks do not go through OfflineChatRepository as the message writes do. A failure is
    // thrown to the caller at the wait below.
    auto marking = _backend.operations().gameChat.markMessageAsRead(memberId, messageId);
    co_await marking;
}

QCoro::Task<void> AppGameChatEnvironment::markAllMessagesAsRead(QString gameId, QString memberId) {
    // The game comes first here, while markMessageAsRead starts with the member. All of these are
    // plain strings, so a swapped pair would still compile.
    auto marking = _backend.operations().gameChat.markAllMessagesAsRead(gameId, memberId);
    co_await marking;
}

QCoro::Task<QStringList> AppGameChatEnvironment::getReadStatusForMessages(QString memberId, QStringList messageIds) {
    auto reading = _backend.operations().gameChat.getReadStatusForMessages(memberId, messageIds);
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> AppGameChatEnvironment::localMemberName(QString memberId) {
    auto reading = _backend.localDatabase().organizations().getMemberById(memberId);
    const std::optional<Member> member = co_await reading;
    // Absent means that this device does not hold the member. A member who is held but has a blank
    // name gives an empty string after trimming, so callers have two cases to handle.
    if (!member) {
        co_return std::nullopt;
    }
    co_return member->fullName().trimmed();
}

QCoro::Task<std::optional<Json>> AppGameChatEnvironment::backendMember(QString memberId) {
    // Gives the backend's answer as raw Json, not as a Member, and stores nothing locally here, so
    // a later localMemberName does not profit from this call.
    auto reading = _backend.operations().system.getMemberById(memberId);
    co_return co_await reading;
}

QCoro::Task<bool> AppGameChatEnvironment::mayDo(QString memberId, QString action) {
    // The decision comes from the application's permission service, the one place in these methods
    // where _services is used instead of _backend.
    auto asking = _services.permissions().mayDo(memberId, action);
    co_return co_await asking;
}

} // namespace quorvel
