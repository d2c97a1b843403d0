-- public.beta_code_requests

DROP POLICY IF EXISTS beta_code_requests_read ON public.beta_code_requests;
CREATE POLICY beta_code_requests_read ON public.beta_code_requests FOR SELECT
  USING ((SELECT quorvel.is_system_administrator())
         OR (organization_id IN (SELECT quorvel.my_organization_ids()) AND quorvel.may_manage_beta(organization_id)));

-- A club asks for itself, pending, in its own member's name (or none).
DROP POLICY IF EXISTS beta_code_requests_insert ON public.beta_code_requests;
CREATE POLICY beta_code_requests_insert ON public.beta_code_requests FOR INSERT
  WITH CHECK (organization_id IN (SELECT quorvel.my_organization_ids())
              AND quorvel.may_manage_beta(organization_id)
              AND (requested_by IS NULL OR requested_by IN (SELECT quorvel.my_member_ids())));

DROP POLICY IF EXISTS beta_code_requests_answer ON public.beta_code_requests;
CREATE POLICY beta_code_requests_answer ON public.beta_code_requests FOR UPDATE
  USING ((SELECT quorvel.is_system_administrator()))
  WITH CHECK ((SELECT quorvel.is_system_administrator()));

DROP POLICY IF EXISTS beta_code_requests_remove ON public.beta_code_requests;
CREATE POLICY beta_code_requests_remove ON public.beta_code_requests FOR DELETE
  USING ((SELECT quorvel.is_system_administrator()));

-- public.beta_codes

-- One rule per command: a rule for all commands would also tax every read.
DROP POLICY IF EXISTS beta_codes_system_admin_read ON public.beta_codes;
CREATE POLICY beta_codes_system_admin_read ON public.beta_codes FOR SELECT
  USING ((SELECT quorvel.is_system_administrator()));

DROP POLICY IF EXISTS beta_codes_system_admin_insert ON public.beta_codes;
CREATE POLICY beta_codes_system_admin_insert ON public.beta_codes FOR INSERT
  WITH CHECK ((SELECT quorvel.is_system_administrator()));

DROP POLICY IF EXISTS beta_codes_system_admin_update ON public.beta_codes;
CREATE POLICY beta_codes_system_admin_update ON public.beta_codes FOR UPDATE
  USING ((SELECT quorvel.is_system_administrator()))
  WITH CHECK ((SELECT quorvel.is_system_administrator()));

DROP POLICY IF EXISTS beta_codes_system_admin_delete ON public.beta_codes;
CREATE POLICY beta_codes_system_admin_delete ON public.beta_codes FOR DELETE
  USING ((SELECT quorvel.is_system_administrator()));

-- public.org_beta_features

DROP POLICY IF EXISTS org_beta_features_system_admin_read ON public.org_beta_features;
CREATE POLICY org_beta_features_system_admin_read ON public.org_beta_features FOR SELECT
  USING ((SELECT quorvel.is_system_administrator()));

-- Members who manage the club's beta features switch them; rows come and go only by redeeming.
DROP POLICY IF EXISTS org_beta_features_switch ON public.org_beta_features;
CREATE POLICY org_beta_features_switch ON public.org_beta_features FOR UPDATE
  USING (organization_id IN (SELECT quorvel.my_organization_ids()) AND quorvel.may_manage_beta(organization_id))
  WITH CHECK (organization_id IN (SELECT quorvel.my_organization_ids())
              AND quorvel.may_manage_beta(organization_id));

DROP POLICY IF EXISTS org_beta_features_read ON public.org_beta_features;
CREATE POLICY org_beta_features_read ON public.org_beta_features FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));
