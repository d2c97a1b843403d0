#pragma once

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_screen_parts.h"
#include "services/admin/admin_rows.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;

namespace quorvel::admin {

// The console's first tab: the welcome banner, the four headline counts of the service and the
// quick links to the statistics, the push messages and the app versions.
class AdminOverviewTab : public AdminLoadingScreen {
    Q_OBJECT

public:
    struct Links {
        std::function<QWidget *()> push;
        std::function<QWidget *()> releases;
    };
    AdminOverviewTab(std::shared_ptr<AdminConsoleEnvironment> env, Links links, QWidget *parent = nullptr);

    // Clubs, members, games, units: each stored as it arrives; a failure keeps the rest as it was.
    QCoro::Task<void> load();
    int organizations() const { return _counts[0]; }
    int members() const { return _counts[1]; }
    int games() const { return _counts[2]; }
    int units() const { return _counts[3]; }

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    Links _links;
    int _counts[4] = {0, 0, 0, 0};
};

// The figures of the whole service and, below them, of one club chosen from the list.
class AdminStatisticsScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    explicit AdminStatisticsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // Choosing the club already shown loads nothing.
    QCoro::Task<void> choose(QString organizationId);
    const std::optional<QString> &selected() const { return _selected; }
    const nlohmann::ordered_json &global() const { return _global; }
    const nlohmann::ordered_json &club() const { return _club; }
    QComboBox *picker() const { return _picker; }
    // "-" without a selection or when the list has no name for it.
    QString selectedName() const;

private:
    QCoro::Task<nlohmann::ordered_json> clubFigures(std::optional<QString> organizationId);
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    QComboBox *_picker = nullptr;
    std::vector<AdminOrganizationChoice> _choices;
    std::optional<QString> _selected;
    nlohmann::ordered_json _global = nlohmann::ordered_json::object();
    nlohmann::ordered_json _club = nlohmann::ordered_json::object();
};

} // namespace quorvel::admin
