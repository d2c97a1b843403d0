#pragma once

#include <QLayout>
#include <QList>

namespace quorvel::widgets {

// Lays items out in lines, wrapping onto further lines when they do not fit; each line may be
// aligned to the start or the end.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void setAlignEnd(bool alignEnd) { _alignEnd = alignEnd; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool testOnly) const;

    QList<QLayoutItem *> _items;
    int _hSpacing;
    int _vSpacing;
    bool _alignEnd = false;
};

} // namespace quorvel::widgets
