#pragma once

#include <QList>

namespace quorvel {

// The radio partner pages sit side by side around logical page 0: odd logical pages to its right,
// even ones to its left, so that the pager opens in the middle. For n = 4: 2, 0, 1, 3.
QList<int> buildRadioPartnerPageOrder(int pageCount);

// Translates between a pager's physical indexes and the logical pages they show.
class RadioPartnerPageNavigation {
public:
    explicit RadioPartnerPageNavigation(QList<int> order = {});
    static RadioPartnerPageNavigation forPageCount(int pageCount);

    const QList<int> &order() const { return _order; }
    int pageCount() const { return int(_order.size()); }
    // The physical index of logical page 0; 0 when the order does not hold it.
    int initialPhysicalPage() const;
    // The logical page at physical index, the index clamped to the ends; 0 for an empty order.
    int logicalPageAt(int physicalIndex) const;
    // The physical index of logical, initialPhysicalPage() when the order does not hold it.
    int physicalPageForLogical(int logical) const;

private:
    QList<int> _order;
};

} // namespace quorvel
