#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace quorvel {
class AppNavigator;
}

namespace quorvel::widgets {
class AppHeaderBar;
}

// The administration console's building blocks: pages, cards, badges, form parts, the bottom
// navigation and the tabbed shell. They hold no data and load nothing; the screens give them
// their texts, lists and actions.
namespace quorvel::admin {

enum class AdminStatus { info, success, warning, danger, neutral };

QString adminStatusName(AdminStatus status); // "AdminStatus.info" …
struct AdminStatusColors {
    QColor background;
    QColor foreground;
};
AdminStatusColors adminStatusColors(AdminStatus status);

// The console's texts: the catalogue text of key in the application language. English only when
// the language code, in lower case, is "en" (every regional English); German otherwise.
struct AdminText {
    static bool english(const QString &languageCode);
    static QString t(const char *key);
};

// A full page on the console's background: the shared header bar with the title at the start,
// an optional back arrow (which closes the page in its navigator), the body, an optional bar under it.
class AdminPage : public QWidget {
    Q_OBJECT

public:
    AdminPage(const QString &title, bool showBackButton, QWidget *body, QWidget *bottomBar = nullptr,
              QWidget *parent = nullptr);
    widgets::AppHeaderBar *header() const { return _header; }
    void addAction(QWidget *action);
    QWidget *body() const { return _body; }

private:
    widgets::AppHeaderBar *_header;
    QWidget *_body;
};

// A scrolling column for a page body, with the page's margins.
QWidget *adminScrollList(QVBoxLayout **column, QWidget *parent = nullptr);

// A white card in the console's look around child.
QWidget *adminCard(QWidget *child, int padding = 16, QWidget *parent = nullptr);

// A small pill in the status's colours, as wide as its text.
QLabel *adminBadge(const QString &label, AdminStatus status, QWidget *parent = nullptr);

// A title in upper case, grey and bold.
QLabel *adminSectionHeader(const QString &title, QWidget *parent = nullptr);

// A grey label column and the value beside it.
QWidget *adminKeyValueRow(const QString &label, const QString &value, QWidget *parent = nullptr);

// A centred icon and message where a list is empty.
QWidget *adminEmptyState(const QString &iconName, const QString &message, QWidget *parent = nullptr);

// One entry of a list. The right end: trailing when given, else a chevron when the card is
// tappable, else nothing. A tappable card is a button to the keyboard and assistive technology.
struct AdminListCardSpec {
    QWidget *leading = nullptr;
    QString title;
    QStringList lines;
    QWidget *badge = nullptr;
    QWidget *trailing = nullptr;
    std::function<void()> onTap;
    std::optional<QColor> accentColor;
    QString objectName;
};
QWidget *adminListCard(AdminListCardSpec spec, QWidget *parent = nullptr);
// A navy icon on a pale blue circle.
QWidget *adminIconCircle(const QString &iconName, QWidget *parent = nullptr);

// A section of a form: the optional title above a card holding the children.
QWidget *adminFormSection(const QString &title, const QList<QWidget *> &children, QWidget *parent = nullptr);

// A label and a dense one-line field; obscured fields hide their text.
struct AdminTextField {
    QWidget *widget = nullptr;
    QLineEdit *field = nullptr;
};
AdminTextField adminTextField(const QString &label, const QString &objectName, bool obscureText = false,
                              const QString &hint = {}, QWidget *parent = nullptr);

// A figure card: the icon, the value in large navy type and its label.
QWidget *adminStatCard(const QString &iconName, const QString &value, const QString &label, QWidget *parent = nullptr);

struct AdminTabItem {
    QString icon;
    QString label;
    QString objectName;
    std::function<QWidget *()> page;
};

// The bottom navigation: one entry per tab, the current one bold and navy.
class AdminBottomNav : public QWidget {
    Q_OBJECT

public:
    AdminBottomNav(const std::vector<AdminTabItem> &items, int currentIndex, QWidget *parent = nullptr);
    void setCurrentIndex(int index);
    int currentIndex() const { return _current; }
    QPushButton *entry(int index) const { return _entries.value(index); }

signals:
    void tapped(int index);

private:
    QList<QPushButton *> _entries;
    QStringList _icons; // the entries' icon names, coloured by the choice
    int _current;
};

// The tabbed frame of the console: each tab keeps its own stack of pages, all alive while another
// tab shows. A tap on the selected tab goes back to its first page; the back action pops the
// selected tab, else returns to the first tab, and never leaves the console.
class AdminShell : public QWidget {
    Q_OBJECT

public:
    AdminShell(std::vector<AdminTabItem> tabs, int initialIndex, QWidget *parent = nullptr);

    int index() const { return _index; }
    AppNavigator *navigator(int index) const { return _navigators.value(index); }
    AdminBottomNav *bottomNav() const { return _nav; }
    void tapTab(int index);
    // The back action; false when nothing happened.
    bool back();

private:
    void select(int index);

    std::vector<AdminTabItem> _tabs;
    QList<AppNavigator *> _navigators;
    QStackedLayout *_stack;
    AdminBottomNav *_nav;
    int _index = 0;
};

} // namespace quorvel::admin
