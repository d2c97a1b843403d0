CREATE OR REPLACE FUNCTION quorvel.tie_result(p_tie_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object('tie', to_jsonb(t), 'first_leg', to_jsonb(f), 'second_leg', to_jsonb(s))
  FROM public.game_ties t
  JOIN public.games f ON f.id = t.first_leg_id
  JOIN public.games s ON s.id = t.second_leg_id
  WHERE t.id = p_tie_id
$$;

REVOKE ALL ON FUNCTION quorvel.tie_result(p_tie_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
