CREATE OR REPLACE FUNCTION quorvel.account_mask(p_target text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN position('@' IN p_target) > 1 THEN
      left(p_target, 1) || repeat('*', greatest(position('@' IN p_target) - 2, 1)) || substr(p_target, position('@' IN p_target))
    WHEN length(p_target) > 4 THEN repeat('*', length(p_target) - 3) || right(p_target, 3)
    ELSE '***'
  END
$$;

REVOKE ALL ON FUNCTION quorvel.account_mask(p_target text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
