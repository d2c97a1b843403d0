#pragma once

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

QToolButton *adminRefreshAction(const QString &objectName, QWidget *parent = nullptr);
class AdminPage;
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
