/*
 * Runs one plain sign-in attempt: checks that both fields are filled, picks the e-mail or the
 * member number call, and keeps a failure as text for the form. The loading flag and the error
 * text reach the form through changed(), while success goes out as signedIn().
 */
#include "screens/auth/login_state.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/shown_error_text.h"
#include "widgets/kit_environment.h"

using namespace std::chrono_literals;

namespace quorvel {

LoginState::LoginState(SignInContext ctx, QObject *parent) : QObject(parent), _ctx(ctx) {}

QCoro::Task<void> LoginState::signIn(QString typedIdentifier, QString password) {
    if (_isLoading) {
        co_return;
    }
    const QString identifierError =
        typedIdentifier.isEmpty() ? widgets::kitText("clubLoginIdentifierRequired") : QString();
    const QString passwordError = password.isEmpty() ? widgets::kitText("clubLoginPasswordRequired") : QString();
    // Emitted even when both texts are empty, so that a message left from an earlier attempt is
    // cleared.
    emit fieldErrors(identifierError, passwordError);
    if (!identifierError.isEmpty() || !passwordError.isEmpty()) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    SignInContext ctx = _ctx;
    _isLoading = true;
    _errorMessage.reset();
    emit changed();
    const QString identifier = typedIdentifier.trimmed();
    try {
        std::optional<Member> member;
        if (identifier.contains(QLatin1Char('@'))) {
            member = co_await ctx.auth.loginWithEmail(identifier, password);
        } else {
            member = co_await ctx.auth.loginWithMemberNumber(identifier, identifier, password);
        }
        // No member and no exception falls through to the end: loading stops and no error text is
        // set.
        if (alive && member) {
            // The desktop has no push provider, so there is no identity to register.
            co_await sleepFor(ctx.clock, 100ms);
            if (alive) {
                _isLoading = false;
                emit signedIn();
                co_return;
            }
        }
    } catch (...) {
        if (alive) {
            _errorMessage = withoutExceptionPrefix(accountErrorTextForm(std::current_exception()));
        }
    }
    if (alive) {
        _isLoading = false;
        emit changed();
    }
}

} // namespace quorvel
