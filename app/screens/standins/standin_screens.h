#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quorvel {

// The smallest stand-in for a destination this build does not have yet: it names where the
// application would go and who is signed in, and nothing more. onSwitchAccount (optional) adds
// the entry to the account switch that the destination's menu would offer, onOwnAccount (optional)
// its entry to the own account; entries (optional) are the built screens the destination leads to.
QWidget *makeStandinScreen(const QString &destination, const QStringList &details, bool canGoBack,
                           std::function<void(QWidget *page)> onSwitchAccount = {},
                           std::function<void(QWidget *page)> onOwnAccount = {}, QList<QWidget *> entries = {});

} // namespace quorvel
