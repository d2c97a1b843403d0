// The protocol cards' heights are kept across resets; a kept height must never outlive a change of
// what the card shows.
#include "screens/protocol/protocol_entry_view.h"

#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <functional>

namespace quorvel::test {
namespace {

const QString kShortDelegateMessage = QStringLiteral("Lage ruhig");
const QString kLongDelegateMessage =
    QStringLiteral("Ordner am Eingang Süd melden starken Andrang; zusätzliche Kräfte angefordert und Zugang 3 "
                   "geöffnet, bis die Schlange sich aufgelöst hat. Polizei ist informiert und bestätigt. Die "
                   "Feuerwehr steht am Gästeblock bereit, der Sanitätsdienst ist mit zwei Trupps vor Ort.");

ProtocolRowView delegateRow() {
    ProtocolRowView row;
    row.id = QStringLiteral("log-1");
    row.message = kLongDelegateMessage;
    row.heading = QStringLiteral("Funkpartner: Nord");
    row.clockTime = QStringLiteral("14:02");
    row.hasUnit = true;
    return row;
}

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
    int width = 600;
};

TEST(ProtocolEntryDelegate, AKeptHeightFollowsEveryChangeOfTheCard) {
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
        const int first = heightOf(kept, before, 600);
        ProtocolRowView after = before;
        c.change(after);
        ProtocolEntryDelegate fresh;
        EXPECT_EQ(heightOf(kept, after, c.width), heightOf(fresh, after, c.width));
        // And back: the first height again.
        EXPECT_EQ(heightOf(kept, before, 600), first);
    }
}

} // namespace
} // namespace quorvel::test
