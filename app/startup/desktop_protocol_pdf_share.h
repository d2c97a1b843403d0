#pragma once

#include "platform/pdf_share.h"
#include "services/export/protocol_pdf_service.h"

namespace quorvel {

// The protocol service's share target: the desktop's PDF share dialog over the active window.
class DesktopProtocolPdfShare final : public ProtocolPdfShare {
public:
    explicit DesktopProtocolPdfShare(PdfDocumentShare &share) : _share(share) {}
    QCoro::Task<void> share(QByteArray bytes, QString fileName) override;

private:
    PdfDocumentShare &_share;
};

} // namespace quorvel
