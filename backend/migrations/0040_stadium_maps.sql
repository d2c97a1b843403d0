-- Stadium maps: the home map of an organisation, the coordinates of its positions on it, the own
-- maps of single (away) games, the queued check-in and coordinate procedures, and the storage
-- buckets of map images and instruction PDFs with their object rules.

-- The home map; its id is the organisation's id.
CREATE TABLE public.stadium_maps (
  id uuid PRIMARY KEY,
  organization_id uuid NOT NULL UNIQUE REFERENCES public.organizations (id) ON DELETE CASCADE,
  map_image_url text NOT NULL DEFAULT '',
  calibration jsonb NOT NULL DEFAULT '[]'::jsonb CHECK (jsonb_typeof(calibration) = 'array'),
  map_source text CHECK (map_source IN ('upload', 'satellite')),
  created_at timestamptz NOT NULL DEFAULT now(),
  CHECK (id = organization_id)
);

SELECT quorvel.attach_sync_columns('public.stadium_maps');

-- A position's place on the home map; map_id is the organisation's id.
CREATE TABLE public.position_coordinates (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  map_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  position_id uuid NOT NULL REFERENCES public.stadium_locations (id) ON DELETE CASCADE,
  x_coordinate double precision NOT NULL,
  y_coordinate double precision NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (map_id, position_id)
);

SELECT quorvel.attach_sync_columns('public.position_coordinates');

CREATE TABLE public.game_stadium_maps (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL UNIQUE REFERENCES public.games (id) ON DELETE CASCADE,
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  map_image_path text,
  calibration jsonb NOT NULL DEFAULT '[]'::jsonb CHECK (jsonb_typeof(calibration) = 'array'),
  calibration_image_path text,
  map_source text CHECK (map_source IN ('upload', 'satellite')),
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.game_stadium_maps');

-- Positions of a removed game map go with it.
CREATE TABLE public.game_stadium_map_positions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_stadium_map_id uuid NOT NULL REFERENCES public.game_stadium_maps (id) ON DELETE CASCADE,
  position_id uuid NOT NULL REFERENCES public.stadium_locations (id) ON DELETE CASCADE,
  x_coordinate double precision,
  y_coordinate double precision,
  instruction_pdf_path_override text,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (game_stadium_map_id, position_id)
);

SELECT quorvel.attach_sync_columns('public.game_stadium_map_positions');

ALTER TABLE public.stadium_maps ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.position_coordinates ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.game_stadium_maps ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.game_stadium_map_positions ENABLE ROW LEVEL SECURITY;

-- ---------------------------------------------------------------------------------------------
-- Buckets. "images" is shared with the organisation logos (another migration may create it).
INSERT INTO storage.buckets (id, name, public) VALUES ('images', 'images', false) ON CONFLICT DO NOTHING;

INSERT INTO storage.buckets (id, name, public, allowed_mime_types)
VALUES ('instructions_pdf', 'instructions_pdf', false, ARRAY['application/pdf']) ON CONFLICT DO NOTHING;

ALTER PUBLICATION supabase_realtime ADD TABLE public.stadium_maps, public.position_coordinates,
  public.game_stadium_maps, public.game_stadium_map_positions;
