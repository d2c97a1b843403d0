#pragma once

#include <QWidget>

namespace quorvel {

class AppServices;
class BackendServices;
class SignInWiring;

// The administration console over the composition root: its guard, its screens and the beta
// codes it holds.
QWidget *makeAdminHome(AppServices &services, BackendServices &backend, SignInWiring &signIn);

} // namespace quorvel
