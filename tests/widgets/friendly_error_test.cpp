/*
 * Checks the function that turns a raw error, given as text or as a caught exception, into a short
 * sentence for the user in English or German. Text is judged by the words in it, whatever their
 * case. Text that matches nothing is shown itself, without its technical prefix, or gives way to a
 * general sentence if it looks like raw data or is too long. An exception is judged by its type
 * and code first and falls back to its words.
 */
#include "widgets/friendly_error.h"

#include "utils/errors.h"

#include <gtest/gtest.h>

#include <chrono>

using quorvel::widgets::friendlyErrorText;
using quorvel::widgets::normalizeWhitespace;

namespace {

// One raw text with the sentence expected in each language. Some rows hold words that fit two
// sentences and so pin which one wins: "Session timed out" must read as an expired session
// although "Operation timed out" reads as a time-out, and "Storage object not found" must name a
// file where "Game not found" names a record.
struct Case {
    const char *raw;
    // For text that matches no known error this is the raw text with its prefix removed and its
    // whitespace collapsed: "Error: code: P0001, Game already started" leaves "Game already
    // started".
    const char *english;
    // Equal to the English column where the raw text itself is shown, because such text is passed
    // on and not translated.
    const char *german;
};

// Messages as the backend client, the transport and the screens produce them.
const Case kCases[] = {
    {"", "The action could not be completed.", "Die Aktion konnte nicht abgeschlossen werden."},
    {"  \n\t  ", "The action could not be completed.", "Die Aktion konnte nicht abgeschlossen werden."},
    {"Invalid login credentials", "Email or password is incorrect.", "E-Mail oder Passwort ist nicht korrekt."},
    {"INVALID LOGIN CREDENTIALS", "Email or password is incorrect.", "E-Mail oder Passwort ist nicht korrekt."},
    {"User already registered", "This entry already exists.", "Dieser Eintrag existiert bereits."},
    {"duplicate key value violates unique constraint \"members_email_key\"", "This entry already exists.",
     "Dieser Eintrag existiert bereits."},
    {"JWT expired", "Your session has expired. Please sign in again.",
     "Deine Sitzung ist abgelaufen. Bitte melde dich erneut an."},
    {"Session timed out", "Your session has expired. Please sign in again.",
     "Deine Sitzung ist abgelaufen. Bitte melde dich erneut an."},
    {"Invalid Refresh Token: Refresh Token Not Found", "Your session has expired. Please sign in again.",
     "Deine Sitzung ist abgelaufen. Bitte melde dich erneut an."},
    {"new row violates row-level security policy for table \"games\"", "You do not have permission for this action.",
     "Du hast für diese Aktion keine Berechtigung."},
    {"permission denied for table game_logs", "You do not have permission for this action.",
     "Du hast für diese Aktion keine Berechtigung."},
    {"Could not open the URLs", "You do not have permission for this action.",
     "Du hast für diese Aktion keine Berechtigung."},
    {"Connection refused", "Network error. Please check your connection.",
     "Netzwerkfehler. Bitte prüfe deine Verbindung."},
    {"Failed host lookup: 'project.supabase.co'", "Network error. Please check your connection.",
     "Netzwerkfehler. Bitte prüfe deine Verbindung."},
    {"Check your connection and try again.", "Network error. Please check your connection.",
     "Netzwerkfehler. Bitte prüfe deine Verbindung."},
    {"TimeoutException: timeout after 5000 ms", "The request took too long. Please try again.",
     "Die Anfrage hat zu lange gedauert. Bitte versuche es erneut."},
    {"Operation timed out", "The request took too long. Please try again.",
     "Die Anfrage hat zu lange gedauert. Bitte versuche es erneut."},
    {"Storage object not found", "The file was not found.", "Die Datei wurde nicht gefunden."},
    {"Game not found", "The record was not found.", "Der Datensatz wurde nicht gefunden."},
    {"JSON object requested, multiple (or no) rows returned PGRST116", "The record was not found.",
     "Der Datensatz wurde nicht gefunden."},
    {"insert or update on table \"game_units\" violates foreign key constraint \"game_units_unit_id_fkey\"",
     "The data could not be saved. Please check your input.",
     "Die Daten konnten nicht gespeichert werden. Bitte prüfe deine Eingaben."},
    {"Exception: Club name must not be empty", "Club name must not be empty", "Club name must not be empty"},
    {"Error:   Kickoff lies\n in the past", "Kickoff lies in the past", "Kickoff lies in the past"},
    {"Error: code: P0001, Game already started", "Game already started", "Game already started"},
    {"PGRST301 Bad request body", "Bad request body", "Bad request body"},
    {"{\"message\":\"boom\",\"code\":\"XX000\"}", "The action could not be completed.",
     "Die Aktion konnte nicht abgeschlossen werden."},
    {"Unexpected {payload", "The action could not be completed.", "Die Aktion konnte nicht abgeschlossen werden."},
};

} // namespace

TEST(FriendlyErrorText, MapsRealMessagesInBothLanguages) {
    for (const Case &c : kCases) {
        // The literals hold umlauts in UTF-8, so they are decoded explicitly. The raw text is also
        // printed on failure to show which row broke.
        const QString raw = QString::fromUtf8(c.raw);
        EXPECT_EQ(friendlyErrorText(raw, QStringLiteral("en")), QString::fromUtf8(c.english)) << c.raw;
        EXPECT_EQ(friendlyErrorText(raw, QStringLiteral("de")), QString::fromUtf8(c.german)) << c.raw;
    }
}

TEST(FriendlyErrorText, OurOwnTimeoutExceptionReadsAsTimeout) {
    // Takes the text from the real exception instead of a copy. If its wording changes so that it
    // no longer reads as a time-out, this test fails.
    const quorvel::TimeoutException timeout = quorvel::timeLimitPassed(std::chrono::milliseconds(12000));
    EXPECT_EQ(friendlyErrorText(timeout.message(), QStringLiteral("en")),
              QStringLiteral("The request took too long. Please try again."));
}

TEST(FriendlyErrorText, EveryOtherLanguageGetsGerman) {
    EXPECT_EQ(friendlyErrorText(QStringLiteral("JWT expired"), QStringLiteral("fr")),
              QStringLiteral("Deine Sitzung ist abgelaufen. Bitte melde dich erneut an."));
    // An empty text with an empty language is the extreme case: it still gives a full sentence,
    // the general one in German.
    EXPECT_EQ(friendlyErrorText(QString(), QString()), QStringLiteral("Die Aktion konnte nicht abgeschlossen werden."));
}

TEST(FriendlyErrorText, CutsLongTextsAndRejectsOverlongOnes) {
    // Builds a single run of one letter, so there is no whitespace to collapse and no known word
    // to match, and only the length decides.
    const auto word = [](int n) { return QString(n, QLatin1Char('a')); };
    // Up to 120 characters pass unchanged. From 121 the text is cut to 117 plus three dots, which
    // makes 120 again. That holds up to 180; at 181 the text is dropped for the general sentence.
    EXPECT_EQ(friendlyErrorText(word(120), QStringLiteral("en")), word(120));
    const QString cut = friendlyErrorText(word(121), QStringLiteral("en"));
    EXPECT_EQ(cut, word(117) + QStringLiteral("..."));
    EXPECT_EQ(cut.size(), 120);
    EXPECT_EQ(friendlyErrorText(word(180), QStringLiteral("en")), word(117) + QStringLiteral("..."));
    EXPECT_EQ(friendlyErrorText(word(181), QStringLiteral("en")), QStringLiteral("The action could not be completed."));
}

TEST(FriendlyErrorText, NormalizesWhitespace) {
    // Leading and trailing whitespace goes, and each inner run, line breaks and tabs included,
    // becomes one space.
    EXPECT_EQ(normalizeWhitespace(QStringLiteral("  Saved\n\n  the\tgame  ")), QStringLiteral("Saved the game"));
}

TEST(FriendlyErrorText, CaughtErrorsGoByTypeAndCodeBeforeWords) {
    using supabase::BackendException;
    using supabase::ErrorSource;
    // Holds an exception pointer rather than a message, so the type and code reach the function
    // along with the words.
    struct Caught {
        std::exception_ptr error;
        const char *english;
    };
    // The order matters, because rows 1 and 8 are picked by index after the loop; a new row
    // belongs at the end. Several messages are worded so that only the code can give the answer:
    // "Login refused" alone does not say that the password is wrong. The last row is a null
    // pointer, which holds no exception to examine and must still give the general sentence.
    const Caught cases[] = {
        // The words alone would read as a network failure; the procedure's own sentence is shown.
        {std::make_exception_ptr(
             BackendException(ErrorSource::Rest, 400, "P0001", "The radio network connection is not set up")),
         "The radio network connection is not set up"},
        {std::make_exception_ptr(
             BackendException(ErrorSource::Rest, 403, "42501", "Unit update was not applied completely")),
         "You do not have permission for this action."},
        {std::make_exception_ptr(BackendException(ErrorSource::Rest, 409, "23505", "Key (code)=(AB12) exists.")),
         "This entry already exists."},
        {std::make_exception_ptr(BackendException(ErrorSource::Rest, 406, "PGRST116", "Cannot coerce the result")),
         "The record was not found."},
        {std::make_exception_ptr(BackendException(ErrorSource::Auth, 400, "invalid_credentials", "Login refused")),
         "Email or password is incorrect."},
        // Storage sends its 404 as HTTP 400; the words alone would say "record".
        {std::make_exception_ptr(BackendException(ErrorSource::Storage, 400, "not_found", "Object not found", {}, {},
                                                  nlohmann::ordered_json{{"statusCode", "404"}})),
         "The file was not found."},
        {std::make_exception_ptr(supabase::TransportException::connectionRefused("127.0.0.1:9")),
         "Network error. Please check your connection."},
        {std::make_exception_ptr(quorvel::timeLimitPassed(std::chrono::seconds(15), "Keine Serverbestätigung")),
         "The request took too long. Please try again."},
        {std::make_exception_ptr(quorvel::AppException("Organisation nicht gefunden", "organization_not_found")),
         "Organisation not found"},
        // An error without a code still goes by its words.
        {std::make_exception_ptr(quorvel::AppException("Game not found")), "The record was not found."},
        {nullptr, "The action could not be completed."},
    };
    for (const Caught &c : cases) {
        // An exception pointer cannot be printed, so the expected sentence identifies the failing
        // row.
        EXPECT_EQ(friendlyErrorText(c.error, QStringLiteral("en")), QString::fromUtf8(c.english)) << c.english;
    }
    // Row 8 is recognised by its code organization_not_found: English gets a translated sentence,
    // while German reads the same as the exception's own message.
    EXPECT_EQ(friendlyErrorText(cases[8].error, QStringLiteral("de")), QStringLiteral("Organisation nicht gefunden"));
    // Row 1 carries the code 42501, and its message says nothing about permission. The code must
    // therefore select the sentence in German as well.
    EXPECT_EQ(friendlyErrorText(cases[1].error, QStringLiteral("de")),
              QStringLiteral("Du hast für diese Aktion keine Berechtigung."));
}
