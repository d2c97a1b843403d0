CREATE OR REPLACE FUNCTION quorvel_realtime.visible_to(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb)
RETURNS boolean[]
LANGUAGE sql SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(quorvel_realtime.readers_by_scope(p_table, p_type, p_row, p_subscribers),
                  quorvel_realtime.visible_to_each(p_table, p_type, p_row, p_subscribers))
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.visible_to(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.visible_to(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb) TO authenticator;
