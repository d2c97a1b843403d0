-- Legal consents are given and withdrawn in one call each. The call takes the acting member, its
-- name and the time from the session and the server clock, whatever a client sends; an
-- organisation's consent needs "settings_legal_documents" in that organisation; a member's consent
-- is only ever the caller's own. A second acceptance of the same version changes nothing, and the
-- answer says whether anything was stored ("stored": false when it was not).
--
-- Withdrawn acceptances become tombstones (as a delete of the mirrored rows does).
--
-- The consent rows, the logs and the organisations' consent columns are written by these calls
-- alone: direct writes of clients are refused.

REVOKE INSERT, UPDATE, DELETE ON public.organization_legal_document_acceptances,
  public.member_legal_document_acceptances, public.organization_legal_consent_log,
  public.member_legal_document_consent_log FROM authenticated, anon;
