-- Match-day side tables of a game: tasks, deployed units and the game's unit layout, with the
-- procedures that write them (each applied at most once per mutation id) and the helpers the
-- game-day procedures share.

-- ---------------------------------------------------------------------------------------------
-- Tasks.
CREATE TABLE public.game_todos (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  text text NOT NULL,
  done boolean NOT NULL DEFAULT false,
  assigned_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  created_by_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  is_private boolean NOT NULL DEFAULT false,
  assignment_revision integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.game_todos');

CREATE INDEX game_todos_game_idx ON public.game_todos (game_id);

ALTER TABLE public.game_todos ENABLE ROW LEVEL SECURITY;

-- ---------------------------------------------------------------------------------------------
-- Units deployed in a game and the game's layout of them.
CREATE TABLE public.game_units (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  unit_id uuid NOT NULL REFERENCES public.units (id) ON DELETE CASCADE,
  responsible text,
  phone_number text,
  position integer,
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.game_units');

CREATE UNIQUE INDEX game_units_live_unit_idx ON public.game_units (game_id, unit_id) WHERE sync_deleted_at IS NULL;

CREATE TABLE public.game_unit_layouts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  unit_id uuid NOT NULL REFERENCES public.units (id) ON DELETE CASCADE,
  position integer NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.game_unit_layouts');

CREATE UNIQUE INDEX game_unit_layouts_live_unit_idx ON public.game_unit_layouts (game_id, unit_id)
  WHERE sync_deleted_at IS NULL;

ALTER TABLE public.game_units ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.game_unit_layouts ENABLE ROW LEVEL SECURITY;

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_todos, public.game_units, public.game_unit_layouts;
