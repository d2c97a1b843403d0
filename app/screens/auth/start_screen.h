#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/auth/start_state.h"

#include <QWidget>

class QStackedLayout;

namespace quorvel {

// The screen of a user who is not signed in: it resumes a sign-in the device still holds (the
// start decision), else offers the sign-in and the two registrations.
class StartScreen : public QWidget {
    Q_OBJECT

public:
    StartScreen(SignInContext ctx, bool skipLoginCheck, QWidget *parent = nullptr);

private:
    SignInContext _ctx;
    StartState *_state = nullptr;
    QStackedLayout *_stack = nullptr;
    QWidget *_entries = nullptr;
};

} // namespace quorvel
