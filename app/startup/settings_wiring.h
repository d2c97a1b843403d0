#pragma once

#include "screens/home/app_menu_drawer.h"
#include "screens/settings/legal_document_screen.h"
#include "screens/settings/settings_screen.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

class AppNavigator;
class AppServices;
class BackendServices;

// The legal documents' reads and consent calls over the composition root: the bundled PDFs, the
// published versions, the consent operations, the connectivity gate and the PDF share.
std::unique_ptr<LegalDocumentBackend> makeLegalDocumentBackend(AppServices &services, BackendServices &backend);

// The settings hub with its tiles' destinations; drawer (optional) is what its menu button and the
// screens it opens carry. The hub owns what it was given.
QWidget *makeSettingsScreen(AppServices &services, BackendServices &backend,
                            std::optional<home::AppMenuDrawerContext> drawer, SettingsScreenArguments arguments);

// The settings hub by name (SettingsRoute).
void registerSettingsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);

// Tells the dashboard in from's window, once page is gone, that its settings closed (the consent
// gate checks again).
void recheckHomeWhenClosed(QWidget *from, QWidget *page);

} // namespace quorvel
