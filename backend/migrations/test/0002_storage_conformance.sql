-- Buckets and rules used only by the storage conformance tests.
INSERT INTO storage.buckets (id, name, public) VALUES ('t_private', 't_private', false), ('t_public', 't_public', true);
INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
VALUES ('t_limited', 't_limited', false, 1024, '{image/*,text/plain}');

-- t_private and t_public: each user owns the folder named by their id; "shared/" is readable by
-- every signed-in user and written by the service role only.
CREATE POLICY t_own_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id IN ('t_private', 't_public', 't_limited')
         AND ((storage.foldername(name))[1] = auth.uid()::text OR (storage.foldername(name))[1] = 'shared'));
CREATE POLICY t_own_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id IN ('t_private', 't_public', 't_limited') AND (storage.foldername(name))[1] = auth.uid()::text);
CREATE POLICY t_own_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id IN ('t_private', 't_public', 't_limited') AND (storage.foldername(name))[1] = auth.uid()::text)
  WITH CHECK (bucket_id IN ('t_private', 't_public', 't_limited') AND (storage.foldername(name))[1] = auth.uid()::text);
CREATE POLICY t_own_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id IN ('t_private', 't_public', 't_limited') AND (storage.foldername(name))[1] = auth.uid()::text);
