#pragma once

#include "screens/home/app_menu_drawer.h"
#include "screens/settings/role_editor_state.h"
#include "screens/settings/role_management_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel::widgets {
class AppHeaderBar;
class FlowLayout;
} // namespace quorvel::widgets

namespace quorvel::roles {

// What the role screens work with: the reads and writes, and the drawer the list opens.
struct RoleScreenContext {
    std::shared_ptr<RoleDirectory> directory;
    home::AppMenuDrawerContext drawer;
};

// A role card's permission chips: wrapped in rows, cut to three rows with "..." and an arrow
// when they need more, unless the card is expanded.
class PermissionChipsView : public QWidget {
    Q_OBJECT

public:
    PermissionChipsView(const Role &role, bool expanded, std::function<void()> onToggle, QWidget *parent = nullptr);
    PermissionLayoutInfo layoutInfo() const { return _info; }
    QToolButton *toggleButton() const { return _toggle; }
    int shownChips() const;
    static QFont chipFont();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);

    QWidget *_chips;
    widgets::FlowLayout *_flow;
    QList<QLabel *> _labels;
    QWidget *_toggleRow;
    QLabel *_more;
    QToolButton *_toggle;
    QString _roleName;
    bool _expanded;
    int _arrangedWidth = -1;
    PermissionLayoutInfo _info;
};

// The roles of one organisation with what each grants: search, create, edit, delete.
class RoleManagementScreen : public QWidget {
    Q_OBJECT

public:
    RoleManagementScreen(RoleScreenContext ctx, QString organizationId, std::optional<QString> memberId,
                         QWidget *parent = nullptr);

    RoleManagementState &state() { return *_state; }
    QToolButton *addButton() const { return _add; }
    QToolButton *menuButton() const { return _menu; }
    QLineEdit *searchField() const { return _search; }
    // Opens the editor for role, or for a new role; a core role is refused.
    void openEditor(std::optional<Role> role);
    QCoro::Task<void> confirmDelete(Role role);
    home::AppMenuDrawerOverlay *openDrawer();

private:
    void rebuild();
    QWidget *buildCard(const Role &role);
    void showNotice(RoleNoticeKind kind, const QString &text);

    RoleScreenContext _ctx;
    std::optional<QString> _memberId;
    RoleManagementState *_state;
    widgets::AppHeaderBar *_bar;
    QToolButton *_add;
    QToolButton *_menu;
    QWidget *_spinner;
    QWidget *_content;
    QLineEdit *_search;
    QToolButton *_clear;
    QVBoxLayout *_list;
    QPointer<home::AppMenuDrawerOverlay> _drawer;
    LifetimeGuard _lifetime;
};

// The editor of one role, or of a new one: name, description and one switch per permission.
class RoleEditorPage : public QWidget {
    Q_OBJECT

public:
    RoleEditorPage(std::shared_ptr<RoleDirectory> directory, QString organizationId, std::optional<Role> role,
                   QList<Permission> catalogue, QWidget *parent = nullptr);

    RoleEditorState &state() { return *_state; }
    QPushButton *saveButton() const { return _save; }
    QLineEdit *nameField() const { return _name; }
    QPlainTextEdit *descriptionField() const { return _description; }
    // The switch of key, or null when no row shows it.
    QCheckBox *switchFor(const QString &key) const;
    // Whether the section is shown locked (half opacity, switches off limits).
    bool sectionLocked(const QString &sectionId) const;
    QWidget *sectionWidget(const QString &sectionId) const;

signals:
    // The role was saved; the page has closed itself.
    void saved();

private:
    struct SectionView {
        QString id;
        QStringList keys;
        bool general = false;
        QWidget *frame = nullptr;
        QPushButton *all = nullptr;
        QPushButton *none = nullptr;
        bool locked = false;
    };
    void buildSections();
    void addSection(const QString &id, const QString &title, const QString &icon, const QStringList &keys);
    QWidget *buildRow(const QString &key, const Permission &permission, bool last, SectionView &section);
    void refresh();
    void showNotice(RoleNoticeKind kind, const QString &text);

    RoleEditorState *_state;
    QPushButton *_save;
    QLineEdit *_name;
    QPlainTextEdit *_description;
    QFrame *_incomplete;
    QVBoxLayout *_sections;
    QWidget *_sectionHost;
    QWidget *_boundary = nullptr;
    QStringList _builtCatalogueKeys;
    std::vector<SectionView> _sectionViews;
    QHash<QString, QCheckBox *> _switches;
    QHash<QString, QLabel *> _rowIcons;
    bool _updating = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::roles
