#pragma once

#include "utils/json_utils.h"

#include <gtest/gtest.h>

#include <QFile>

namespace quorvel::test {

// One stored row of every operation type (stored_operations.json), as the outbox table holds them.
inline Json storedOperationRows() {
    QFile file(QStringLiteral(QUORVEL_STORED_OPERATIONS));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "fixture missing";
        return Json::array();
    }
    return Json::parse(file.readAll().toStdString());
}

} // namespace quorvel::test
