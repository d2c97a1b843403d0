#pragma once

// A game screen's state under test, the game day's or the workspace's, over the fake environment
// of Base: its losses of access, closes and notices counted from the moment it is built.

#include "support/coro_test.h"

#include <QSignalSpy>
#include <QStringList>

#include <chrono>
#include <memory>
#include <utility>

namespace quorvel::test {

template <typename Base, typename State> class GameStateFixture : public Base {
protected:
    void TearDown() override {
        state.reset();
        this->closeEnvironment();
    }

    // The state built from args over the environment, its signals counted; not started yet, so a
    // test can hand it its dialogs first.
    template <typename... Args> State &buildState(Args &&...args) {
        state = std::make_unique<State>(*this->env, std::forward<Args>(args)...);
        unauthorized = std::make_unique<QSignalSpy>(state.get(), &State::unauthorized);
        closes = std::make_unique<QSignalSpy>(state.get(), &State::closeScreen);
        snacks = std::make_unique<QSignalSpy>(state.get(), &State::snack);
        return *state;
    }
    template <typename... Args> State &startState(Args &&...args) {
        buildState(std::forward<Args>(args)...);
        state->start();
        settle();
        return *state;
    }
    void settle() { drainEvents(std::chrono::milliseconds(20)); }
    // A rights check now, as the periodic one would run it.
    void check() {
        runTask(state->checkPermissions());
        settle();
    }
    // The notices' texts in the order they were shown.
    QStringList snackTexts() const {
        QStringList texts;
        for (const QList<QVariant> &signal : *snacks) {
            texts << signal.at(1).toString();
        }
        return texts;
    }

    std::unique_ptr<State> state;
    std::unique_ptr<QSignalSpy> unauthorized, closes, snacks;
};

} // namespace quorvel::test
