-- The kind of a push as its rows carry it: "type", "route" and "params". The route is written
-- only when every parameter it names has a value; a push without a kind keeps its own name and
-- leads nowhere.
CREATE OR REPLACE FUNCTION quorvel.notification_fields(p_kind text, p_event text, p_values jsonb) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT CASE WHEN k.push_kind IS NULL THEN jsonb_build_object('type', p_kind, 'route', NULL, 'params', '{}'::jsonb)
    ELSE jsonb_build_object(
      'type', k.notification_type,
      'route', CASE WHEN (SELECT bool_and(coalesce(p_values ->> n, '') <> '') FROM unnest(k.target_params) n)
                         IS NOT FALSE AND k.target_route <> '' THEN k.target_route END,
      'params', coalesce((SELECT jsonb_object_agg(n, p_values -> n) FROM unnest(k.target_params) n
                          WHERE coalesce(p_values ->> n, '') <> ''), '{}'::jsonb)) END
  FROM (SELECT 1) AS one
  LEFT JOIN notification_kinds k ON k.push_kind = p_kind AND k.event = coalesce(p_event, '')
$$;

REVOKE ALL ON FUNCTION quorvel.notification_fields(p_kind text, p_event text, p_values jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
