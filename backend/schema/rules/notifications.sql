-- public.member_notifications

DROP POLICY IF EXISTS member_notifications_own_update ON public.member_notifications;
CREATE POLICY member_notifications_own_update ON public.member_notifications FOR UPDATE TO authenticated
  USING (member_id IN (SELECT quorvel.my_member_ids()) AND sync_deleted_at IS NULL)
  WITH CHECK (member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS member_notifications_own_delete ON public.member_notifications;
CREATE POLICY member_notifications_own_delete ON public.member_notifications FOR DELETE TO authenticated
  USING (member_id IN (SELECT quorvel.my_member_ids()) AND sync_deleted_at IS NULL);

DROP POLICY IF EXISTS member_notifications_read ON public.member_notifications;
CREATE POLICY member_notifications_read ON public.member_notifications FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids))));

-- public.notification_preferences

-- Own notification settings: the caller's member rows (tombstones included, as the EXISTS had
-- them) as one set instead of a look-up per row. The service role bypasses row security.
DROP POLICY IF EXISTS notification_preferences_own_read ON public.notification_preferences;
CREATE POLICY notification_preferences_own_read ON public.notification_preferences FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS notification_preferences_own_insert ON public.notification_preferences;
CREATE POLICY notification_preferences_own_insert ON public.notification_preferences FOR INSERT
  WITH CHECK ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = notification_preferences.member_id) AND (m.auth_user_id = auth.uid())))));

DROP POLICY IF EXISTS notification_preferences_own_update ON public.notification_preferences;
CREATE POLICY notification_preferences_own_update ON public.notification_preferences FOR UPDATE
  USING ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = notification_preferences.member_id) AND (m.auth_user_id = auth.uid())))))
  WITH CHECK ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = notification_preferences.member_id) AND (m.auth_user_id = auth.uid())))));

DROP POLICY IF EXISTS notification_preferences_own_delete ON public.notification_preferences;
CREATE POLICY notification_preferences_own_delete ON public.notification_preferences FOR DELETE
  USING ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = notification_preferences.member_id) AND (m.auth_user_id = auth.uid())))));
