/*
 * Keeps an organisation's radio names in memory and carries each change through the repository
 * before reading the list back. edit asks the prompts for values and hands them to save; save and
 * remove both go through changeThenReload, which either reports a failure or calls load, and load
 * ends by emitting changed. Each coroutine takes a lifetime token before its first wait, because
 * the object can be destroyed while the coroutine is suspended.
 */
#include "screens/radio_protocol/radio_protocol_aliases_state.h"

#include "screens/radio_protocol/radio_protocol_kit.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

RadioProtocolAliasValues RadioProtocolAliasValues::of(const std::optional<RadioProtocolAlias> &alias) {
    if (!alias) {
        return {};
    }
    RadioProtocolAliasValues values;
    values.canonicalLabel = alias->canonicalLabel;
    values.role = alias->roleLabel.value_or(QString());
    // An entry of type "person" with canonical label "Coach" and no person label opens with
    // "Coach" as its person. Were the field left blank, saving the entry unchanged would turn it
    // into a "call_sign".
    values.person = alias->personLabel                             ? *alias->personLabel
                    : alias->entityType == QLatin1String("person") ? alias->canonicalLabel
                                                                   : QString();
    // The separators match those at which save splits the text again: commas here, line breaks
    // below.
    values.aliases = alias->aliases.join(QStringLiteral(", "));
    values.phrases = alias->phrasePatterns.join(QLatin1Char('\n'));
    return values;
}

RadioProtocolAliasesState::RadioProtocolAliasesState(std::shared_ptr<RadioProtocolScreenContext> context,
                                                     QString organizationId, QString memberId,
                                                     RadioProtocolPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(std::move(context)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)), _prompts(prompts) {
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolAliasesState::~RadioProtocolAliasesState() {
    _lifetime.invalidate();
}

QCoro::Task<void> RadioProtocolAliasesState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto reading = guarded(alive, _ctx->repository.getAliases(_organizationId));
        _aliases = co_await reading;
    } catch (const CancelledException &) {
        // Leaves before the lines below touch members, which may no longer exist once the wait was
        // cancelled.
        throw;
    } catch (...) {
        // The list keeps its last state.
    }
    // Reached after a failed read as well, so listeners leave their loading view either way.
    _loading = false;
    emit changed();
}

QCoro::Task<void> RadioProtocolAliasesState::changeThenReload(QCoro::Task<void> change, const char *failedKey) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The failure arrives as a value, not as a throw. When there is one, the list is not read
    // again and stays as it was. failedKey is used after the wait, so it has to outlive it; the
    // callers pass string literals.
    auto changing = guardedFailure(alive, std::move(change));
    if (const std::exception_ptr failure = co_await changing) {
        _prompts.error(rpText(failedKey));
        co_return;
    }
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<void> RadioProtocolAliasesState::edit(std::optional<RadioProtocolAlias> alias) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.editAlias(alias));
    const std::optional<RadioProtocolAliasValues> values = co_await asking;
    if (!values) {
        co_return;
    }
    auto saving = guarded(alive, save(std::move(alias), *values));
    co_await saving;
}

QCoro::Task<void> RadioProtocolAliasesState::save(std::optional<RadioProtocolAlias> alias,
                                                  RadioProtocolAliasValues values) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (values.canonicalLabel.trimmed().isEmpty()) {
        co_return;
    }
    // The person field alone decides the type: text gives "person", an empty or blank field
    // "call_sign", whatever type the entry had before.
    const QString entityType =
        values.person.trimmed().isEmpty() ? QStringLiteral("call_sign") : QStringLiteral("person");
    auto changing = guarded(
        alive,
        changeThenReload(_ctx->repository.saveAlias(
                             _organizationId, _memberId, alias ? std::optional<QString>(alias->id) : std::nullopt,
                             values.canonicalLabel, values.aliases.split(QLatin1Char(',')),
                             values.phrases.split(QLatin1Char('\n')), entityType, values.role, values.person),
                         "radioLogSaveFailed"));
    co_await changing;
}

QCoro::Task<void> RadioProtocolAliasesState::remove(QString aliasId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto changing = guarded(alive, changeThenReload(_ctx->repository.deleteAlias(aliasId), "radioLogDeleteFailed"));
    co_await changing;
}

} // namespace quorvel
