#pragma once

#include "screens/home/app_menu_drawer.h"
#include "startup/drawer_opening.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The part every environment of a menu page has in common: the composition root it answers from
// and the drawer its menu button opens, with marked's entry marked. Environment is the page's
// interface, which asks offersDrawer() and openDrawer().
template <typename Environment, home::AppMenuDestination marked> class MenuPageEnvironment : public Environment {
public:
    MenuPageEnvironment(AppServices &services, BackendServices &backend,
                        std::optional<home::AppMenuDrawerContext> drawer)
        : _services(services), _backend(backend), _drawer(std::move(drawer)) {}

    bool offersDrawer() const override { return _drawer.has_value(); }
    void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) override {
        openDrawerOver(_drawer, host, std::move(organizationId), std::move(memberId), marked);
    }

protected:
    AppServices &_services;
    BackendServices &_backend;
    std::optional<home::AppMenuDrawerContext> _drawer;
};

} // namespace quorvel
