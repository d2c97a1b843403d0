#pragma once

#include "models/organization.h"
#include "screens/admin/admin_card_list.h"
#include "screens/admin/admin_console.h"
#include "screens/admin/admin_organizations_state.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/admin_screen_parts.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvel::admin {

class AdminFormScaffold;

// Whether an organisation passes the list's search: the text as typed, any case, in its name,
// its club id or its e-mail address.
bool adminOrganizationMatches(const Organization &organization, const QString &query);
// The organisations that pass, ordered by their lower-cased names.
std::vector<Organization> adminFilteredOrganizations(const std::vector<Organization> &all, const QString &query);
// A club's card in the list: its avatar (colours, initials, logo), name, club id and e-mail address.
AdminCardRow adminOrganizationCard(const Organization &organization);

// The console's "Organizations" tab: every club but the system rows, searchable, each opening its
// overview.
class AdminOrganizationsScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    explicit AdminOrganizationsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    AdminOrganizationsState &state() { return *_state; }
    const std::vector<Organization> &organizations() const { return _state->organizations(); }
    QLineEdit *searchField() const { return _search; }
    AdminCardList *list() const { return _list; }
    // Opens the overview of a club of the list.
    void open(const Organization &organization);

private:
    void render() override;
    std::optional<QImage> logo(const QString &key, const std::optional<QString> &reference);

    std::shared_ptr<AdminConsoleEnvironment> _env;
    // By name, with each club's card worked out once per read: a search keystroke only picks.
    AdminOrganizationsState *_state;
    std::vector<int> _shown;
    QSet<QString> _logosAsked;
    QLineEdit *_search;
    QLabel *_count;
    AdminCardList *_list;
    QWidget *_empty;
};

// One club: its data and colours, twelve usage figures, its storage by kind and, on the second
// tab, when it accepted the legal documents.
class AdminOrganizationOverviewScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    AdminOrganizationOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env, Organization organization,
                                    std::function<void()> onChanged, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    AdminOrganizationOverviewState &state() { return *_state; }
    const Organization &organization() const { return _state->organization(); }
    const OrganizationAdminStats &stats() const { return _state->stats(); }
    const OrganizationConsentInfo &consents() const { return _state->consents(); }
    void edit();

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminOrganizationOverviewState *_state;
    std::function<void()> _onChanged;
    AdminPage *_page = nullptr;
};

// The club's name, abbreviation, e-mail address and responsible person, saved through the outbox.
// onSaved gets the club as saved: with the changes once they reached the backend, as it was while
// they wait in the outbox.
class AdminOrganizationEditScreen : public QWidget {
    Q_OBJECT

public:
    using Saved = std::function<void(const Organization &)>;
    AdminOrganizationEditScreen(std::shared_ptr<AdminConsoleEnvironment> env, Organization organization, Saved onSaved,
                                QWidget *parent = nullptr);

    QLineEdit *nameField() const { return _name; }
    QLineEdit *abbreviationField() const { return _abbreviation; }
    QLineEdit *emailField() const { return _email; }
    QLineEdit *responsibleField() const { return _responsible; }
    AdminFormScaffold *form() const { return _form; }

private:
    void save();

    AdminOrganizationEditState *_state;
    Saved _onSaved;
    QLineEdit *_name;
    QLineEdit *_abbreviation;
    QLineEdit *_email;
    QLineEdit *_responsible;
    AdminFormScaffold *_form;
};

} // namespace quorvel::admin
