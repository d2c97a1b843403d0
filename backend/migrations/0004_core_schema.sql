-- Core domain schema: clubs, their members and roles, the permission catalogue, the season plan
-- (seasons, competitions, games), units, stadium positions, radio layouts, and the storage
-- schema's base tables. Later migrations add the feature tables and procedures on top.
--
-- Who may do what is decided here, from the session: quorvel.current_member_id(org) finds the
-- caller's member row through auth.uid(), quorvel.has_permission(org, key) expands that member's
-- role permissions exactly as the client's permission policy does (older and newer keys grant
-- each other one level deep, "admin"/"org_admin" grant everything but the owner-only keys).

-- ---------------------------------------------------------------------------------------------
-- Storage base tables (the object API of the gateway works on these).
CREATE SCHEMA IF NOT EXISTS storage;
GRANT USAGE ON SCHEMA storage TO anon, authenticated, service_role;

CREATE TABLE storage.buckets (
  id text PRIMARY KEY,
  name text NOT NULL UNIQUE,
  owner uuid,
  public boolean NOT NULL DEFAULT false,
  file_size_limit bigint,
  allowed_mime_types text[],
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE storage.objects (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  bucket_id text NOT NULL REFERENCES storage.buckets (id),
  name text NOT NULL,
  owner uuid,
  metadata jsonb,
  path_tokens text[] GENERATED ALWAYS AS (string_to_array(name, '/')) STORED,
  version text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  last_accessed_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (bucket_id, name)
);
ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;
ALTER TABLE storage.buckets ENABLE ROW LEVEL SECURITY;
GRANT SELECT ON storage.buckets TO anon, authenticated;
GRANT ALL ON storage.buckets TO service_role;
GRANT SELECT, INSERT, UPDATE, DELETE ON storage.objects TO anon, authenticated, service_role;
-- Bucket rows carry no secrets; which objects a caller sees is decided on storage.objects.
CREATE POLICY buckets_readable ON storage.buckets FOR SELECT USING (true);

-- The folders of an object name ("a/b/c.png" -> {a,b}), as policies on storage.objects use them.
CREATE OR REPLACE FUNCTION storage.foldername(p_name text) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT (string_to_array(p_name, '/'))[1:greatest(array_length(string_to_array(p_name, '/'), 1) - 1, 0)]
$$;
CREATE OR REPLACE FUNCTION storage.filename(p_name text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT (string_to_array(p_name, '/'))[array_length(string_to_array(p_name, '/'), 1)]
$$;
CREATE OR REPLACE FUNCTION storage.extension(p_name text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN storage.filename(p_name) LIKE '%.%'
              THEN lower(regexp_replace(storage.filename(p_name), '^.*\.', '')) ELSE '' END
$$;
GRANT EXECUTE ON FUNCTION storage.foldername(text), storage.filename(text), storage.extension(text)
  TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Clubs and members.
CREATE TABLE public.organizations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id text NOT NULL UNIQUE,
  name text NOT NULL,
  abbreviation text NOT NULL DEFAULT '',
  responsible_person text NOT NULL DEFAULT '',
  email text,
  password_hash text,
  primary_color text DEFAULT '#001a4d',
  secondary_color text DEFAULT '#ffffff',
  logo_url text,
  stadium_name text,
  org_number integer,
  dashboard_code text,
  privacy_policy_accepted_at timestamptz,
  license_agreement_accepted_at timestamptz,
  dpa_accepted_at timestamptz,
  terms_accepted_at timestamptz,
  tom_accepted_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.organizations');

CREATE TABLE public.members (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  member_number text NOT NULL,
  first_name text NOT NULL,
  last_name text NOT NULL,
  email text,
  phone_e164 text,
  phone_verified_at timestamptz,
  avatar_path text,
  description text,
  account_type text NOT NULL DEFAULT 'club' CHECK (account_type IN ('club', 'private')),
  auth_user_id uuid REFERENCES auth.users (id) ON DELETE SET NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, member_number)
);
SELECT quorvel.attach_sync_columns('public.members');
CREATE INDEX members_auth_user_idx ON public.members (auth_user_id);

-- ---------------------------------------------------------------------------------------------
-- Permission catalogue and roles.
CREATE TABLE public.permissions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  key text NOT NULL UNIQUE,
  name text NOT NULL,
  description text,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE public.roles (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL,
  description text,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.roles');

CREATE TABLE public.role_permissions (
  role_id uuid NOT NULL REFERENCES public.roles (id) ON DELETE CASCADE,
  permission_id uuid NOT NULL REFERENCES public.permissions (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (role_id, permission_id)
);

CREATE TABLE public.member_roles (
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  role_id uuid NOT NULL REFERENCES public.roles (id) ON DELETE CASCADE,
  assigned_by uuid REFERENCES public.members (id) ON DELETE SET NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (member_id, role_id)
);

-- For which games a member's role applies; no row means all games.
CREATE TABLE public.member_role_game_scopes (
  member_id uuid PRIMARY KEY REFERENCES public.members (id) ON DELETE CASCADE,
  role_id uuid REFERENCES public.roles (id) ON DELETE SET NULL,
  scope_mode text NOT NULL DEFAULT 'all' CHECK (scope_mode IN ('all', 'selected')),
  game_ids uuid[] NOT NULL DEFAULT '{}',
  updated_at timestamptz NOT NULL DEFAULT now()
);

INSERT INTO public.permissions (key, name) VALUES
  ('admin', 'Administrator'), ('org_admin', 'Organisationsadministrator'),
  ('default', 'Standard'), ('standard_access', 'Standardzugriff'),
  ('settings_manage_organization_data', 'Vereinsdaten verwalten'),
  ('settings_manage_members', 'Mitglieder verwalten'), ('settings_manage_roles', 'Rollen verwalten'),
  ('settings_manage_competitions', 'Wettbewerbe verwalten'), ('settings_data_transfer', 'Datenübertragung'),
  ('settings_manage_radio', 'Funk und Einheiten verwalten'), ('settings_manage_beta', 'Beta-Funktionen verwalten'),
  ('settings_delete_club', 'Verein löschen'), ('settings_legal_documents', 'Rechtliche Dokumente'),
  ('stadium_manage', 'Stadion verwalten'),
  ('game_manage_data', 'Spieldaten verwalten'), ('game_manage_protocol', 'Protokoll verwalten'),
  ('game_audit_view', 'Spielverlauf einsehen'), ('game_manage_todos', 'Aufgaben verwalten'),
  ('game_assign_todos', 'Aufgaben zuweisen'), ('game_assign_members', 'Mitglieder zuweisen'),
  ('game_manage_radio', 'Funk am Spieltag verwalten'), ('game_manage_settings', 'Spieleinstellungen verwalten'),
  ('gameday_stadium_view', 'Stadion ansehen'), ('gameday_stadium_editor', 'Stadion bearbeiten'),
  ('gameday_location_view', 'Standorte ansehen'), ('gameday_location_share', 'Standort teilen'),
  ('gameday_chat', 'Spieltags-Chat'), ('gameday_protocol_view', 'Protokoll ansehen'),
  ('gameday_protocol_edit', 'Protokoll bearbeiten'), ('gameday_settings', 'Spieltagseinstellungen'),
  ('gameday_todos', 'Spieltagsaufgaben'),
  ('can_access_gameday', 'Spieltag öffnen'), ('can_start_gameday', 'Spieltag starten'),
  ('can_delete_gameday', 'Spieltag löschen'), ('can_configure_gametime', 'Spielzeit einstellen'),
  ('can_log_events', 'Ereignisse erfassen'), ('can_read_protocol', 'Protokoll lesen'),
  ('can_edit_protocol', 'Protokoll bearbeiten (alt)'), ('can_read_todo', 'Aufgaben lesen'),
  ('can_make_todo', 'Aufgaben anlegen'), ('can_edit_todo', 'Aufgaben bearbeiten'),
  ('can_see_games_in_menu', 'Spiele im Menü'), ('can_see_game_data', 'Spieldaten sehen'),
  ('can_edit_game_data', 'Spieldaten bearbeiten'), ('can_add_game', 'Spiele anlegen'),
  ('can_export_protocol_pdf', 'Protokoll exportieren'), ('can_edit_team_settings', 'Vereinseinstellungen'),
  ('can_edit_units', 'Einheiten bearbeiten'), ('can_edit_competition', 'Wettbewerbe bearbeiten'),
  ('can_edit_members_roles', 'Mitglieder und Rollen'), ('can_delete_team', 'Verein löschen (alt)'),
  ('manage_organization', 'Organisation verwalten');

-- One-level translation between older and newer keys; both directions as the client has them.
CREATE TABLE quorvel.permission_translations (
  from_key text NOT NULL,
  to_key text NOT NULL,
  PRIMARY KEY (from_key, to_key)
);
INSERT INTO quorvel.permission_translations (from_key, to_key) VALUES
  ('default', 'standard_access'), ('can_edit_team_settings', 'settings_manage_organization_data'),
  ('can_edit_members_roles', 'settings_manage_members'), ('can_edit_units', 'settings_manage_radio'),
  ('can_edit_competition', 'settings_manage_competitions'), ('can_delete_team', 'settings_delete_club'),
  ('manage_organization', 'stadium_manage'), ('can_see_games_in_menu', 'game_manage_data'),
  ('can_see_game_data', 'game_manage_data'), ('can_edit_game_data', 'game_manage_data'),
  ('can_add_game', 'game_manage_data'), ('can_read_protocol', 'game_manage_protocol'),
  ('can_edit_protocol', 'game_manage_protocol'), ('can_export_protocol_pdf', 'game_manage_protocol'),
  ('can_read_todo', 'game_manage_todos'), ('can_make_todo', 'game_manage_todos'),
  ('can_edit_todo', 'game_manage_todos'), ('can_access_gameday', 'gameday_protocol_view'),
  ('can_configure_gametime', 'gameday_settings'), ('can_log_events', 'gameday_protocol_edit'),
  ('standard_access', 'default'), ('settings_manage_organization_data', 'can_edit_team_settings'),
  ('settings_manage_members', 'can_edit_members_roles'), ('settings_manage_roles', 'can_edit_members_roles'),
  ('settings_manage_competitions', 'can_edit_competition'), ('settings_manage_radio', 'can_edit_units'),
  ('settings_delete_club', 'can_delete_team'), ('stadium_manage', 'manage_organization'),
  ('game_manage_data', 'can_see_games_in_menu'), ('game_manage_data', 'can_see_game_data'),
  ('game_manage_data', 'can_edit_game_data'), ('game_manage_data', 'can_add_game'),
  ('game_manage_protocol', 'can_read_protocol'), ('game_manage_protocol', 'can_edit_protocol'),
  ('game_manage_protocol', 'can_export_protocol_pdf'), ('game_manage_todos', 'can_read_todo'),
  ('game_manage_todos', 'can_make_todo'), ('game_manage_todos', 'can_edit_todo'),
  ('game_manage_settings', 'can_edit_competition'), ('gameday_stadium_view', 'can_access_gameday'),
  ('gameday_stadium_editor', 'can_access_gameday'), ('gameday_protocol_view', 'can_access_gameday'),
  ('gameday_protocol_view', 'can_read_protocol'), ('gameday_protocol_edit', 'can_log_events'),
  ('gameday_protocol_edit', 'can_edit_protocol'), ('gameday_settings', 'can_configure_gametime'),
  ('gameday_todos', 'can_read_todo'), ('gameday_todos', 'can_make_todo'), ('gameday_todos', 'can_edit_todo');
REVOKE ALL ON quorvel.permission_translations FROM PUBLIC;

-- The caller's member row in an organisation (null when the caller has none there).
CREATE OR REPLACE FUNCTION quorvel.current_member_id(p_organization_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT m.id FROM public.members m
  WHERE m.organization_id = p_organization_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
    AND m.sync_deleted_at IS NULL
  ORDER BY m.created_at
  LIMIT 1
$$;

CREATE OR REPLACE FUNCTION quorvel.is_org_member(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR quorvel.current_member_id(p_organization_id) IS NOT NULL
$$;

-- Club number, hyphen, "1": the owner of the club.
CREATE OR REPLACE FUNCTION quorvel.is_owner_member_number(p_number text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(btrim(p_number) ~ '^[^-]+-1$', false)
$$;

-- The effective permission set of a member: the role keys, each with its one-level translations,
-- "default"/"standard_access" as a pair, and the full catalogue for administrators.
CREATE OR REPLACE FUNCTION quorvel.effective_permission_keys(p_member_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH raw AS (
    SELECT btrim(p.key) AS key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id
    JOIN public.permissions p ON p.id = rp.permission_id
    WHERE mr.member_id = p_member_id AND btrim(p.key) <> ''
  ), expanded AS (
    SELECT key FROM raw
    UNION SELECT t.to_key FROM raw JOIN quorvel.permission_translations t ON t.from_key = raw.key
  ), paired AS (
    SELECT key FROM expanded
    UNION SELECT 'standard_access' WHERE EXISTS (SELECT 1 FROM expanded WHERE key = 'default')
    UNION SELECT 'default' WHERE EXISTS (SELECT 1 FROM expanded WHERE key IN ('default', 'standard_access'))
  ), admins AS (
    SELECT key FROM paired
    UNION SELECT p.key FROM public.permissions p
      WHERE p.key <> 'org_admin' AND EXISTS (SELECT 1 FROM paired WHERE key IN ('admin', 'org_admin'))
  )
  SELECT coalesce(array_agg(key ORDER BY key), '{}') FROM admins
$$;

CREATE OR REPLACE FUNCTION quorvel.member_has_permission(p_member_id uuid, p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_keys text[];
  v_owner boolean;
BEGIN
  IF p_member_id IS NULL THEN
    RETURN false;
  END IF;
  v_keys := quorvel.effective_permission_keys(p_member_id);
  IF cardinality(v_keys) = 0 THEN
    RETURN false;
  END IF;
  IF p_key IN ('settings_data_transfer', 'settings_delete_club', 'settings_legal_documents', 'can_delete_team') THEN
    SELECT quorvel.is_owner_member_number(member_number) INTO v_owner FROM public.members WHERE id = p_member_id;
    IF NOT coalesce(v_owner, false) THEN
      RETURN false;
    END IF;
  END IF;
  RETURN 'admin' = ANY (v_keys) OR 'org_admin' = ANY (v_keys) OR p_key = ANY (v_keys);
END
$$;

-- Whether the caller holds key in the organisation. The service role may do everything.
CREATE OR REPLACE FUNCTION quorvel.has_permission(p_organization_id uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR quorvel.member_has_permission(quorvel.current_member_id(p_organization_id), p_key)
$$;

CREATE OR REPLACE FUNCTION quorvel.has_any_permission(p_organization_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE quorvel.has_permission(p_organization_id, k))
$$;

-- Whether the caller holds key for one game: the permission in the game's organisation, and the
-- member's game scope (no scope row, or mode "all", means every game).
CREATE OR REPLACE FUNCTION quorvel.has_game_permission(p_game_id uuid, p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_member uuid;
  v_scope public.member_role_game_scopes;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id;
  IF v_org IS NULL THEN
    RETURN false;
  END IF;
  v_member := quorvel.current_member_id(v_org);
  IF NOT quorvel.member_has_permission(v_member, p_key) THEN
    RETURN false;
  END IF;
  SELECT * INTO v_scope FROM public.member_role_game_scopes WHERE member_id = v_member;
  RETURN NOT FOUND OR v_scope.scope_mode = 'all' OR p_game_id = ANY (v_scope.game_ids);
END
$$;


-- ---------------------------------------------------------------------------------------------
-- Season plan.
CREATE TABLE public.game_seasons (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  season text NOT NULL,
  is_current_override boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.game_seasons');

CREATE TABLE public.competitions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL,
  competition_type text NOT NULL DEFAULT 'league',
  tie_break_mode text,
  away_goals_rule boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.competitions');

CREATE TABLE public.units (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL,
  icon text,
  icon_url text,
  description text,
  abbreviation text,
  default_responsible text,
  phone_number text,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.units');

CREATE TABLE public.radio_partner_layouts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL,
  layout_type text CHECK (layout_type IN ('home', 'away', 'default')),
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.radio_partner_layouts');

CREATE TABLE public.radio_partner_layout_units (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  layout_id uuid NOT NULL REFERENCES public.radio_partner_layouts (id) ON DELETE CASCADE,
  unit_id uuid NOT NULL REFERENCES public.units (id) ON DELETE CASCADE,
  position integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.radio_partner_layout_units');

CREATE TABLE public.games (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  season_id uuid REFERENCES public.game_seasons (id) ON DELETE SET NULL,
  competition_id uuid REFERENCES public.competitions (id) ON DELETE SET NULL,
  game_date date,
  game_time text,
  location text,
  total_spectators integer,
  guest_spectators integer,
  home_team text NOT NULL DEFAULT '',
  home_abbreviation text,
  guest_team text NOT NULL DEFAULT '',
  guest_abbreviation text,
  referee text,
  assistant1 text,
  assistant2 text,
  fourth_official text,
  created_at timestamptz NOT NULL DEFAULT now(),
  kickoff_at timestamptz,
  first_half_end_at timestamptz,
  second_half_start_at timestamptz,
  full_time_at timestamptz,
  regular_time_end_at timestamptz,
  extra_time_first_half_start_at timestamptz,
  extra_time_first_half_end_at timestamptz,
  extra_time_second_half_start_at timestamptz,
  extra_time_end_at timestamptz,
  penalty_shootout_start_at timestamptz,
  penalty_shootout_end_at timestamptz,
  status text NOT NULL DEFAULT 'scheduled',
  home_score integer NOT NULL DEFAULT 0,
  guest_score integer NOT NULL DEFAULT 0,
  home_goals integer,
  guest_goals integer,
  home_penalty_score integer DEFAULT 0,
  guest_penalty_score integer DEFAULT 0,
  checkin_code text,
  own_team_side text,
  security_category integer CHECK (security_category BETWEEN 1 AND 3),
  radio_partner_layout_id uuid REFERENCES public.radio_partner_layouts (id) ON DELETE SET NULL,
  game_tie_id uuid,
  leg_number integer,
  tie_break_mode text,
  away_goals_rule boolean NOT NULL DEFAULT false,
  notes text,
  gameday_comment text
);
SELECT quorvel.attach_sync_columns('public.games');
CREATE INDEX games_organization_idx ON public.games (organization_id, game_date);

CREATE TABLE public.stadium_locations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL,
  description text,
  short_name text,
  color text,
  position_tag text NOT NULL DEFAULT 'both' CHECK (position_tag IN ('home', 'away', 'both')),
  latitude double precision,
  longitude double precision,
  instruction_pdf_path text,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.stadium_locations');

CREATE TABLE public.position_checkins (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  position_id uuid NOT NULL REFERENCES public.stadium_locations (id) ON DELETE CASCADE,
  checked_in boolean NOT NULL DEFAULT false,
  checked_in_at timestamptz,
  checked_out_at timestamptz,
  position_number integer,
  revision integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.position_checkins');
CREATE INDEX position_checkins_game_idx ON public.position_checkins (game_id, position_id);

CREATE TABLE public.position_checkin_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  position_id uuid REFERENCES public.stadium_locations (id) ON DELETE SET NULL,
  checked_in boolean NOT NULL,
  event_type text,
  occurred_at timestamptz NOT NULL DEFAULT now(),
  source text,
  actor_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  position_number integer,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.position_checkin_logs');
CREATE INDEX position_checkin_logs_game_idx ON public.position_checkin_logs (game_id, occurred_at);

CREATE OR REPLACE FUNCTION quorvel.can_read_game(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND quorvel.is_org_member(g.organization_id))
$$;

-- ---------------------------------------------------------------------------------------------
-- Row-level rules. Reads: members of the organisation. Writes: the permission that the settings
-- or game screens ask for. A forbidden write changes no row and raises no error.
ALTER TABLE public.organizations ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.members ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.permissions ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.roles ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.role_permissions ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.member_roles ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.member_role_game_scopes ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_seasons ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.competitions ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.units ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_partner_layouts ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_partner_layout_units ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.games ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.stadium_locations ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.position_checkins ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.position_checkin_logs ENABLE ROW LEVEL SECURITY;

CREATE POLICY organizations_read ON public.organizations FOR SELECT USING (quorvel.is_org_member(id));
CREATE POLICY organizations_update ON public.organizations FOR UPDATE
  USING (quorvel.has_permission(id, 'settings_manage_organization_data'))
  WITH CHECK (quorvel.has_permission(id, 'settings_manage_organization_data'));

CREATE POLICY members_read ON public.members FOR SELECT
  USING (auth_user_id = auth.uid() OR quorvel.is_org_member(organization_id));
CREATE POLICY members_insert ON public.members FOR INSERT
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_members'));
CREATE POLICY members_update ON public.members FOR UPDATE
  USING (quorvel.has_permission(organization_id, 'settings_manage_members'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_members'));

CREATE POLICY permissions_read ON public.permissions FOR SELECT TO authenticated USING (true);

CREATE POLICY roles_read ON public.roles FOR SELECT USING (quorvel.is_org_member(organization_id));
CREATE POLICY roles_write ON public.roles FOR ALL
  USING (quorvel.has_permission(organization_id, 'settings_manage_roles'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_roles'));

CREATE POLICY role_permissions_read ON public.role_permissions FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.roles r WHERE r.id = role_id AND quorvel.is_org_member(r.organization_id)));
CREATE POLICY role_permissions_write ON public.role_permissions FOR ALL
  USING (EXISTS (SELECT 1 FROM public.roles r
                 WHERE r.id = role_id AND quorvel.has_permission(r.organization_id, 'settings_manage_roles')))
  WITH CHECK (EXISTS (SELECT 1 FROM public.roles r
                      WHERE r.id = role_id AND quorvel.has_permission(r.organization_id, 'settings_manage_roles')));

CREATE POLICY member_roles_read ON public.member_roles FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id AND quorvel.is_org_member(m.organization_id)));
CREATE POLICY member_roles_write ON public.member_roles FOR ALL
  USING (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id
                 AND quorvel.has_any_permission(m.organization_id, '{settings_manage_roles,settings_manage_members}')))
  WITH CHECK (EXISTS (SELECT 1 FROM public.members m JOIN public.roles r ON r.id = role_id
                      WHERE m.id = member_id AND r.organization_id = m.organization_id
                        AND quorvel.has_any_permission(m.organization_id,
                                                       '{settings_manage_roles,settings_manage_members}')));

CREATE POLICY member_role_game_scopes_read ON public.member_role_game_scopes FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id AND quorvel.is_org_member(m.organization_id)));
CREATE POLICY member_role_game_scopes_write ON public.member_role_game_scopes FOR ALL
  USING (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id
                 AND quorvel.has_any_permission(m.organization_id, '{settings_manage_roles,settings_manage_members}')))
  WITH CHECK (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id
                      AND quorvel.has_any_permission(m.organization_id,
                                                     '{settings_manage_roles,settings_manage_members}')));

CREATE POLICY game_seasons_read ON public.game_seasons FOR SELECT USING (quorvel.is_org_member(organization_id));
CREATE POLICY game_seasons_write ON public.game_seasons FOR ALL
  USING (quorvel.has_permission(organization_id, 'settings_manage_competitions'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_competitions'));

CREATE POLICY competitions_read ON public.competitions FOR SELECT USING (quorvel.is_org_member(organization_id));
CREATE POLICY competitions_write ON public.competitions FOR ALL
  USING (quorvel.has_permission(organization_id, 'settings_manage_competitions'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_competitions'));

CREATE POLICY units_read ON public.units FOR SELECT USING (quorvel.is_org_member(organization_id));
CREATE POLICY units_write ON public.units FOR ALL
  USING (quorvel.has_permission(organization_id, 'settings_manage_radio'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_radio'));

CREATE POLICY radio_partner_layouts_read ON public.radio_partner_layouts FOR SELECT
  USING (quorvel.is_org_member(organization_id));
CREATE POLICY radio_partner_layouts_write ON public.radio_partner_layouts FOR ALL
  USING (quorvel.has_permission(organization_id, 'settings_manage_radio'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_radio'));

CREATE POLICY radio_partner_layout_units_read ON public.radio_partner_layout_units FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.radio_partner_layouts l
                 WHERE l.id = layout_id AND quorvel.is_org_member(l.organization_id)));
CREATE POLICY radio_partner_layout_units_write ON public.radio_partner_layout_units FOR ALL
  USING (EXISTS (SELECT 1 FROM public.radio_partner_layouts l
                 WHERE l.id = layout_id AND quorvel.has_permission(l.organization_id, 'settings_manage_radio')))
  WITH CHECK (EXISTS (SELECT 1 FROM public.radio_partner_layouts l
                      WHERE l.id = layout_id AND quorvel.has_permission(l.organization_id, 'settings_manage_radio')));

-- Games are never deleted by the client; the archive is a soft delete through a procedure.
CREATE POLICY games_read ON public.games FOR SELECT USING (quorvel.is_org_member(organization_id));
CREATE POLICY games_insert ON public.games FOR INSERT
  WITH CHECK (quorvel.has_permission(organization_id, 'game_manage_data'));
CREATE POLICY games_update ON public.games FOR UPDATE
  USING (quorvel.has_game_permission(id, 'game_manage_data'))
  WITH CHECK (quorvel.has_permission(organization_id, 'game_manage_data'));

CREATE POLICY stadium_locations_read ON public.stadium_locations FOR SELECT
  USING (quorvel.is_org_member(organization_id));
CREATE POLICY stadium_locations_write ON public.stadium_locations FOR ALL
  USING (quorvel.has_permission(organization_id, 'stadium_manage'))
  WITH CHECK (quorvel.has_permission(organization_id, 'stadium_manage'));

CREATE POLICY position_checkins_read ON public.position_checkins FOR SELECT USING (quorvel.can_read_game(game_id));
CREATE POLICY position_checkins_write ON public.position_checkins FOR ALL
  USING (quorvel.has_game_permission(game_id, 'gameday_stadium_editor'))
  WITH CHECK (quorvel.has_game_permission(game_id, 'gameday_stadium_editor'));

CREATE POLICY position_checkin_logs_read ON public.position_checkin_logs FOR SELECT
  USING (quorvel.can_read_game(game_id));
CREATE POLICY position_checkin_logs_write ON public.position_checkin_logs FOR ALL
  USING (quorvel.has_game_permission(game_id, 'gameday_stadium_editor'))
  WITH CHECK (quorvel.has_game_permission(game_id, 'gameday_stadium_editor'));

REVOKE EXECUTE ON FUNCTION quorvel.current_member_id(uuid), quorvel.is_org_member(uuid),
  quorvel.is_owner_member_number(text), quorvel.effective_permission_keys(uuid),
  quorvel.member_has_permission(uuid, text), quorvel.has_permission(uuid, text),
  quorvel.has_any_permission(uuid, text[]), quorvel.has_game_permission(uuid, text),
  quorvel.can_read_game(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.current_member_id(uuid), quorvel.is_org_member(uuid),
  quorvel.is_owner_member_number(text), quorvel.effective_permission_keys(uuid),
  quorvel.member_has_permission(uuid, text), quorvel.has_permission(uuid, text),
  quorvel.has_any_permission(uuid, text[]), quorvel.has_game_permission(uuid, text),
  quorvel.can_read_game(uuid) TO anon, authenticated, service_role;

-- Tables whose changes the data refresh coordinator listens to.
ALTER PUBLICATION supabase_realtime ADD TABLE public.organizations, public.members, public.roles,
  public.game_seasons, public.games, public.units, public.stadium_locations, public.radio_partner_layouts;
ALTER TABLE public.games REPLICA IDENTITY FULL;
ALTER TABLE public.members REPLICA IDENTITY FULL;
