/*
 * Builds a form page out of ready-made section widgets: they go into one scrolling column, the
 * submit button goes into a bar of its own, and AdminPage receives both. The button's look has a
 * single source, refreshSubmit(), which derives it from the busy flag, the label, the icon and the
 * action; the constructor and setBusy() both end there. The submit action itself runs from the
 * button's click.
 */
#include "screens/admin/admin_form_scaffold.h"

#include "theme/app_colors.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::admin {

AdminFormScaffold::AdminFormScaffold(const QString &title, const QList<QWidget *> &children, const QString &submitLabel,
                                     const QString &submitIcon, std::function<void()> onSubmit, QWidget *parent)
    : QWidget(parent), _label(submitLabel), _icon(submitIcon), _onSubmit(std::move(onSubmit)) {
    QVBoxLayout *column = nullptr;
    QWidget *list = adminScrollList(&column);
    for (QWidget *child : children) {
        column->addWidget(child);
    }
    column->addStretch(1);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("admin_submit_bar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto *row = widgets::newLayout<QHBoxLayout>(bar, {16, 10, 16, 10});
    _submit = new QPushButton(bar);
    _submit->setObjectName(QStringLiteral("admin_submit"));
    _submit->setMinimumHeight(48);
    auto *inner = widgets::newLayout<QHBoxLayout>(_submit, {0, 0, 0, 0});
    auto *spinner = new QProgressBar(_submit);
    // An empty range, 0 to 0, makes Qt show a running bar without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    spinner->setAccessibleName(submitLabel);
    _spinner = spinner;
    inner->addWidget(spinner, 0, Qt::AlignCenter);
    connect(_submit, &QPushButton::clicked, this, [this] {
        if (!_busy && _onSubmit) {
            _onSubmit();
        }
    });
    row->addWidget(_submit);

    _page = new AdminPage(title, true, list, bar, this);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    outer->addWidget(_page);
    // Must come after _spinner and _submit are set, as refreshSubmit() uses both pointers.
    refreshSubmit();
}

void AdminFormScaffold::setBusy(bool busy) {
    _busy = busy;
    refreshSubmit();
}

void AdminFormScaffold::refreshSubmit() {
    _spinner->setVisible(_busy);
    _submit->setText(_busy ? QString() : _label);
    _submit->setIcon(_busy || _icon.isEmpty() ? QIcon() : widgets::icon(_icon, QColor(Qt::white), 20));
    // The visible text is empty while busy, so the label stays here for screen readers.
    _submit->setAccessibleName(_label);
    _submit->setEnabled(!_busy && static_cast<bool>(_onSubmit));
}

} // namespace quorvel::admin
