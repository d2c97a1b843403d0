-- The consent tables refer to the document versions they accept, now that both exist.
SELECT quorvel.link_consent_document_versions();
