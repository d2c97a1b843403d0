#pragma once

#include "screens/help/setup_tutorial_guide.h"
#include "screens/home/app_menu_drawer.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The three screens the club set-up tutorial passes through from the settings hub.
enum class SetupTutorialScreen { clubData, competitions, radioPartners };

// Opens which over from in its tutorial mode and completes with what it answered when it closed
// (none when it was closed any other way).
QCoro::Task<SetupTutorialResult> runSetupTutorialScreen(AppServices &services, BackendServices &backend,
                                                        std::optional<home::AppMenuDrawerContext> drawer, QWidget *from,
                                                        SetupTutorialScreen which, QString organizationId,
                                                        std::optional<QString> memberId);

// The tutorials list in place of every page: the way out of the set-up tutorial.
void leaveSetupTutorial(AppServices &services, BackendServices &backend,
                        std::optional<home::AppMenuDrawerContext> drawer, QWidget *from, QString organizationId,
                        std::optional<QString> memberId);

} // namespace quorvel
