-- Profile pictures: bucket "member-avatars", objects "<organisation>/<member>/profile.<png|webp|jpg>".
-- A member writes and removes only the pictures under the own member row; the club's members read
-- them. The own member row may change its "avatar_path" (and nothing else) without the right to
-- manage members.
INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
VALUES ('member-avatars', 'member-avatars', false, 5242880, ARRAY['image/png', 'image/webp', 'image/jpeg'])
ON CONFLICT (id) DO NOTHING;
