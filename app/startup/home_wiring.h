#pragma once

#include "screens/auth/sign_in_context.h"

#include <QWidget>

#include <functional>

namespace quorvel {

class AppServices;

// The home screen over the composition root: its reads and writes, and the screens its entries
// open. openOwnAccount opens the signed-in member's own account over the given page.
QWidget *makeHomeScreen(AppServices &services, SignInScreens &screens,
                        std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target);

} // namespace quorvel
