// The release build is compiled by GCC 12, which destroys a temporary capturing lambda that stands
// in the same statement as a co_await while the awaited task still uses it (the tests, built by
// Clang, never see it). Such a task must be made in a named local first.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The text of the statement that follows a co_await at from: up to its own ';' or the end of the
// bracket that holds it.
QString awaitedStatement(const QString &text, qsizetype from) {
    int depth = 0;
    qsizetype i = from;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'(' || c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u'}' || c == u']') {
            if (--depth < 0) {
                break;
            }
        } else if (c == u';' && depth == 0) {
            break;
        }
    }
    return text.mid(from, i - from);
}

QStringList lambdasInAwaitStatements(const QString &source) {
    static const QRegularExpression lineComment(QStringLiteral("//[^\n]*"));
    static const QRegularExpression await(QStringLiteral("\\bco_await\\b"));
    static const QRegularExpression lambda(
        QStringLiteral("\\[[^\\[\\]]*\\]\\s*(\\([^()]*\\))?\\s*(mutable\\s*)?(->\\s*[\\w:<>, ]+\\s*)?\\{"));
    QString text = source;
    text.replace(lineComment, QString());
    QStringList found;
    for (auto it = await.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch at = it.next();
        const QString statement = awaitedStatement(text, at.capturedEnd());
        if (lambda.match(statement).hasMatch()) {
            const qsizetype line = text.left(at.capturedStart()).count(u'\n') + 1;
            found << QStringLiteral("line %1: co_await %2").arg(line).arg(statement.simplified().left(90));
        }
    }
    return found;
}

TEST(CoroutineStatements, FindALambdaInTheStatementOfACoAwaitOnly) {
    EXPECT_EQ(lambdasInAwaitStatements(QStringLiteral("auto r = co_await f([this] { return g(); });")).size(), 1);
    EXPECT_EQ(lambdasInAwaitStatements(QStringLiteral("co_await f(a,\n [x]() mutable -> Task<void> { co_await y; });"))
                  .size(),
              1);
    EXPECT_TRUE(lambdasInAwaitStatements(QStringLiteral("auto t = f([this] { return g(); });\nco_await t;")).isEmpty());
    EXPECT_TRUE(lambdasInAwaitStatements(QStringLiteral("co_await t; // f([x] { })")).isEmpty());
    EXPECT_TRUE(lambdasInAwaitStatements(QStringLiteral("if (co_await t) {\n g([x] { h(); });\n}")).isEmpty());
    EXPECT_TRUE(lambdasInAwaitStatements(QStringLiteral("co_await t;\nvalues[i] = {1};")).isEmpty());
}

TEST(CoroutineStatements, NoCapturingLambdaStandsInTheStatementOfACoAwait) {
    QStringList offending;
    for (const char *folder : {"app", "libs", "host"}) {
        QDirIterator files(QStringLiteral(QUORVEL_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            for (const QString &hit : lambdasInAwaitStatements(QString::fromUtf8(file.readAll()))) {
                offending << path.mid(qsizetype(sizeof(QUORVEL_SOURCE_DIR))) + QStringLiteral(" ") + hit;
            }
        }
    }
    EXPECT_TRUE(offending.isEmpty()) << offending.join(u'\n').toStdString();
}

} // namespace
