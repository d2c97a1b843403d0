#pragma once

#include "screens/auth/sign_in_context.h"

#include <QWidget>

namespace quorvel {

class AppServices;
class BackendServices;

// The administration console over the composition root: its guard, its screens and the beta
// codes it holds.
// signIn: the sign-in screens and reads the console leaves to.
QWidget *makeAdminHome(AppServices &services, BackendServices &backend, SignInContext signIn);

} // namespace quorvel
