#pragma once

#include "screens/admin/admin_overview_state.h"
#include "screens/admin/admin_screen_parts.h"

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

    // Reads the counts again; the tab shows no message for a failed count.
    QCoro::Task<void> load();
    const AdminOverviewState &state() const { return *_state; }

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    Links _links;
    AdminOverviewState *_state;
};

// The figures of the whole service and, below them, of one club chosen from the list.
class AdminStatisticsScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    explicit AdminStatisticsScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // Choosing the club already shown loads nothing.
    QCoro::Task<void> choose(QString organizationId);
    const AdminStatisticsState &state() const { return *_state; }
    QComboBox *picker() const { return _picker; }

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminStatisticsState *_state;
    QComboBox *_picker = nullptr;
};

} // namespace quorvel::admin
