-- Published club brands carry what the badges, the protocol PDF and the brand notices show: the
-- abbreviation, other names of the club, the logo's revision, the official website and the
-- attribution. A logo lies in the public bucket "club-brand-assets" below the club's key; only
-- the service role writes brands and their logos.
ALTER TABLE public.club_brand_publications
  ADD COLUMN abbreviation text NOT NULL DEFAULT '',
  ADD COLUMN aliases text[] NOT NULL DEFAULT '{}',
  ADD COLUMN logo_revision text,
  ADD COLUMN official_website_url text,
  ADD COLUMN attribution_label text NOT NULL DEFAULT '',
  ADD COLUMN is_partner boolean NOT NULL DEFAULT false,
  ADD CONSTRAINT club_brand_publications_logo_below_key
    CHECK (logo_path IS NULL OR starts_with(logo_path, club_key || '/')),
  -- The notices open the website in the browser: only web addresses.
  ADD CONSTRAINT club_brand_publications_website_is_web
    CHECK (official_website_url IS NULL OR official_website_url ~* '^https?://[^\s/$.?#][^\s]*$'),
  ADD CONSTRAINT club_brand_publications_bounded
    CHECK (length(display_name) <= 200 AND length(abbreviation) <= 20 AND cardinality(aliases) <= 50
           AND length(coalesce(logo_revision, '')) <= 200 AND length(attribution_label) <= 500);

INSERT INTO storage.buckets (id, name, public) VALUES ('club-brand-assets', 'club-brand-assets', true)
ON CONFLICT (id) DO UPDATE SET public = true;
