#pragma once

#include "screens/admin/ui/admin_kit.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace quorvel::admin {

// The console's form page: a page with the back arrow whose body scrolls through the form's
// sections, and a white bar at the bottom with one full-width navy submit button. While busy the
// button shows only a small progress circle and takes no press; without an action it is disabled.
class AdminFormScaffold : public QWidget {
    Q_OBJECT

public:
    AdminFormScaffold(const QString &title, const QList<QWidget *> &children, const QString &submitLabel,
                      const QString &submitIcon, std::function<void()> onSubmit, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return _busy; }
    QPushButton *submitButton() const { return _submit; }
    AdminPage *page() const { return _page; }

private:
    void refreshSubmit();

    AdminPage *_page;
    QPushButton *_submit;
    QWidget *_spinner;
    QString _label;
    QString _icon;
    std::function<void()> _onSubmit;
    bool _busy = false;
};

} // namespace quorvel::admin
