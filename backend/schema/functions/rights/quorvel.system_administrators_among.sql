-- Which of the accounts administer the system, for many at once: quorvel.is_system_administrator_of
-- asked once per subscriber ran a statement of its own for each.
CREATE OR REPLACE FUNCTION quorvel.system_administrators_among(p_uids uuid[]) RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT a.user_id FROM quorvel.system_administrators a WHERE a.user_id = ANY (p_uids)
$$;

REVOKE ALL ON FUNCTION quorvel.system_administrators_among(p_uids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
