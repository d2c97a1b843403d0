#pragma once

#include <QString>

class QHBoxLayout;
class QWidget;

namespace quorvel::widgets {

// A row that keeps content in the middle of the width: content has a hundred times the sides'
// stretch, so it takes the width up to its maximum and only then do the sides grow.
QHBoxLayout *centredRow(QWidget *content);

// The same row as a widget of its own without margins (a scroll area's page, for one).
QWidget *centredPage(QWidget *content, const QString &objectName);

} // namespace quorvel::widgets
