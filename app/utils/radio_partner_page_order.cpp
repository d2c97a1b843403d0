/*
 * Arranges logical pages so that page 0 sits in the middle and later pages alternate right and
 * left of it. The navigation object keeps that order as a list whose index is the physical
 * position and whose value is the logical page, so lookups one way index it and the other way
 * search it.
 */
#include "utils/radio_partner_page_order.h"

#include <algorithm>

namespace quorvel {

QList<int> buildRadioPartnerPageOrder(int pageCount) {
    struct PageOffset {
        int logicalIndex;
        int offset;
    };
    if (pageCount < 1) {
        return {};
    }
    QList<PageOffset> pages;
    pages.reserve(pageCount);
    for (int i = 0; i < pageCount; ++i) {
        // Odd pages go right and even ones left: five pages get offsets 0, 1, -1, 2, -2, which
        // sort into the order 4, 2, 0, 1, 3.
        const int offset = i == 0 ? 0 : (i % 2 == 1 ? (i + 1) / 2 : -(i / 2));
        pages.append({i, offset});
    }
    // The offsets are distinct, so no tie needs breaking.
    std::sort(pages.begin(), pages.end(), [](const PageOffset &a, const PageOffset &b) { return a.offset < b.offset; });
    QList<int> order;
    order.reserve(pageCount);
    for (const PageOffset &page : pages) {
        order.append(page.logicalIndex);
    }
    return order;
}

RadioPartnerPageNavigation::RadioPartnerPageNavigation(QList<int> order) : _order(std::move(order)) {}

RadioPartnerPageNavigation RadioPartnerPageNavigation::forPageCount(int pageCount) {
    return RadioPartnerPageNavigation(buildRadioPartnerPageOrder(pageCount));
}

int RadioPartnerPageNavigation::initialPhysicalPage() const {
    const qsizetype index = _order.indexOf(0);
    return index < 0 ? 0 : int(index);
}

int RadioPartnerPageNavigation::logicalPageAt(int physicalIndex) const {
    // Must come before the clamp, whose upper bound would be -1 for an empty order.
    if (_order.isEmpty()) {
        return 0;
    }
    return _order.at(std::clamp(physicalIndex, 0, int(_order.size()) - 1));
}

int RadioPartnerPageNavigation::physicalPageForLogical(int logical) const {
    const qsizetype index = _order.indexOf(logical);
    // An unknown logical page falls back to the position of page 0.
    return index < 0 ? initialPhysicalPage() : int(index);
}

} // namespace quorvel
