// What a screen shows of a failure: its own message, without the "Exception: " that the
// application's errors print before it.
#include "utils/errors.h"
#include "utils/shown_error_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;

TEST(ShownErrorTextTest, OnlyTheFirstExceptionPrefixGoes) {
    struct Case {
        const char *text;
        const char *shown;
    };
    const Case cases[] = {
        {"Exception: Code abgelaufen", "Code abgelaufen"},
        {"Code abgelaufen", "Code abgelaufen"},
        {"", ""},
        {"Exception: ", ""},
        {"Failed: Exception: timeout", "Failed: timeout"},                   // wherever it stands
        {"Exception: wrapped Exception: inner", "wrapped Exception: inner"}, // a quoted failure keeps its own
        {"exception: lower case", "exception: lower case"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(withoutExceptionPrefix(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    }
}

TEST(ShownErrorTextTest, AFailureShowsItsOwnMessage) {
    EXPECT_EQ(shownErrorText(std::make_exception_ptr(std::runtime_error("Exception: kein Netz"))),
              QStringLiteral("kein Netz"));
    EXPECT_EQ(shownErrorText(std::make_exception_ptr(AppException(QStringLiteral("Zeitüberschreitung")))),
              QStringLiteral("Zeitüberschreitung"));
    EXPECT_FALSE(shownErrorText(std::make_exception_ptr(42)).isEmpty());
}
