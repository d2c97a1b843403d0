-- Tables of the realtime conformance tests; applied to the test template only.
-- Owned rows behind row-level rules: a subscriber sees only its own.
CREATE TABLE public.rt_items (
  id bigserial PRIMARY KEY,
  owner_id uuid,
  grp text,
  n int,
  label text
);
ALTER TABLE public.rt_items ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.rt_items REPLICA IDENTITY FULL;
CREATE POLICY rt_items_select ON public.rt_items FOR SELECT TO authenticated USING (owner_id = auth.uid());

-- Open to every role, old rows complete.
CREATE TABLE public.rt_open (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  grp text,
  n int,
  label text,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
ALTER TABLE public.rt_open REPLICA IDENTITY FULL;

-- Default replica identity: old rows carry the key only.
CREATE TABLE public.rt_plain (
  id int PRIMARY KEY,
  label text
);

ALTER PUBLICATION supabase_realtime ADD TABLE public.rt_items, public.rt_open, public.rt_plain;
