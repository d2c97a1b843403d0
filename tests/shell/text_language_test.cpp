/*
 * Keeps German from showing up in English mode, from two sides. The first test compares the German
 * and English catalogues entry by entry, with a list of keys that may be equal. The last one scans
 * the C++ sources under app: stringLiterals pulls the literals out of each file, a pattern picks
 * those with German letters, and allowed lets the listed ones through. The scanner has its own
 * test, because the source check sees only what it returns.
 */
#include "generated_l10n/app_localizations.h"
#include "support/catalogue_exceptions.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gmock/gmock.h>

using namespace quorvel;

namespace {

// Equal texts count as untranslated unless their key is on the exception list. The list is checked
// too, so a key has to leave it once its texts differ.
TEST(TextLanguage, EveryTextReadsInEnglishWhereGermanIsNotAlsoEnglish) {
    const TextCatalog &catalog = TextCatalog::instance();
    const QHash<QString, QString> &german = catalog.texts(QStringLiteral("de"));
    const QHash<QString, QString> &english = catalog.texts(QStringLiteral("en"));
    QStringList same;
    for (auto it = german.cbegin(); it != german.cend(); ++it) {
        if (english.value(it.key()) == it.value() && !quorvel::test::keysSameInBothLanguages().contains(it.key())) {
            same << it.key() + QStringLiteral(": ") + it.value();
        }
    }
    // QHash iterates in no fixed order, so sorting keeps the failure message the same from run to
    // run.
    same.sort();
    EXPECT_TRUE(same.isEmpty()) << "German in English mode:\n" << same.join(u'\n').toStdString();
    QStringList stale;
    for (const QString &key : quorvel::test::keysSameInBothLanguages()) {
        // The contains check is needed because a key gone from both catalogues gives two empty
        // values, which would compare equal.
        if (!german.contains(key) || english.value(key) != german.value(key)) {
            stale << key;
        }
    }
    EXPECT_TRUE(stale.isEmpty()) << "no longer equal or gone: " << stale.join(u' ').toStdString();
}

struct Literal {
    int line;
    QString text;
};

// The string literals of C++ source, without those in comments; raw strings included.
QList<Literal> stringLiterals(const QString &source) {
    QList<Literal> literals;
    int line = 1;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n') {
                ++i;
            }
            // Back before the newline, so that the next round sees and counts it.
            --i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            // The search starts behind the opening pair, whose star could otherwise serve as the
            // closing one too.
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 1;
            line += int(source.mid(i, stop - i).count(u'\n'));
            i = stop;
        } else if (c == u'\'' && !(i > 0 && source[i - 1].isDigit())) {
            // A character literal; a quote after a digit separates digits.
            for (++i; i < n && source[i] != u'\''; ++i) {
                i += source[i] == u'\\' ? 1 : 0;
            }
        } else if (c == u'"') {
            const bool raw = i > 0 && source[i - 1] == u'R';
            const int start = line;
            QString text;
            if (raw) {
                const qsizetype open = source.indexOf(u'(', i);
                // For R"x(...)x" the delimiter is x, so the text ends only at )x" and may hold
                // plain quotes.
                const QString close = u')' + source.mid(i + 1, open - i - 1) + u'"';
                const qsizetype end = source.indexOf(close, open);
                const qsizetype stop = end < 0 ? n : end;
                text = source.mid(open + 1, stop - open - 1);
                line += int(text.count(u'\n'));
                // stop is at the closing parenthesis; for )x" two characters further on is the
                // final quote, and the loop goes on behind it.
                i = stop + close.size() - 1;
            } else {
                for (++i; i < n && source[i] != u'"' && source[i] != u'\n'; ++i) {
                    if (source[i] == u'\\' && i + 1 < n) {
                        text += source[i];
                        ++i;
                    }
                    text += source[i];
                }
            }
            literals << Literal{start, text};
        }
    }
    return literals;
}

// The sample has quotes that open no string, in both kinds of comment and in two character
// literals, and a digit separator. Only the two strings at its end may come back.
TEST(TextLanguage, TheLiteralReaderSkipsCommentsAndCharacters) {
    const QList<Literal> literals = stringLiterals(QStringLiteral("int a = 1'000; // \"Grün\"\n"
                                                                  "/* \"Blau\"\n */ char q = '\"'; auto w = u'\"';\n"
                                                                  "auto s = \"a\\\"b\"; auto r = R\"x(\"ü\")x\";"));
    ASSERT_EQ(literals.size(), 2);
    // Four is reached only if the newlines behind the line comment, inside the block comment and
    // before the last statement are all counted.
    EXPECT_EQ(literals[0].line, 4);
    EXPECT_EQ(literals[0].text, QStringLiteral("a\\\"b"));
    EXPECT_EQ(literals[1].text, QStringLiteral("\"ü\""));
}

// German literals that stay in code, by file and a part of the literal.
struct AllowedLiteral {
    const char *file;
    const char *part;
};

// Both fields of a row have to match, and case counts: anstoß does not cover Anstoß. A file may
// have several rows.
const AllowedLiteral kAllowedLiterals[] = {
    // Matching and normalising words, not showing them.
    {"app/services/planning/planning_rules.cpp", "ß"},
    {"app/services/export/protocol_export_filename.cpp", "ÄÖÜ"},
    {"app/models/game_log.cpp", "anstoß"},
    {"app/screens/auth/login_rules.cpp", "Ungültige Anmeldedaten"},
    {"app/services/accounts/saved_account_validation_service.cpp", "Ungültige Anmeldedaten"},
    // The protocol PDF and its file names are German in every language.
    {"app/services/export/protocol_pdf_service.cpp", ""},
    // The radio log's PDF is German in every language.
    {"app/services/radio_protocol/radio_protocol_pdf_service.cpp", ""},
    // A marker written into the protocol.
    {"app/services/repositories/offline_game_repository.cpp", "Anstoß"},
    // The legal documents are German documents, and their file names.
    {"app/services/supabase/legal_document_operations.cpp", ""},
    // The recovery link's notices are German in every language.
    {"app/services/accounts/password_reset_service.cpp", "Wiederherstellung"},
    {"app/services/accounts/password_reset_service.cpp", "Passwortänderung wurde nicht"},
    // Names kept side by side with their English ones.
    {"app/widgets/app_background.cpp", "Grün"},
};

bool allowed(const QString &file, const QString &literal) {
    for (const AllowedLiteral &entry : kAllowedLiterals) {
        if (file == QLatin1String(entry.file) && literal.contains(QString::fromUtf8(entry.part))) {
            return true;
        }
    }
    return false;
}

TEST(TextLanguage, NoGermanTextIsWrittenIntoTheCode) {
    const QString root = QStringLiteral(QUORVEL_SOURCE_DIR);
    static const QRegularExpression german(QStringLiteral("[äöüÄÖÜß]"));
    QStringList found;
    int files = 0;
    QDirIterator it(root + QStringLiteral("/app"), {QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Drops the root and its slash, leaving a path such as app/models/game_log.cpp, the form
        // kAllowedLiterals uses.
        const QString file = path.mid(root.size() + 1);
        QFile source(path);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        for (const Literal &literal : stringLiterals(QString::fromUtf8(source.readAll()))) {
            if (literal.text.contains(german) && !allowed(file, literal.text)) {
                // The literal goes in last, so a %1 inside it is left as it is.
                found << QStringLiteral("%1:%2: %3").arg(file).arg(literal.line).arg(literal.text);
            }
        }
    }
    // A wrong folder would yield no files and so no findings; the count keeps that from passing.
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.isEmpty()) << "German text in code, not in the catalogue:\n" << found.join(u'\n').toStdString();
}

} // namespace
