#pragma once

#include "gateway_fixture.h"
#include "support/recording_audit_log.h"

#include <QUrl>

#include <string>
#include <vector>

namespace quorvel::test {

// The gateway over the fake server with an audit log the test reads; the game-day operations
// record their actions there.
class AuditedGatewayFixture : public GatewayFixture {
protected:
    // A new gateway that writes audit, offline as connectivity says (none: always online).
    void rebuildAudited(ConnectivityService *connectivity = nullptr) { rebuildGateway(connectivity, &audit); }

    // "METHOD target" of each request sent since base, the target decoded.
    std::vector<std::string> sentLines() const {
        std::vector<std::string> lines;
        for (int i = base; i < server.requests().size(); ++i) {
            const auto &r = server.requests()[i];
            lines.push_back((QString::fromLatin1(r.method) + QStringLiteral(" ") + QUrl::fromPercentEncoding(r.target))
                                .toStdString());
        }
        return lines;
    }

    RecordingAuditLog audit;
    int base = 0;
};

} // namespace quorvel::test
