// How the worker sorts a failed operation: retry, dead letter, conflict or a stop for sign-in.

#include "services/core/service_errors.h"
#include "services/outbox/outbox_operation.h"
#include "services/sync/offline_sync_worker_service.h"

#include <supabase/errors.h>
#include <supabase/functions.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The exception pointer is made from the static type E, so an error has to be passed as its
// concrete class. Handing it over as a base class would cut it down to that base, and classify
// would sort the wrong kind of failure.
template <typename E> std::exception_ptr as(E error) {
    return std::make_exception_ptr(std::move(error));
}

// The HTTP status is 400 whatever the code says, so rows built here differ in code and message
// alone. The "500" of the server error row is such a code and not a status.
std::exception_ptr rest(const char *code, const char *message) {
    return as(supabase::BackendException(supabase::ErrorSource::Rest, 400, QString::fromLatin1(code),
                                         QString::fromUtf8(message)));
}

// Storage answers as the gateway does: HTTP 400 with the real status in the body.
std::exception_ptr storage(int status, const char *code) {
    // Both storage rows carry the outer status 400 and the same message. storage(403) and
    // storage(503) can therefore be told apart by the body's statusCode and the code alone, and
    // the second must still come out as a retry.
    return as(supabase::BackendException(supabase::ErrorSource::Storage, 400, QString::fromLatin1(code),
                                         QStringLiteral("refused"), {}, {},
                                         supabase::Json{{"statusCode", std::to_string(status)}, {"code", code}}));
}

// The body is the same for each status, so the outcome in the table hangs on the status. The test
// of the last errors relies on the word error in this body.
std::exception_ptr function(int status) {
    return as(supabase::FunctionsHttpException(status, QByteArray("{\"error\":\"x\"}"), {}));
}

// The three flags are compared one by one. All three false stands for a plain retry; in the table
// below a conflict is also permanent, and a stop for sign-in is not.
struct Case {
    const char *name;
    std::exception_ptr error;
    bool permanent;
    bool conflict;
    bool authentication;
};

TEST(SyncWorkerClassification, EveryKindOfFailureGetsItsOutcome) {
    // Rows are filled by position: name, error, then permanent, conflict and authentication. The
    // flags are three bare booleans, so a swapped pair still compiles and changes what the row
    // demands.
    const Case cases[] = {
        {"permission refusal", rest("42501", "Keine Berechtigung"), true, true, false},
        {"serialization", rest("40001", "could not serialize"), true, true, false},
        {"raised by a procedure", rest("P0001", "STALE"), true, true, false},
        {"missing column", rest("PGRST204", "column missing"), true, false, false},
        {"missing procedure", rest("42883", "function missing"), true, false, false},
        {"server error", rest("500", "boom"), false, false, false},
        {"no code", rest("", "boom"), false, false, false},
        // A server's answer is never an outage, whatever its words say.
        {"statement timeout", rest("57014", "canceling statement due to statement timeout"), false, false, false},
        {"expired token code", rest("PGRST301", "JWT expired"), false, false, true},
        {"storage refusal", storage(403, "AccessDenied"), true, true, false},
        {"storage outage", storage(503, "ServiceUnavailable"), false, false, false},
        {"function 404", function(404), true, false, false},
        {"function 400", function(400), true, false, false},
        {"function 408", function(408), false, false, false},
        {"function 429", function(429), false, false, false},
        {"function 503", function(503), false, false, false},
        {"function 401", function(401), false, false, true},
        {"auth words any case", as(StateError(QStringLiteral("Request failed: JWT Expired"))), false, false, true},
        {"not authenticated", as(StateError(QStringLiteral("user NOT AUTHENTICATED"))), false, false, true},
        {"type error", as(JsonTypeError(QStringLiteral("gameId must be a text"))), true, false, false},
        {"format error", as(FormatException(QStringLiteral("no date"))), true, false, false},
        {"argument error", as(ArgumentError(QStringLiteral("Penalty scores cannot be negative"))), true, false, false},
        {"state error",
         as(StateError(QStringLiteral("Der zugehörige Protokolleintrag ist noch nicht "
                                      "synchronisiert."))),
         false, false, false},
        {"refused connection", as(supabase::TransportException::connectionRefused(QStringLiteral("127.0.0.1:1"))),
         false, false, false},
        {"invalid operation", as(OutboxPermanentException(QStringLiteral("Invalid outbox payload"))), true, false,
         false},
    };
    // The checks do not stop at a failure, so one run reports each wrong row, and the name printed
    // with it tells which one it was.
    for (const Case &c : cases) {
        const auto outcome = OfflineSyncWorkerService::classify(c.error);
        EXPECT_EQ(outcome.permanent, c.permanent) << c.name;
        EXPECT_EQ(outcome.conflict, c.conflict) << c.name;
        EXPECT_EQ(outcome.requiresAuthentication, c.authentication) << c.name;
    }
}

TEST(SyncWorkerClassification, LastErrorsNameWhatTheActivitySheetReads) {
    EXPECT_EQ(OfflineSyncWorkerService::classify(rest("42501", "Keine Berechtigung")).lastError,
              QStringLiteral("42501: Keine Berechtigung"));
    // The text classify wrote is handed back to the outbox's own reader of it. A change to the
    // "code: message" form has to keep both sides in step, or a refusal is no longer recognised as
    // one.
    EXPECT_TRUE(outbox::isPermissionDeniedFailure(
        OfflineSyncWorkerService::classify(rest("42501", "Keine Berechtigung")).lastError));
    const QString schema =
        OfflineSyncWorkerService::classify(
            as(supabase::BackendException(supabase::ErrorSource::Rest, 400, "PGRST204", "no col", "det", "hnt")))
            .lastError;
    // Message, code, details and hint, in this order.
    EXPECT_LT(schema.indexOf("no col"), schema.indexOf("PGRST204"));
    // indexOf gives -1 for a text that is absent, so lost details fail this comparison and a lost
    // hint fails the next one.
    EXPECT_LT(schema.indexOf("PGRST204"), schema.indexOf("det"));
    EXPECT_LT(schema.indexOf("det"), schema.indexOf("hnt"));
    // A function's failure has to keep both its status and something of its answer, so the test
    // looks for 404 and for a word the body holds.
    const QString fn = OfflineSyncWorkerService::classify(function(404)).lastError;
    EXPECT_TRUE(fn.contains("404") && fn.contains("error"));
}

} // namespace
