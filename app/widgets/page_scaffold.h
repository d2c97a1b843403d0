#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quorvel::widgets {

// A word-wrapped label whose look is the sheet's QLabel[<lookProperty>="<look>"] rule, so that
// each screen keeps its own family of label rules.
QLabel *lookLabel(const QString &text, const char *lookProperty, const char *look, QWidget *parent,
                  const QString &objectName = {});

// A page with nothing but a running bar in its middle, shown while a list or a map loads.
QWidget *busyPage(const QString &progressName, const QString &accessibleName);

// A frameless scrolling page whose content stands in one column of at most maxWidth pixels,
// centred on wide windows.
struct CentredScrollColumn {
    QScrollArea *scroll;
    // The column's widget: the parent of everything placed in column.
    QWidget *host;
    QVBoxLayout *column;
};
CentredScrollColumn centredScrollColumn(const QString &contentName, int maxWidth);

// Lays host out as a list's own column, rows spacing apart, and adds it last to pageColumn with the
// page's free height below it: a short list stays together at the top. Answers the list's column.
QVBoxLayout *appendListColumn(QVBoxLayout *pageColumn, QWidget *host, int spacing);

// A button whose content is a layout of labels: as tall as that layout wants, never below its
// minimum height. With Floor::ownMinimumHeight its minimum size keeps that height too.
class LayoutSizedButton final : public QPushButton {
public:
    enum class Floor { layout, ownMinimumHeight };
    explicit LayoutSizedButton(Floor floor, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    Floor _floor;
};

// A frameless scroll over the app's background: body stays transparent and, on a wide window, at
// most 960 pixels wide and centred, so that its cards keep a readable width.
QScrollArea *backgroundScroll(QWidget *body);

// Waits until page has gone from its navigator.
QCoro::Task<void> pageClosed(QPointer<QWidget> page);

} // namespace quorvel::widgets
