-- public.legal_document_versions

DROP POLICY IF EXISTS legal_document_versions_read ON public.legal_document_versions;
CREATE POLICY legal_document_versions_read ON public.legal_document_versions FOR SELECT USING (true);

DROP POLICY IF EXISTS legal_document_versions_write_delete ON public.legal_document_versions;
CREATE POLICY legal_document_versions_write_delete ON public.legal_document_versions FOR DELETE
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

DROP POLICY IF EXISTS legal_document_versions_write_insert ON public.legal_document_versions;
CREATE POLICY legal_document_versions_write_insert ON public.legal_document_versions FOR INSERT
  WITH CHECK (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

DROP POLICY IF EXISTS legal_document_versions_write_update ON public.legal_document_versions;
CREATE POLICY legal_document_versions_write_update ON public.legal_document_versions FOR UPDATE
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator))
  WITH CHECK (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.member_legal_document_acceptances

-- Own consent answers: the rule was already a set.
DROP POLICY IF EXISTS member_acceptances_own_read ON public.member_legal_document_acceptances;
CREATE POLICY member_acceptances_own_read ON public.member_legal_document_acceptances FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS member_acceptances_own_insert ON public.member_legal_document_acceptances;
CREATE POLICY member_acceptances_own_insert ON public.member_legal_document_acceptances FOR INSERT
  WITH CHECK (((( SELECT auth.role() AS role) = 'service_role'::text) OR (member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids))));

DROP POLICY IF EXISTS member_acceptances_own_update ON public.member_legal_document_acceptances;
CREATE POLICY member_acceptances_own_update ON public.member_legal_document_acceptances FOR UPDATE
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids))))
  WITH CHECK (((( SELECT auth.role() AS role) = 'service_role'::text) OR (member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids))));

DROP POLICY IF EXISTS member_acceptances_own_delete ON public.member_legal_document_acceptances;
CREATE POLICY member_acceptances_own_delete ON public.member_legal_document_acceptances FOR DELETE
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids))));

-- public.member_legal_document_consent_log

DROP POLICY IF EXISTS member_consent_log_read ON public.member_legal_document_consent_log;
CREATE POLICY member_consent_log_read ON public.member_legal_document_consent_log FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR member_id IN (SELECT quorvel.my_member_ids()));

-- public.organization_legal_consent_log

DROP POLICY IF EXISTS org_consent_log_read ON public.organization_legal_consent_log;
CREATE POLICY org_consent_log_read ON public.organization_legal_consent_log FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

-- public.organization_legal_document_acceptances

-- Organisation consents: read by the club's members, given by those who may change the club's
-- data (the same right the consent columns on organizations need).
DROP POLICY IF EXISTS org_acceptances_read ON public.organization_legal_document_acceptances;
CREATE POLICY org_acceptances_read ON public.organization_legal_document_acceptances FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS org_acceptances_write_update ON public.organization_legal_document_acceptances;
CREATE POLICY org_acceptances_write_update ON public.organization_legal_document_acceptances FOR UPDATE
  USING (quorvel.may('write:organizations'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('write:organizations'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS org_acceptances_write_delete ON public.organization_legal_document_acceptances;
CREATE POLICY org_acceptances_write_delete ON public.organization_legal_document_acceptances FOR DELETE
  USING (quorvel.may('write:organizations'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS org_acceptances_write_insert ON public.organization_legal_document_acceptances;
CREATE POLICY org_acceptances_write_insert ON public.organization_legal_document_acceptances FOR INSERT
  WITH CHECK (quorvel.may('write:organizations'::text, organization_id, NULL::uuid));
