// Rows handed over one at a time in one reused map: each visit sees exactly the row query() gives,
// whatever the kinds a column holds from one row to the next.
#include "services/local_db/sqlite_connection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quorvel::test {
namespace {

class RowVisitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = SqliteConnection::open(dir.filePath(QStringLiteral("rows.db")));
        // One column changes its kind from row to row (text, integer, null, real, a longer and a
        // shorter text, an empty text, a blob), so a value kept from the row before would show.
        db->executeScript(QStringLiteral(R"(
CREATE TABLE mixed (id INTEGER PRIMARY KEY, value, label TEXT);
INSERT INTO mixed VALUES (1, 'a text of some length, longer than a short string', 'first');
INSERT INTO mixed VALUES (2, 42, NULL);
INSERT INTO mixed VALUES (3, NULL, 'third');
INSERT INTO mixed VALUES (4, 2.5, 'fourth');
INSERT INTO mixed VALUES (5, 'short', '');
INSERT INTO mixed VALUES (6, '', 'sixth');
INSERT INTO mixed VALUES (7, X'00414200', 'seventh');
INSERT INTO mixed VALUES (8, 'again a long text that needs more room than the one before', NULL);
)"));
    }

    std::vector<Json> visited(const QString &sql, const Json &args = Json::array()) {
        std::vector<Json> rows;
        db->forEachRow(sql, args, [&rows](const Json &row) { rows.push_back(row); });
        return rows;
    }

    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> db;
};

TEST_F(RowVisitTest, EachVisitIsTheRowTheQueryGives) {
    const struct {
        const char *sql;
        Json args;
    } cases[] = {
        {"SELECT * FROM mixed ORDER BY id", Json::array()},
        {"SELECT * FROM mixed ORDER BY id DESC", Json::array()},
        {"SELECT value, id FROM mixed WHERE id > ? ORDER BY id", Json::array({3})},
        {"SELECT * FROM mixed WHERE id = ?", Json::array({99})},
        // A repeated name: the first place, the last value, as query() merges it.
        {"SELECT id, label, value AS id FROM mixed ORDER BY id", Json::array()},
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromLatin1(c.sql);
        const std::vector<Json> expected = db->query(sql, c.args);
        const std::vector<Json> rows = visited(sql, c.args);
        ASSERT_EQ(rows.size(), expected.size()) << c.sql;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // dump() shows the key order and each value's kind (42 and 42.0 print apart).
            EXPECT_EQ(rows[i].dump(), expected[i].dump()) << c.sql << " row " << i;
        }
    }
}

TEST_F(RowVisitTest, AVisitThatThrowsLeavesTheStatementReadyForTheNextRead) {
    int seen = 0;
    EXPECT_THROW(db->forEachRow(QStringLiteral("SELECT * FROM mixed ORDER BY id"), Json::array(),
                                [&seen](const Json &) {
                                    if (++seen == 2) {
                                        throw std::runtime_error("mapping failed");
                                    }
                                }),
                 std::runtime_error);
    EXPECT_EQ(seen, 2);
    // The same statement from the cache starts again at the first row, its argument unbound.
    const std::vector<Json> rows = visited(QStringLiteral("SELECT * FROM mixed ORDER BY id"));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front()["id"], 1);
    EXPECT_EQ(rows.back()["id"], 8);
}

} // namespace
} // namespace quorvel::test
