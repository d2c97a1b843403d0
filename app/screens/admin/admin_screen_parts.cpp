#include "screens/admin/admin_screen_parts.h"

#include "screens/admin/ui/admin_kit.h"
#include "screens/core/app_navigator.h"
#include "widgets/app_header_bar.h"
#include "widgets/list_screen_kit.h"

#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

AppNavigator *adminScreenPartsNavigator(QWidget *from) {
    for (QObject *object = from; object; object = object->parent()) {
        if (auto *navigator = qobject_cast<AppNavigator *>(object)) {
            return navigator;
        }
    }
    return nullptr;
}

} // namespace

AdminLoadingBody::AdminLoadingBody(const QString &progressName, QWidget *parent) : QStackedWidget(parent) {
    auto *progressPage = new QWidget(this);
    auto *column = new QVBoxLayout(progressPage);
    column->addStretch(1);
    auto *progress = new QProgressBar(progressPage);
    progress->setObjectName(progressName);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setAccessibleName(AdminText::t("adminKitLoading"));
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addStretch(1);
    addWidget(progressPage);
    setContent(new QWidget);
}

void AdminLoadingBody::setContent(QWidget *content) {
    const bool wasLoading = loading();
    if (_content) {
        removeWidget(_content);
        _content->deleteLater();
    }
    _content = content;
    addWidget(content);
    setCurrentIndex(wasLoading ? 0 : 1);
}

void AdminLoadingBody::setLoading(bool loading) {
    setCurrentIndex(loading ? 0 : 1);
}

QToolButton *adminRefreshAction(const QString &objectName, QWidget *parent) {
    return widgets::AppHeaderBar::makeButton(widgets::KitIcon::Refresh, AdminText::t("adminKitRefresh"), objectName,
                                             parent);
}

QWidget *adminFigureGrid(const QList<QWidget *> &cards, QWidget *parent) {
    auto *grid = new widgets::ResponsiveGrid(cards, parent);
    grid->setObjectName(QStringLiteral("admin_figure_grid"));
    return grid;
}

void adminPushPage(QWidget *from, QWidget *page) {
    if (AppNavigator *navigator = adminScreenPartsNavigator(from)) {
        navigator->push(page);
    } else {
        delete page;
    }
}

void adminClosePage(QWidget *from) {
    if (AppNavigator *navigator = adminScreenPartsNavigator(from)) {
        navigator->closeRouteOf(from);
    }
}

} // namespace quorvel::admin
