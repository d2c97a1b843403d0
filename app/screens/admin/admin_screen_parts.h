#pragma once

#include "screens/admin/admin_loading_state.h"
#include "utils/lifetime_guard.h"

#include <QList>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// Parts the console's list and detail screens share: the page body that shows only a progress
// indicator while loading, the refresh action, the figure grid and the push onto the tab's stack.
namespace quorvel::admin {

class AdminLoadingBody : public QStackedWidget {
    Q_OBJECT

public:
    explicit AdminLoadingBody(const QString &progressName, QWidget *parent = nullptr);
    // The shown content, replaced whole (the old one is deleted).
    void setContent(QWidget *content);
    QWidget *content() const { return _content; }
    void setLoading(bool loading);
    bool loading() const { return currentIndex() == 0; }

private:
    QWidget *_content = nullptr;
};

// The failure most pages show for a read: the catalogue's line under key with the failure's text.
std::function<void(std::exception_ptr)> adminReadFailure(QWidget *screen, const char *key);

QToolButton *adminRefreshAction(const QString &objectName, QWidget *parent = nullptr);
class AdminPage;

// A console page whose body shows only progress while it reads: it holds the body and the
// lifetime, and runs every read the same way (progress, a message on failure, render).
class AdminLoadingScreen : public QWidget {
public:
    bool loading() const { return _body->loading(); }

protected:
    using QWidget::QWidget;
    // Fills the screen with page (which holds _body), gives it a refresh action named refreshName
    // and runs load("open") once the event loop turns; until then the body shows progress.
    void mountLoading(AdminPage *page, const QString &refreshName, std::function<void(const QString &reason)> load);
    // One read: progress while read runs; a failure other than a cancel goes to failed and the
    // page keeps what it had; then it renders. A cancel passes through, as the screen may be gone.
    QCoro::Task<void> showRead(AdminLoadingState::Read read, AdminLoadingState::Failed failed);
    // Builds the body's content from what the screen holds.
    virtual void render() = 0;

    AdminLoadingBody *_body = nullptr;

private:
    AdminLoadingState *_reads = new AdminLoadingState(this);
};

// Fills owner with page, gives the page a refresh action named refreshName, and runs load once the
// event loop turns: load("refresh") for a tap, load("open") for the first read.
void adminMountLoadingPage(QWidget *owner, AdminPage *page, const QString &refreshName,
                           std::function<void(const QString &reason)> load);
// Fills owner with page, edge to edge.
void adminMountPage(QWidget *owner, QWidget *page);
// A list's search field with its leading search glyph; placeholder is also its accessible name.
QLineEdit *adminSearchField(const QString &objectName, const QString &placeholder, QWidget *parent);
// The "n of m" line above a list.
QLabel *adminCountLabel(const QString &objectName, QWidget *parent);
// The console's message for a failed action: the catalogue's error line with the failure's text.
void adminShowFailure(QWidget *screen, const std::exception_ptr &failure);
// The failure's own words for a page's message: an app error's message, else the exception's text.
QString adminFailureText(std::exception_ptr failure);
QWidget *adminFigureGrid(const QList<QWidget *> &cards, QWidget *parent = nullptr);
// Pushes page onto the navigator nearest to from (the tab's own stack).
void adminPushPage(QWidget *from, QWidget *page);
// Closes the page that from lies in.
void adminClosePage(QWidget *from);

} // namespace quorvel::admin
