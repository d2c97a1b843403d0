/*
 * Builds one widget tree on demand: a header bar over a centred card that stacks the destination,
 * the detail lines, the caller's entry widgets and up to two account buttons. Nothing is stored
 * outside the returned page. The optional callbacks receive that page when their button is
 * clicked, so the caller can navigate from it.
 */
#include "screens/standins/standin_screens.h"

#include "screens/auth/sign_in_context.h"
#include "screens/settings/page_scaffold.h"
#include "widgets/app_background.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/styled_box.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

// The page is returned without a parent, so the caller has to place or own it. The entries become
// children of the card through its layout and from then on are deleted together with the page.
QWidget *makeStandinScreen(const QString &destination, const QStringList &details, bool canGoBack,
                           std::function<void(QWidget *page)> onSwitchAccount,
                           std::function<void(QWidget *page)> onOwnAccount, QList<QWidget *> entries) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("standinScreen"));
    page->setProperty("destination", destination);
    QVBoxLayout *outer = page_scaffold::pageColumn(page);
    outer->addWidget(canGoBack ? page_scaffold::backHeaderBar(page, destination, widgets::kitText("standinBack"),
                                                              QStringLiteral("standinBack"))
                               : new widgets::AppHeaderBar(destination, page));
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 10);
    column->addWidget(widgets::roleLabel(widgets::kitText("standinOpens").arg(destination), "standinDestination",
                                         QStringLiteral("standinDestination")));
    for (const QString &line : details) {
        column->addWidget(widgets::roleLabel(line, "standinDetail", QStringLiteral("standinDetail")));
    }
    column->addWidget(
        widgets::roleLabel(widgets::kitText("standinNotBuilt"), "standinNotBuilt", QStringLiteral("standinNotBuilt")));
    for (QWidget *entry : entries) {
        column->addWidget(entry);
    }
    // An empty std::function tests as false, so without a callback neither the gap nor the button
    // appears.
    if (onSwitchAccount) {
        column->addSpacing(8);
        auto *button =
            widgets::outlinedButton(widgets::kitText("standinSwitchAccount"), QStringLiteral("standinSwitchAccount"));
        column->addWidget(button);
        // The page is the context object of the connection, so the connection ends with it and the
        // captured pointer is not used after the page is destroyed.
        QObject::connect(button, &QPushButton::clicked, page, [page, onSwitchAccount] { onSwitchAccount(page); });
    }
    if (onOwnAccount) {
        auto *button = widgets::outlinedButton(widgets::kitText("accountTitle"), QStringLiteral("standinOwnAccount"));
        column->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, page, [page, onOwnAccount] { onOwnAccount(page); });
    }
    // The stretch of 1 gives the background the height that the header bar leaves over.
    outer->addWidget(new widgets::AppBackground(widgets::centredCard(content, 560, nullptr)), 1);
    return page;
}

} // namespace quorvel
