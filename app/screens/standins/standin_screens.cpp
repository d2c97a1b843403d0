#include "screens/standins/standin_screens.h"

#include "screens/auth/sign_in_context.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "widgets/app_background.h"
#include "widgets/list_screen_kit.h"
#include "widgets/styled_box.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

QWidget *makeStandinScreen(const QString &destination, const QStringList &details, bool canGoBack,
                           std::function<void(QWidget *page)> onSwitchAccount,
                           std::function<void(QWidget *page)> onOwnAccount, QList<QWidget *> entries) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("standinScreen"));
    page->setProperty("destination", destination);
    QVBoxLayout *outer = page_scaffold::pageColumn(page);
    outer->addWidget(canGoBack ? page_scaffold::backHeaderBar(page, destination, signin::text("standinBack"),
                                                              QStringLiteral("standinBack"))
                               : new widgets::AppHeaderBar(destination, page));
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 10);
    column->addWidget(signin::roleLabel(signin::text("standinOpens").arg(destination), "standinDestination",
                                        QStringLiteral("standinDestination")));
    for (const QString &line : details) {
        column->addWidget(signin::roleLabel(line, "standinDetail", QStringLiteral("standinDetail")));
    }
    column->addWidget(
        signin::roleLabel(signin::text("standinNotBuilt"), "standinNotBuilt", QStringLiteral("standinNotBuilt")));
    for (QWidget *entry : entries) {
        column->addWidget(entry);
    }
    if (onSwitchAccount) {
        column->addSpacing(8);
        auto *button =
            signin::outlinedButton(signin::text("standinSwitchAccount"), QStringLiteral("standinSwitchAccount"));
        column->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, page, [page, onSwitchAccount] { onSwitchAccount(page); });
    }
    if (onOwnAccount) {
        auto *button = signin::outlinedButton(signin::text("accountTitle"), QStringLiteral("standinOwnAccount"));
        column->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, page, [page, onOwnAccount] { onOwnAccount(page); });
    }
    outer->addWidget(new widgets::AppBackground(signin::centredCard(content, 560, nullptr)), 1);
    return page;
}

} // namespace quorvel
