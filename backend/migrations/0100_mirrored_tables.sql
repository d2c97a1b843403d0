-- Every table the organisation mirror copies carries the sync columns kept by the server clock
-- (quorvel.attach_sync_columns), and a read rule that returns exactly the rows the signed-in user
-- may read. This migration adds the tables the mirror copies that no feature has created yet, and
-- the sync columns and row ids of the older tables that lacked them.

-- ---------------------------------------------------------------------------------------------
-- Older tables: join tables get a row id (the mirror keys cached rows by "id"), and every one
-- gets the sync columns.
ALTER TABLE public.member_roles ADD COLUMN IF NOT EXISTS id uuid NOT NULL DEFAULT gen_random_uuid();

ALTER TABLE public.member_roles ADD CONSTRAINT member_roles_id_key UNIQUE (id);

ALTER TABLE public.role_permissions ADD COLUMN IF NOT EXISTS id uuid NOT NULL DEFAULT gen_random_uuid();

ALTER TABLE public.role_permissions ADD CONSTRAINT role_permissions_id_key UNIQUE (id);

SELECT quorvel.attach_sync_columns(t::regclass) FROM (VALUES
  ('public.permissions'),
  ('public.member_roles'),
  ('public.role_permissions'),
  ('public.member_live_locations'),
  ('public.organization_legal_document_acceptances'),
  ('public.organization_legal_consent_log'),
  ('public.member_legal_document_acceptances'),
  ('public.member_legal_document_consent_log')
) AS tables (t);

-- The organisation column of the organisation tables, so organisation reads use an index.
CREATE INDEX IF NOT EXISTS member_live_locations_org_idx ON public.member_live_locations (organization_id);

-- ---------------------------------------------------------------------------------------------
-- Tables the mirror copies that had no feature yet. Writes go through later features'
-- procedures; until then only the service role writes them.

-- Published club brandings: readable by every signed-in user once published, and by the club's
-- own members before.
CREATE TABLE public.club_brand_publications (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  club_key text NOT NULL UNIQUE,
  organization_id uuid REFERENCES public.organizations (id) ON DELETE CASCADE,
  display_name text NOT NULL DEFAULT '',
  logo_path text,
  primary_color text,
  secondary_color text,
  is_published boolean NOT NULL DEFAULT false,
  published_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.club_brand_publications');

ALTER TABLE public.club_brand_publications ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.org_beta_features (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  feature_key text NOT NULL,
  enabled boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, feature_key)
);

CREATE TABLE public.game_invite_codes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  code text NOT NULL UNIQUE,
  created_by_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  expires_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX game_invite_codes_game_idx ON public.game_invite_codes (game_id);

CREATE TABLE public.game_guest_access (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  invite_code_id uuid REFERENCES public.game_invite_codes (id) ON DELETE SET NULL,
  guest_name text NOT NULL DEFAULT '',
  granted_at timestamptz NOT NULL DEFAULT now(),
  revoked_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX game_guest_access_game_idx ON public.game_guest_access (game_id);

CREATE TABLE public.game_member_invitations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  invited_by_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'declined')),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (game_id, member_id)
);

CREATE INDEX game_member_invitations_org_idx ON public.game_member_invitations (organization_id);

CREATE TABLE public.radio_roles (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL,
  call_sign text,
  sort_order integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX radio_roles_org_idx ON public.radio_roles (organization_id);

CREATE TABLE public.geo_stadium_maps (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  name text NOT NULL DEFAULT '',
  north double precision,
  south double precision,
  east double precision,
  west double precision,
  image_path text,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX geo_stadium_maps_org_idx ON public.geo_stadium_maps (organization_id);

-- Notifications are personal: a member reads only their own.
CREATE TABLE public.member_notifications (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  kind text NOT NULL DEFAULT 'info',
  title text NOT NULL DEFAULT '',
  body text NOT NULL DEFAULT '',
  data jsonb NOT NULL DEFAULT '{}'::jsonb,
  read_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX member_notifications_member_idx ON public.member_notifications (member_id);

CREATE INDEX member_notifications_org_idx ON public.member_notifications (organization_id);

CREATE TABLE public.game_files (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  file_name text NOT NULL DEFAULT '',
  file_path text NOT NULL,
  content_type text,
  file_size bigint,
  file_size_bytes bigint,
  content_hash text,
  etag text,
  uploaded_by_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX game_files_game_idx ON public.game_files (game_id);

SELECT quorvel.attach_sync_columns(t::regclass) FROM (VALUES
  ('public.org_beta_features'),
  ('public.game_invite_codes'),
  ('public.game_guest_access'),
  ('public.game_member_invitations'),
  ('public.radio_roles'),
  ('public.geo_stadium_maps'),
  ('public.member_notifications'),
  ('public.game_files')
) AS tables (t);

-- Row-level security on the mirrored tables (their read rules are in backend/schema/rules).
ALTER TABLE public.org_beta_features ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_member_invitations ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_roles ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.geo_stadium_maps ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_invite_codes ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_guest_access ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_files ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.member_notifications ENABLE ROW LEVEL SECURITY;
