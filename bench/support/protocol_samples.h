#pragma once

// Sample contents of a match-day protocol for the export benchmarks: log texts of realistic
// lengths and the units the entries name.

#include "models/unit.h"

#include <QString>

#include <vector>

namespace quorvel::bench {

// The text of the i-th sample log entry, 60 to 480 characters of a steward's report.
inline QString sampleLogMessage(int i) {
    static const QString words = QStringLiteral(
        "Ordnungsdienst meldet Bewegung im Gästeblock, Polizei informiert, Tor 3 geschlossen, Lage ruhig, "
        "Sanitäter an Block C angefordert, Pyrotechnik gezündet, Durchsage erfolgt, Einlass wieder geöffnet. ");
    return QStringLiteral("Eintrag %1: ").arg(i) + words.repeated(1 + i % 3).left(60 + (i * 37) % 420);
}

// count units "u0", "u1", … named "Einheit <n>", each deployed with its unit read along.
inline std::vector<GameUnit> sampleGameUnits(int count) {
    std::vector<GameUnit> units;
    for (int u = 0; u < count; ++u) {
        GameUnit gameUnit;
        gameUnit.unitId = QStringLiteral("u%1").arg(u);
        Unit unit;
        unit.id = gameUnit.unitId;
        unit.name = QStringLiteral("Einheit %1").arg(u);
        gameUnit.unit = unit;
        units.push_back(gameUnit);
    }
    return units;
}

} // namespace quorvel::bench
