-- Organisation logos in bucket "images" under "org_icons/<organisation>/": readable by the club's
-- members, written and removed by those who may change the club's data. The organisation folder
-- may name the club by its UUID or its text id. Only known image extensions are stored.
INSERT INTO storage.buckets (id, name, public) VALUES ('images', 'images', false) ON CONFLICT DO NOTHING;
