#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

namespace quorvel::widgets {

// Where a popup of the given geometry goes so that it stays inside the window: moved left or up
// as far as needed, never past the window's top-left corner.
QRect keptInside(const QRect &popup, const QRect &window);

// Keeps every menu that opens inside the application's window it belongs to, whichever screen
// opened it and wherever it asked to open. Installed once on the application.
class PopupBounds final : public QObject {
public:
    explicit PopupBounds(QObject *application);
    ~PopupBounds() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QObject> _application;
};

} // namespace quorvel::widgets
