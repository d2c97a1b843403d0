// The protocol cards' heights are kept across resets; a kept height must never outlive a change of
// what the card shows.
#include "screens/protocol/protocol_entry_view.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorvel::test {
namespace {

// The two messages must differ enough to wrap to different heights on a card 600 wide; the last
// test relies on the short one being strictly lower.
const QString kShortDelegateMessage = QStringLiteral("Lage ruhig");
const QString kLongDelegateMessage =
    QStringLiteral("Ordner am Eingang Süd melden starken Andrang; zusätzliche Kräfte angefordert und Zugang 3 "
                   "geöffnet, bis die Schlange sich aufgelöst hat. Polizei ist informiert und bestätigt. Die "
                   "Feuerwehr steht am Gästeblock bereit, der Sanitätsdienst ist mit zwei Trupps vor Ort.");

// The common starting row: a long unit message, with every field not set here left at its default.
// Tests change a copy, so a difference in the result comes from that change alone.
ProtocolRowView delegateRow() {
    ProtocolRowView row;
    row.id = QStringLiteral("log-1");
    row.message = kLongDelegateMessage;
    row.heading = QStringLiteral("Funkpartner: Nord");
    row.clockTime = QStringLiteral("14:02");
    row.hasUnit = true;
    return row;
}

// Builds a new model on each call, so between two calls only the delegate and the caller's row
// carry over. The option has a width but no height, since the height is what is being asked for.
int heightOf(const ProtocolEntryDelegate &delegate, const ProtocolRowView &row, int width) {
    ProtocolEntryModel model;
    model.setRows({row});
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 0);
    return delegate.sizeHint(option, model.index(0)).height();
}

struct HeightChange {
    const char *name;
    std::function<void(ProtocolRowView &)> change;
    // Width of the second measurement only; the first is always taken at 600. A case that
    // overrides it can test a change of width with the row left as it was.
    int width = 600;
};

TEST(ProtocolEntryDelegate, AKeptHeightFollowsEveryChangeOfTheCard) {
    // The case with a message of equal length replaces every character with a W, so a kept height
    // that was matched by text length alone would be caught.
    const std::vector<HeightChange> changes{
        {"shorter message", [](ProtocolRowView &r) { r.message = kShortDelegateMessage; }},
        {"message of the same length", [](ProtocolRowView &r) { r.message = QString(r.message.size(), u'W'); }},
        {"expanded", [](ProtocolRowView &r) { r.expanded = true; }},
        {"photos", [](ProtocolRowView &r) { r.hasFiles = true; }},
        {"waiting for sync", [](ProtocolRowView &r) { r.pending = true; }},
        {"refused", [](ProtocolRowView &r) { r.refused = true; }},
        {"match time", [](ProtocolRowView &r) { r.matchTime = QStringLiteral("12'"); }},
        {"may be changed", [](ProtocolRowView &r) { r.canModify = true; }},
        {"structured with a reporter",
         [](ProtocolRowView &r) {
             r.structured = true;
             r.eventCode = QStringLiteral("goal");
             r.reporterLine = QStringLiteral("Gemeldet von Anna Berg");
         }},
        {"narrower", [](ProtocolRowView &) {}, 320},
    };
    for (const HeightChange &c : changes) {
        SCOPED_TRACE(c.name);
        ProtocolEntryDelegate kept;
        const ProtocolRowView before = delegateRow();
        // Measured before the change so that the delegate has a height to keep; otherwise the
        // comparison below would set two first measurements against each other.
        const int first = heightOf(kept, before, 600);
        ProtocolRowView after = before;
        c.change(after);
        ProtocolEntryDelegate fresh;
        // The expected value comes from a delegate that has measured nothing, not from a pixel
        // count, so the test does not depend on the font. In the narrower case, the delegate that
        // measured at 600 must give at 320 what the new one gives at 320.
        EXPECT_EQ(heightOf(kept, after, c.width), heightOf(fresh, after, c.width));
        // And back: the first height again.
        EXPECT_EQ(heightOf(kept, before, 600), first);
    }
}

// A paint keeps the texts it cut to fit (message lines, elided heading and reporter) with the row:
// painted again at another width, the card must show what a first paint at that width shows.
QImage paintedCard(const ProtocolEntryDelegate &delegate, const ProtocolEntryModel &model, int width) {
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 0);
    // The image takes the size the delegate asks for, so a wrong height also makes two images
    // unequal.
    option.rect.setHeight(delegate.sizeHint(option, model.index(0)).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill, areas the card leaves unpainted
    // could differ between two images.
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0));
    return image;
}

TEST(ProtocolEntryDelegate, ACardPaintedAgainAtAnotherWidthShowsWhatAFirstPaintThere) {
    ProtocolRowView structured = delegateRow();
    structured.structured = true;
    structured.eventCode = QStringLiteral("goal");
    structured.reporterLine = QStringLiteral("Gemeldet von Anna Berg, Ordnungsdienst Nordtribüne, Block 12");
    ProtocolRowView plain = delegateRow();
    plain.reporterLine = structured.reporterLine;
    plain.matchTime = QStringLiteral("67'");
    plain.pending = true;
    for (const auto &[name, row] : {std::pair{"unit message", plain}, std::pair{"game event", structured}}) {
        SCOPED_TRACE(name);
        ProtocolEntryDelegate kept;
        ProtocolEntryModel model;
        model.setRows({row});
        // The image is dropped; this paint is only there to leave texts cut for 900 behind. The
        // next one uses the same delegate and model, so anything kept with the row is still
        // present.
        paintedCard(kept, model, 900);
        const QImage again = paintedCard(kept, model, 360);
        ProtocolEntryDelegate fresh;
        // The cut texts are kept with the row, so a new delegate is not enough: the reference also
        // needs a model whose row has not been painted.
        ProtocolEntryModel freshModel;
        freshModel.setRows({row});
        EXPECT_EQ(again, paintedCard(fresh, freshModel, 360));
    }
}

TEST(ProtocolEntryDelegate, AMessageShowsUpToTheLineLimitBeforeItsExpandButton) {
    // Lines of their own, so the count does not hang on the font's widths.
    const auto lines = [](int count) {
        QStringList parts;
        for (int i = 1; i <= count; ++i) {
            parts << QStringLiteral("Zeile %1").arg(i);
        }
        return parts.join(QLatin1Char('\n'));
    };
    struct Case {
        int limit;
        int lines;
        bool expandable;
    };
    // Each limit is tried on both sides of its edge: with limit 4, four lines fit without a
    // button, and five need one.
    const std::vector<Case> cases{{2, 1, false}, {2, 2, false}, {2, 3, true}, {4, 3, false},
                                  {4, 4, false}, {4, 5, true},  {4, 8, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("limit %1, %2 lines").arg(c.limit).arg(c.lines).toStdString());
        ProtocolEntryDelegate delegate;
        delegate.setMessageLineLimit(c.limit);
        ProtocolRowView row = delegateRow();
        row.message = lines(c.lines);
        EXPECT_EQ(delegate.messageOverflows(row, 500), c.expandable);
        const ProtocolCardGeometry shown = delegate.geometry(row, QRect(0, 0, 560, 0));
        EXPECT_EQ(!shown.expand.isEmpty(), c.expandable);
        // Expanded, the whole message shows and the card grows with it.
        row.expanded = true;
        const ProtocolCardGeometry full = delegate.geometry(row, QRect(0, 0, 560, 0));
        // Strictly greater only when lines were hidden: with limit 2, three lines grow from two to
        // three, while with limit 4, three lines keep their height.
        EXPECT_EQ(full.message.height() > shown.message.height(), c.expandable);
    }
}

// A search shows some of the same rows by their places; rows named outside them are left out,
// and the copy of a measured row keeps no height of its own.
TEST(ProtocolEntryModel, ShowsTheRowsAtTheirPlacesInOrder) {
    auto all = std::make_shared<std::vector<ProtocolRowView>>();
    for (const char *id : {"a", "b", "c", "d"}) {
        ProtocolRowView row = delegateRow();
        row.id = QString::fromLatin1(id);
        all->push_back(row);
    }
    // There are four rows, so valid places run from 0 to 3; of -1, 2, 4 and 9 only place 2
    // remains, which is row c.
    const struct {
        const char *name;
        std::vector<int> places;
        QStringList shown;
    } cases[] = {
        {"all", {0, 1, 2, 3}, {"a", "b", "c", "d"}},
        {"some", {1, 3}, {"b", "d"}},
        {"none", {}, {}},
        {"outside the rows", {-1, 2, 4, 9}, {"c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolEntryModel model;
        model.setRows(all, c.places);
        QStringList ids;
        for (const ProtocolRowView &row : model.rows()) {
            ids << row.id;
        }
        EXPECT_EQ(ids, c.shown);
        // Stops the test on a mismatch, because the loop below indexes the expected ids by the
        // model's row count.
        ASSERT_EQ(model.rowCount(), c.shown.size());
        for (int i = 0; i < model.rowCount(); ++i) {
            EXPECT_EQ(model.rowAt(i)->id, c.shown[i]);
            // The result is the position in this model, not in the full list: with places 1 and 3,
            // row d is found at 1.
            EXPECT_EQ(model.rowOf(c.shown[i]), i);
            EXPECT_EQ(model.data(model.index(i), ProtocolEntryModel::IdRole).toString(), c.shown[i]);
        }
        EXPECT_EQ(model.rowAt(model.rowCount()), nullptr);
        // An id that exists in the full list but is not shown must give a negative result.
        EXPECT_EQ(model.rowOf(QStringLiteral("a")) >= 0, c.shown.contains(QStringLiteral("a")));
    }

    ProtocolEntryDelegate delegate;
    ProtocolEntryModel model;
    model.setRows(all, {0});
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 600, 0);
    const int longHeight = delegate.sizeHint(option, model.index(0)).height();
    // Copied after the measurement, so a height stored with the source row would have had its
    // chance to come along.
    ProtocolRowView copy = *model.rowAt(0);
    copy.message = kShortDelegateMessage;
    ProtocolEntryDelegate fresh;
    EXPECT_EQ(heightOf(delegate, copy, 600), heightOf(fresh, copy, 600));
    // Shows that the equality above can fail: if both messages gave the same height, a stale one
    // would go unnoticed.
    EXPECT_LT(heightOf(fresh, copy, 600), longHeight);
}

} // namespace
} // namespace quorvel::test
