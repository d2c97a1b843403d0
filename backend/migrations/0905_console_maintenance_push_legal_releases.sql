-- The console's maintenance switch, its pushes to members and devices, the publication and removal
-- of legal document versions, and the releases with their store-status check. Each asks the
-- rulebook for the system administrator from the session; nothing in a body names the actor.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('procedure:admin_set_maintenance_state', 'procedure', true),
  ('push:admin_direct', 'procedure', true),
  ('push:admin_broadcast', 'procedure', true),
  ('procedure:admin_publish_legal_document_version', 'procedure', true),
  ('procedure:admin_delete_legal_document_version', 'procedure', true),
  ('write:app_releases', 'write', true),
  ('procedure:sync_store_release_status', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('procedure:admin_set_maintenance_state', 'system_admin', ''),
  ('push:admin_direct', 'system_admin', ''),
  ('push:admin_broadcast', 'system_admin', ''),
  ('procedure:admin_publish_legal_document_version', 'system_admin', ''),
  ('procedure:admin_delete_legal_document_version', 'system_admin', ''),
  ('write:app_releases', 'system_admin', ''),
  ('procedure:sync_store_release_status', 'system_admin', '');
