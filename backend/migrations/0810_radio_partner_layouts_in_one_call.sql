-- The radio partner layouts: their writes and the replacement of a layout's units ask the
-- rulebook; the replacement is one call that takes only the caller's club's layout and units;
-- uploaded unit icons live under "units_icons/<club>/" in "images".

-- One layout of each type per club: marking a second one fails instead of leaving two.
CREATE UNIQUE INDEX radio_partner_layouts_one_per_type ON public.radio_partner_layouts (organization_id, layout_type)
  WHERE layout_type IS NOT NULL AND sync_deleted_at IS NULL;
