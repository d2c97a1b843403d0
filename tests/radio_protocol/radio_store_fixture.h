#pragma once

#include "services/radio_protocol/radio_protocol_local_store.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {

// The radio protocol's local store in a temporary folder, on a database worker of its own.
class RadioStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<SqliteWorker> worker = std::make_shared<SqliteWorker>();
    RadioProtocolLocalStore store{worker, dir.path(), clock};
};

} // namespace quorvel::test
