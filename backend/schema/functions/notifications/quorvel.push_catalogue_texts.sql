-- The catalogue's texts for a push, with its values filled in; NULL for an event it does not know.
CREATE OR REPLACE FUNCTION quorvel.push_catalogue_texts(p_kind text, p_event text, p_values jsonb) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  -- A template alternates text and value names: "{game}: {home}" splits into "", "game", ": ", "home", "".
  SELECT jsonb_object_agg(t.language, jsonb_build_object('title', t.title, 'body', (
           SELECT coalesce(string_agg(CASE WHEN x.n % 2 = 0 THEN coalesce(p_values ->> x.part, '') ELSE x.part END,
                                      '' ORDER BY x.n), '')
           FROM regexp_split_to_table(t.body, '[{}]') WITH ORDINALITY AS x(part, n))))
  FROM push_texts t
  WHERE t.kind = p_kind AND t.event = coalesce(p_event, '')
  HAVING count(*) > 0
$$;

REVOKE ALL ON FUNCTION quorvel.push_catalogue_texts(p_kind text, p_event text, p_values jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
