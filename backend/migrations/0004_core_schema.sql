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

-- Tables whose changes the data refresh coordinator listens to.
ALTER PUBLICATION supabase_realtime ADD TABLE public.organizations, public.members, public.roles,
  public.game_seasons, public.games, public.units, public.stadium_locations, public.radio_partner_layouts;

ALTER TABLE public.games REPLICA IDENTITY FULL;

ALTER TABLE public.members REPLICA IDENTITY FULL;
