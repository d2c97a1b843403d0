#pragma once

#include "screens/planning/planning_shared_state.h"
#include "widgets/material_icons.h"

#include "theme/app_colors.h"

#include <QColor>
#include <QString>
#include <QVariant>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QWidget;
class QVBoxLayout;

namespace quorvel::widgets {
class AppHeaderBar;
} // namespace quorvel::widgets

// Small building blocks the planning screens share.
namespace quorvel::planning_ui {

inline const QColor kNavy(theme::AppColors::brand);
inline const QColor kRed(theme::AppColors::dangerStrong);
inline const QColor kMuted(theme::AppColors::textMuted);

// The catalogue text of key.
QString text(const char *key);
// A white rounded card with an icon and a bold title above content; returns the content column.
QWidget *sectionCard(QString icon, const QString &title, QVBoxLayout **content, QWidget *parent,
                     const QColor &accent = kNavy);
// A label above a field, the field's buddy.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent);
QLabel *plainLabel(const QString &text, const char *look, QWidget *parent);
// dd.MM.yyyy of a timestamp's local day.
QString dayText(const QDateTime &moment);
// A state's notice as a snack bar over screen.
void showNotice(QWidget *screen, PlanningNoticeKind kind, const QString &message);
// A line edit in the planning style.
QLineEdit *lineEdit(const QString &objectName, const QString &accessibleName, QWidget *parent);

// The header bar of a planning page, its back button (named backName) closing page.
widgets::AppHeaderBar *headerBar(QWidget *page, const QString &title, const char *backName);
// A frameless scroll area on the page background around content.
QScrollArea *transparentScroll(QWidget *content);

} // namespace quorvel::planning_ui
