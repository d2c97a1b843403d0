-- ---------------------------------------------------------------------------------------------
-- Numbers are never reused: the deleted versions count as well.
CREATE OR REPLACE FUNCTION quorvel.next_legal_document_version(p_document_key text, p_language text) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH given AS (SELECT language_code, version_number FROM legal_document_versions
                 WHERE document_key = p_document_key),
       top AS (SELECT max(version_number) AS highest FROM given)
  SELECT CASE WHEN top.highest IS NULL THEN 1
              WHEN EXISTS (SELECT 1 FROM given WHERE language_code = p_language AND version_number = top.highest)
                THEN top.highest + 1
              ELSE top.highest END
  FROM top
$$;

REVOKE ALL ON FUNCTION quorvel.next_legal_document_version(p_document_key text, p_language text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
