-- Schema of the backend conformance tests; applied to the test template only.
CREATE TABLE public.teams (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  name text NOT NULL UNIQUE,
  city text,
  founded int,
  rank int,
  tags text[] NOT NULL DEFAULT '{}',
  info jsonb,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE public.players (
  id serial PRIMARY KEY,
  team_id uuid REFERENCES public.teams (id) ON DELETE CASCADE,
  name text NOT NULL,
  number int,
  rating numeric,
  UNIQUE (team_id, number)
);

-- One-to-one: the key of the child is the parent's id.
CREATE TABLE public.team_profiles (
  team_id uuid PRIMARY KEY REFERENCES public.teams (id) ON DELETE CASCADE,
  motto text
);

-- Two keys to the same table: embedding "teams" from here is ambiguous.
CREATE TABLE public.fixtures (
  id serial PRIMARY KEY,
  home_team_id uuid NOT NULL REFERENCES public.teams (id),
  away_team_id uuid NOT NULL REFERENCES public.teams (id),
  kickoff timestamptz
);

-- Rows owned by the signed-in user; the usual row-level rules.
CREATE TABLE public.notes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  owner_id uuid NOT NULL DEFAULT auth.uid(),
  body text NOT NULL
);
SELECT quorvel.attach_sync_columns('public.notes');
ALTER TABLE public.notes ENABLE ROW LEVEL SECURITY;
CREATE POLICY notes_select ON public.notes FOR SELECT TO authenticated USING (owner_id = auth.uid());
CREATE POLICY notes_insert ON public.notes FOR INSERT TO authenticated WITH CHECK (owner_id = auth.uid());
CREATE POLICY notes_update ON public.notes FOR UPDATE TO authenticated USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());
CREATE POLICY notes_delete ON public.notes FOR DELETE TO authenticated USING (owner_id = auth.uid());

-- A table the API roles may not read at all.
CREATE TABLE public.vault (id serial PRIMARY KEY, secret text);
REVOKE ALL ON public.vault FROM anon, authenticated;

CREATE FUNCTION public.add_numbers(a int, b int) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT a + b $$;
CREATE FUNCTION public.greet(name text, greeting text DEFAULT 'Hello') RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT greeting || ', ' || name $$;
CREATE FUNCTION public.team_names() RETURNS SETOF text LANGUAGE sql STABLE AS $$ SELECT name FROM public.teams ORDER BY name $$;
CREATE FUNCTION public.teams_in(p_city text) RETURNS SETOF public.teams LANGUAGE sql STABLE AS $$ SELECT * FROM public.teams WHERE city = p_city ORDER BY name $$;
CREATE FUNCTION public.team_by_name(p_name text) RETURNS public.teams LANGUAGE sql STABLE AS $$ SELECT * FROM public.teams WHERE name = p_name $$;
CREATE FUNCTION public.do_nothing(p int) RETURNS void LANGUAGE sql AS $$ SELECT $$;
CREATE FUNCTION public.fail_with(p_message text) RETURNS void LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%', p_message; END $$;
CREATE FUNCTION public.conflict_now() RETURNS void LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'simulated conflict' USING ERRCODE = '40001'; END $$;
CREATE FUNCTION public.whoami() RETURNS json LANGUAGE sql STABLE AS $$
  SELECT json_build_object('uid', auth.uid(), 'role', auth.role(), 'claims_role', auth.jwt() ->> 'role', 'db_role', current_user)
$$;
CREATE FUNCTION public.add_team(p_name text) RETURNS uuid LANGUAGE sql VOLATILE AS $$
  INSERT INTO public.teams (name) VALUES (p_name) RETURNING id
$$;
-- At-most-once: a resent call with the same mutation id inserts nothing.
CREATE FUNCTION public.add_note_once(p_mutation_id text, p_body text) RETURNS boolean LANGUAGE plpgsql AS $$
BEGIN
  IF NOT quorvel.claim_mutation(p_mutation_id, 'add_note_once') THEN
    RETURN false;
  END IF;
  INSERT INTO public.notes (body) VALUES (p_body);
  RETURN true;
END
$$;
