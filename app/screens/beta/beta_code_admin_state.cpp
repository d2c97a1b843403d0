/*
 * Keeps the listed beta codes, redemptions and requests, and carries out the operators' changes to
 * them through the beta service. The start methods launch coroutines without waiting and, except
 * for deletion, report the outcome by a signal. Saving, deleting, approving and rejecting pass
 * through one helper that turns the result into a notice and decides whether to reload; assigning
 * does this itself, because its refusal arrives as a value. A reload replaces the three lists
 * together and announces the new state. Coroutines can outlive this object, so lifetime tokens are
 * taken before the first suspension and decide whether members may still be touched.
 */
#include "screens/beta/beta_code_admin_state.h"

#include "screens/beta/beta_texts.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/lifetime_guard.h"
#include "widgets/kit_environment.h"

namespace quorvel::beta {

namespace {

// The language is read at each call, so a label follows the language set at that moment.
QString adminFeatureLabel(const QString &value) {
    return betaFeatureLabel(widgets::KitEnvironment::languageCode(), value);
}

} // namespace

BetaCodeAdminState::BetaCodeAdminState(std::shared_ptr<BetaScreenEnvironment> env, QObject *parent)
    : QObject(parent), _env(env) {}

// A null prefixKey leaves the error text standing alone; approve depends on this to show a refusal
// without a lead-in.
void BetaCodeAdminState::fail(const char *prefixKey, std::exception_ptr error) {
    emit notice(BetaNoticeKind::error, (prefixKey ? betaText(prefixKey) : QString()) + betaErrorText(error));
}

// Emits changed twice while the state lives: once as loading begins and once when it ends, in
// success or failure. An ordinary failure ends up in _error rather than reaching the awaiting
// caller, whereas cancellation is passed on.
QCoro::Task<void> BetaCodeAdminState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _loading = true;
    emit changed();
    std::exception_ptr failure;
    try {
        BetaService &service = _env->service();
        // The three answers are awaited one after another into locals. If the requests call fails
        // after codes and redemptions arrived, none of the member lists has changed, so they never
        // mix two loads.
        auto codes = guarded(alive, service.listBetaCodes());
        QList<BetaCode> loadedCodes = co_await codes;
        auto redemptions = guarded(alive, service.listRedemptions());
        QList<BetaRedemption> loadedRedemptions = co_await redemptions;
        auto requests = guarded(alive, service.listRequests());
        QList<BetaCodeRequest> loadedRequests = co_await requests;
        _codes = loadedCodes;
        _redemptions = loadedRedemptions;
        _requests = loadedRequests;
        // Reached only when all three calls succeeded, so an earlier error stays set while a
        // reload is still running.
        _error.reset();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure path also arrives here, and everything below writes members or emits, so this
    // check has to come first.
    if (!alive) {
        co_return;
    }
    _loading = false;
    if (failure) {
        // What was listed before stays; the failure is named above it.
        _error = betaText("betaAdminLoadCodesFailed") + betaErrorText(failure);
    }
    emit changed();
}

// Awaits work, emits one notice for its outcome, then reloads if called for. The notice comes
// before the reload, but the result comes after it, so a caller told true finds the reload already
// finished.
QCoro::Task<bool> BetaCodeAdminState::runAndReload(QCoro::Task<void> work, const char *successKey,
                                                   const char *failureKey, bool reloadAfterFailure) {
    const LifetimeGuard::Token alive = _lifetime.token();
    std::exception_ptr failure;
    try {
        co_await work;
    } catch (...) {
        failure = std::current_exception();
    }
    // The work is awaited without the guard, so it may finish after this object is gone; fail, the
    // notice and load would then all use a destroyed object.
    if (!alive) {
        co_return false;
    }
    if (failure) {
        fail(failureKey, failure);
    } else {
        emit notice(BetaNoticeKind::success, betaText(successKey));
    }
    // A failed delete gives an error notice, a reload and false; a failed save gives the notice
    // and false, leaving the lists as they were.
    if (!failure || reloadAfterFailure) {
        auto loading = load();
        co_await loading;
    }
    // Speaks for the work alone: if the save succeeded but the reload failed, this is still true
    // and the load error sits in _error.
    co_return !failure;
}

QCoro::Task<bool> BetaCodeAdminState::saveCode(QString code, QString description, QString featureValue,
                                               std::optional<QString> id, bool isActive, qint64 maxSeats,
                                               std::optional<Timestamp> validUntil) {
    auto saving = runAndReload(
        _env->service().upsertBetaCode(code, description, featureValue, id, isActive, maxSeats, validUntil),
        "betaAdminSaved", "betaAdminSaveFailed", false);
    co_return co_await saving;
}

QCoro::Task<void> BetaCodeAdminState::deleteCode(QString id) {
    auto deleting = runAndReload(_env->service().deleteBetaCode(id), "betaAdminDeleted", "betaAdminDeleteFailed", true);
    co_await deleting;
}

namespace {

// A refused approval counts as a failure with the service's message.
QCoro::Task<void> approved(BetaService &service, QString description, QString featureValue, BetaCodeRequest request) {
    auto approving = service.approveRequest(description, featureValue, request);
    const BetaActionResult result = co_await approving;
    if (!result.success) {
        throw AppException(result.message, QStringLiteral("beta_assignment_failed"));
    }
}

} // namespace

// For a refusal, approved throws, runAndReload emits the message with no prefix, reloads the lists
// and returns false, which startApprove passes on as decisionFinished(false).
QCoro::Task<bool> BetaCodeAdminState::approve(BetaCodeRequest request, QString description, QString featureValue) {
    // A refusal reads as the service's own message.
    auto approving = runAndReload(approved(_env->service(), description.trimmed(), featureValue, request),
                                  "betaAdminCodeAssigned", nullptr, true);
    co_return co_await approving;
}

QCoro::Task<bool> BetaCodeAdminState::reject(QString requestId, QString reason) {
    auto rejecting = runAndReload(_env->service().rejectRequest(reason, requestId), "betaAdminRejected",
                                  "betaAdminRejectFailed", false);
    co_return co_await rejecting;
}

QCoro::Task<QList<BetaOrganization>> BetaCodeAdminState::organizations() {
    auto listing = _env->service().listOrganizations();
    co_return co_await listing;
}

QCoro::Task<bool> BetaCodeAdminState::assign(QString code, QString organizationId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The same texts as the club's own redeem.
    BetaService::LabelBuilder label = [](const QString &value) { return adminFeatureLabel(value); };
    BetaService::LabelBuilder body = [](const QString &featureLabel) {
        return betaText("betaNotificationUnlockedBody").arg(featureLabel);
    };
    // No alive check follows, so the emits and the reload below rely on guarded not continuing
    // here once the state is gone.
    auto assigning = guarded(alive, _env->service().assignCodeToOrg(code, organizationId, label, body,
                                                                    betaText("betaNotificationUnlockedTitle")));
    const BetaActionResult result = co_await assigning;
    // A refusal ends here without a reload, leaving the lists untouched.
    if (!result.success) {
        emit notice(BetaNoticeKind::error, result.message);
        co_return false;
    }
    emit notice(BetaNoticeKind::success, betaText("betaAdminRequestUnlocked"));
    auto loading = load();
    co_await loading;
    co_return true;
}

namespace {

const QString kAdminStateTag = QStringLiteral("BetaCodeAdmin");

// Runs work that belongs to the state and tells the outcome through report; nothing is told once
// the state is gone.
template <typename T, typename Report>
void runAdminWork(LifetimeGuard::Token alive, QCoro::Task<T> work, Report report, const char *what) {
    // The lambda captures nothing and takes all it needs by value: parameters live in the
    // coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    fireAndForget(
        [](LifetimeGuard::Token alive, QCoro::Task<T> work, Report report) -> QCoro::Task<void> {
            auto running = guarded(alive, std::move(work));
            // An exception from the work skips report, so work whose failure must be signalled has
            // to return it as a value.
            T outcome = co_await running;
            report(std::move(outcome));
        }(std::move(alive), std::move(work), std::move(report)),
        kAdminStateTag, QString::fromLatin1(what));
}

} // namespace

void BetaCodeAdminState::startSave(QString code, QString description, QString featureValue, std::optional<QString> id,
                                   bool isActive, qint64 maxSeats, std::optional<Timestamp> validUntil) {
    // QCoro tasks start eagerly, so saveCode is already running when runAdminWork receives it.
    runAdminWork(
        _lifetime.token(), saveCode(code, description, featureValue, id, isActive, maxSeats, validUntil),
        [this](bool saved) { emit saveFinished(saved); }, "save");
}

void BetaCodeAdminState::startApprove(BetaCodeRequest request, QString description, QString featureValue) {
    runAdminWork(
        _lifetime.token(), approve(std::move(request), description, featureValue),
        [this](bool decided) { emit decisionFinished(decided); }, "approve");
}

// Shares decisionFinished with startApprove, so a listener learns that a decision went through or
// not, but not which one.
void BetaCodeAdminState::startReject(QString requestId, QString reason) {
    runAdminWork(
        _lifetime.token(), reject(requestId, reason), [this](bool decided) { emit decisionFinished(decided); },
        "reject");
}

void BetaCodeAdminState::startAssign(QString code, QString organizationId) {
    runAdminWork(
        _lifetime.token(), assign(code, organizationId), [this](bool assigned) { emit assignFinished(assigned); },
        "assign");
}

void BetaCodeAdminState::startDelete(QString id) {
    // Deletion yields no value for runAdminWork to report, so its outcome shows only through the
    // notice and the reload.
    fireAndForget(deleteCode(std::move(id)), kAdminStateTag, QStringLiteral("delete"));
}

namespace {

// The clubs, or the failure's text in their place.
struct AdminClubsAnswer {
    // Unset means the listing failed; a set but empty list is a success with no clubs.
    std::optional<QList<BetaOrganization>> clubs;
    QString failure;
};

QCoro::Task<AdminClubsAnswer> adminClubsOrFailure(QCoro::Task<QList<BetaOrganization>> listing) {
    AdminClubsAnswer answer;
    try {
        // An exception thrown inside the listing task surfaces at this await, which is why the
        // await sits within the try.
        answer.clubs = co_await listing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Turning the exception into text lets runAdminWork reach its report, so
        // organizationsFailed can be emitted.
        answer.failure = betaText("betaAdminClubsFailed") + betaErrorText(std::current_exception());
    }
    co_return answer;
}

} // namespace

void BetaCodeAdminState::startLoadingOrganizations() {
    runAdminWork(
        _lifetime.token(), adminClubsOrFailure(organizations()),
        [this](AdminClubsAnswer answer) {
            if (answer.clubs) {
                emit organizationsLoaded(*answer.clubs);
            } else {
                emit organizationsFailed(answer.failure);
            }
        },
        "clubs");
}

} // namespace quorvel::beta
