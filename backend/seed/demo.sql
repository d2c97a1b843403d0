-- Demo data for the local backend (scripts/backend start --seed demo). Idempotent. The demo
-- passwords are public on purpose: this seed is for local installations only. Their hashes take
-- the usual cost unless the setting quorvel.demo_password_cost names another (the tests seed the
-- club hundreds of times and sign in as its members: a cheap hash there saves minutes).
CREATE TABLE IF NOT EXISTS quorvel.demo_logins (
  email text PRIMARY KEY,
  password text NOT NULL,
  name text NOT NULL
);
INSERT INTO quorvel.demo_logins (email, password, name) VALUES
  ('lead@demo.quorvel.test', 'demo-lead-2024', 'Dana Lead'),
  ('steward@demo.quorvel.test', 'demo-steward-2024', 'Sam Steward')
ON CONFLICT (email) DO NOTHING;

INSERT INTO auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
SELECT d.email, extensions.crypt(d.password, extensions.gen_salt('bf', coalesce(nullif(current_setting('quorvel.demo_password_cost', true), '')::int, 10))), now(),
       '{"provider":"email","providers":["email"]}'::jsonb, jsonb_build_object('name', d.name)
FROM quorvel.demo_logins d
ON CONFLICT (email) DO NOTHING;

-- The demo club: organisation, members with roles and sign-in users, the current season,
-- competitions, units, stadium positions and a few games. Fixed ids keep it idempotent.
INSERT INTO public.organizations (id, organization_id, name, abbreviation, responsible_person, email,
                                  primary_color, secondary_color, stadium_name, org_number)
VALUES ('d0000000-0000-4000-8000-000000000001', '4711', 'FC Demo Quorvel', 'FCD', 'Dana Lead',
        'lead@demo.quorvel.test', '#001a4d', '#ffffff', 'Demo-Arena', 4711)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.members (id, organization_id, member_number, first_name, last_name, email, account_type,
                            auth_user_id)
SELECT v.id::uuid, 'd0000000-0000-4000-8000-000000000001', v.number, v.first_name, v.last_name, v.email, 'club',
       (SELECT u.id FROM auth.users u WHERE u.email = v.email)
FROM (VALUES ('d0000000-0000-4000-8000-000000000101', '4711-1', 'Dana', 'Lead', 'lead@demo.quorvel.test'),
             ('d0000000-0000-4000-8000-000000000102', '4711-2', 'Sam', 'Steward', 'steward@demo.quorvel.test'))
     AS v (id, number, first_name, last_name, email)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.roles (id, organization_id, name, description)
VALUES ('d0000000-0000-4000-8000-000000000201', 'd0000000-0000-4000-8000-000000000001', 'Administrator',
        'Alle Rechte im Verein'),
       ('d0000000-0000-4000-8000-000000000202', 'd0000000-0000-4000-8000-000000000001', 'Ordner',
        'Spieltag, Stadion und Protokoll')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.role_permissions (role_id, permission_id)
SELECT 'd0000000-0000-4000-8000-000000000201'::uuid, p.id FROM public.permissions p WHERE p.key = 'admin'
UNION ALL
SELECT 'd0000000-0000-4000-8000-000000000202'::uuid, p.id FROM public.permissions p
WHERE p.key IN ('default', 'can_access_gameday', 'gameday_stadium_view', 'gameday_stadium_editor',
                'gameday_protocol_view', 'gameday_protocol_edit', 'gameday_chat', 'gameday_location_share')
ON CONFLICT DO NOTHING;

INSERT INTO public.member_roles (member_id, role_id)
VALUES ('d0000000-0000-4000-8000-000000000101', 'd0000000-0000-4000-8000-000000000201'),
       ('d0000000-0000-4000-8000-000000000102', 'd0000000-0000-4000-8000-000000000202')
ON CONFLICT DO NOTHING;

INSERT INTO public.game_seasons (id, organization_id, season)
VALUES ('d0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000001', '2026/27')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.competitions (id, organization_id, name, competition_type, tie_break_mode, away_goals_rule)
VALUES ('d0000000-0000-4000-8000-000000000401', 'd0000000-0000-4000-8000-000000000001', 'Regionalliga', 'league',
        NULL, false),
       ('d0000000-0000-4000-8000-000000000402', 'd0000000-0000-4000-8000-000000000001', 'Landespokal', 'cup',
        'extra_time_then_penalties', false)
ON CONFLICT (id) DO NOTHING;

-- Icons by the names the unit editor offers; an older demo database's unknown names are mended.
INSERT INTO public.units (id, organization_id, name, icon, abbreviation, default_responsible, phone_number)
VALUES ('d0000000-0000-4000-8000-000000000501', 'd0000000-0000-4000-8000-000000000001', 'Ordnungsdienst',
        'security', 'OD', 'Sam Steward', '+4930123456'),
       ('d0000000-0000-4000-8000-000000000502', 'd0000000-0000-4000-8000-000000000001', 'Sanitätsdienst',
        'medical_services', 'SAN', NULL, '+4930123457'),
       ('d0000000-0000-4000-8000-000000000503', 'd0000000-0000-4000-8000-000000000001', 'Polizei', 'local_police',
        'POL', NULL, NULL)
ON CONFLICT (id) DO UPDATE SET icon = EXCLUDED.icon WHERE public.units.icon IN ('medical', 'police');

INSERT INTO public.stadium_locations (id, organization_id, name, description, short_name, color, position_tag,
                                      latitude, longitude)
VALUES ('d0000000-0000-4000-8000-000000000601', 'd0000000-0000-4000-8000-000000000001', 'Haupteingang',
        'Einlass Nord mit Taschenkontrolle', 'HE', '#1E40AF', 'both', 52.5145, 13.2395),
       ('d0000000-0000-4000-8000-000000000602', 'd0000000-0000-4000-8000-000000000001', 'Gästeblock',
        'Eingang und Block der Gäste', 'GB', '#B91C1C', 'home', 52.5139, 13.2412),
       ('d0000000-0000-4000-8000-000000000603', 'd0000000-0000-4000-8000-000000000001', 'Block A', NULL, 'A',
        '#15803D', 'both', 52.5150, 13.2405)
ON CONFLICT (id) DO NOTHING;

-- The own team plays "home" or "away"; an older demo database's "guest" is mended.
INSERT INTO public.games (id, organization_id, season_id, competition_id, game_date, game_time, location, home_team,
                          home_abbreviation, guest_team, guest_abbreviation, status, own_team_side, security_category)
VALUES ('d0000000-0000-4000-8000-000000000701', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000401', '2026-12-19', '14:00',
        'Demo-Arena', 'FC Demo Quorvel', 'FCD', 'SV Beispielstadt', 'SVB', 'scheduled', 'home', 1),
       ('d0000000-0000-4000-8000-000000000702', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000401', '2027-01-23', '13:00',
        'Stadion am See', 'TuS Seeufer', 'TUS', 'FC Demo Quorvel', 'FCD', 'scheduled', 'away', 2),
       ('d0000000-0000-4000-8000-000000000703', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000402', '2027-02-06', '18:30',
        'Demo-Arena', 'FC Demo Quorvel', 'FCD', 'Rot-Weiß Musterhausen', 'RWM', 'scheduled', 'home', 3)
ON CONFLICT (id) DO UPDATE SET own_team_side = EXCLUDED.own_team_side WHERE public.games.own_team_side = 'guest';

-- Game-day data of the first demo game and the club's remaining tables, so every table the
-- offline copy mirrors has rows for the demo club.
INSERT INTO public.game_units (id, game_id, unit_id, position)
VALUES ('d0000000-0000-4000-8000-000000000801', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000501', 1),
       ('d0000000-0000-4000-8000-000000000802', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000502', 2)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_unit_layouts (id, game_id, unit_id, position)
VALUES ('d0000000-0000-4000-8000-000000000811', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000501', 1)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_todos (id, game_id, text)
VALUES ('d0000000-0000-4000-8000-000000000821', 'd0000000-0000-4000-8000-000000000701',
        'Fluchtwege vor Einlass prüfen'),
       ('d0000000-0000-4000-8000-000000000822', 'd0000000-0000-4000-8000-000000000701',
        'Funkgeräte ausgeben')
ON CONFLICT (id) DO NOTHING;

-- The steward's own task: a member without a task right sees the tasks given to it.
INSERT INTO public.game_todos (id, game_id, text, assigned_member_id)
VALUES ('d0000000-0000-4000-8000-000000000823', 'd0000000-0000-4000-8000-000000000701',
        'Block C vor Anpfiff begehen', 'd0000000-0000-4000-8000-000000000102')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_logs (id, game_id, unit_id, member_id, message, occurred_at)
VALUES ('d0000000-0000-4000-8000-000000000831', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000501', 'd0000000-0000-4000-8000-000000000102',
        'Einlass Nord geöffnet', '2026-12-19 12:30:00+00'),
       ('d0000000-0000-4000-8000-000000000832', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000502', 'd0000000-0000-4000-8000-000000000102',
        'Sanitätsposten besetzt', '2026-12-19 12:45:00+00')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_log_audio (id, game_log_id, storage_path, duration_seconds, file_size_bytes)
VALUES ('d0000000-0000-4000-8000-000000000835', 'd0000000-0000-4000-8000-000000000831',
        'game_logs/d0000000-0000-4000-8000-000000000701/einlass.m4a', 4.5, 36000)
ON CONFLICT (id) DO NOTHING;

-- The chat stores a message under the session's member, so the seed writes as the service role for
-- the rest of its session until the claim is cleared again.
SELECT set_config('request.jwt.claim.role', 'service_role', false);
INSERT INTO public.game_chat_messages (id, game_id, member_id, message)
VALUES ('d0000000-0000-4000-8000-000000000841', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000101', 'Treffpunkt 12:00 am Haupteingang')
ON CONFLICT (id) DO NOTHING;

SELECT set_config('request.jwt.claim.role', '', false);

INSERT INTO public.game_chat_read_status (id, message_id, member_id)
VALUES ('d0000000-0000-4000-8000-000000000845', 'd0000000-0000-4000-8000-000000000841',
        'd0000000-0000-4000-8000-000000000102')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_invite_codes (id, organization_id, game_id, code, created_by_member_id)
VALUES ('d0000000-0000-4000-8000-000000000851', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000701', 'DEMO-GAST-0701', 'd0000000-0000-4000-8000-000000000101')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_guest_access (id, organization_id, game_id, invite_code_id, guest_name)
VALUES ('d0000000-0000-4000-8000-000000000855', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000701', 'd0000000-0000-4000-8000-000000000851', 'Gastverein Ordner')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_member_invitations (id, organization_id, game_id, invited_member_id, invited_by_member_id)
VALUES ('d0000000-0000-4000-8000-000000000858', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000702', 'd0000000-0000-4000-8000-000000000102',
        'd0000000-0000-4000-8000-000000000101')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_files (id, organization_id, game_id, file_name, file_path, content_type, file_size_bytes)
VALUES ('d0000000-0000-4000-8000-000000000861', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000701', 'Lageplan.pdf',
        'd0000000-0000-4000-8000-000000000701/lageplan.pdf', 'application/pdf', 120000)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_ties (id, organization_id, season_id, competition_id, first_leg_id)
VALUES ('d0000000-0000-4000-8000-000000000871', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000402',
        'd0000000-0000-4000-8000-000000000703')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.org_beta_features (id, organization_id, feature_key, enabled)
VALUES ('d0000000-0000-4000-8000-000000000881', 'd0000000-0000-4000-8000-000000000001', 'live_map', true)
ON CONFLICT (id) DO NOTHING;

-- The AI radio log: the drawer and the game workspace open its hub for the demo club.
INSERT INTO public.org_beta_features (id, organization_id, feature_key, enabled)
VALUES ('d0000000-0000-4000-8000-000000000882', 'd0000000-0000-4000-8000-000000000001', 'ai_radio_protocol', true)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.club_brand_publications (id, club_key, organization_id, display_name, primary_color,
                                            secondary_color, is_published, published_at)
VALUES ('d0000000-0000-4000-8000-000000000885', 'fc-demo-quorvel', 'd0000000-0000-4000-8000-000000000001',
        'FC Demo Quorvel', '#001a4d', '#ffffff', true, now())
ON CONFLICT (id) DO NOTHING;

-- Published brands of the demo opponents; scripts/backend uploads their logos from
-- backend/seed/club_logos into the bucket "club-brand-assets".
INSERT INTO public.club_brand_publications (id, club_key, display_name, abbreviation, aliases, logo_path,
                                            logo_revision, official_website_url, attribution_label, is_published,
                                            published_at)
VALUES ('d0000000-0000-4000-8000-000000000886', 'sv-beispielstadt', 'SV Beispielstadt', 'SVB', '{}',
        'sv-beispielstadt/logo.png', '1', 'https://example.org/sv-beispielstadt', 'Logo: SV Beispielstadt', true,
        now()),
       ('d0000000-0000-4000-8000-000000000887', 'tus-seeufer', 'TuS Seeufer', 'TUS', '{"TuS Seeufer 1890"}',
        'tus-seeufer/logo.png', '1', 'https://example.org/tus-seeufer', 'Logo: TuS Seeufer', true, now()),
       ('d0000000-0000-4000-8000-000000000888', 'rw-musterhausen', 'Rot-Weiß Musterhausen', 'RWM',
        '{"RW Musterhausen"}', 'rw-musterhausen/logo.png', '1', NULL, 'Logo: Rot-Weiß Musterhausen', true, now())
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.radio_roles (id, organization_id, name, call_sign, sort_order)
VALUES ('d0000000-0000-4000-8000-000000000891', 'd0000000-0000-4000-8000-000000000001', 'Einsatzleitung',
        'Florian 1', 1)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.radio_partner_layouts (id, organization_id, name, layout_type)
VALUES ('d0000000-0000-4000-8000-000000000895', 'd0000000-0000-4000-8000-000000000001', 'Heimspiel', 'home')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.radio_partner_layout_units (id, layout_id, unit_id, position)
VALUES ('d0000000-0000-4000-8000-000000000896', 'd0000000-0000-4000-8000-000000000895',
        'd0000000-0000-4000-8000-000000000501', 1)
ON CONFLICT (id) DO NOTHING;

-- The home map: a floor plan that scripts/backend uploads from backend/seed/stadium_maps to the
-- bucket "images", calibrated by its top left, top right and bottom left corners.
INSERT INTO public.stadium_maps (id, organization_id, map_image_url, calibration, map_source)
VALUES ('d0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000001',
        'stadium_maps/d0000000-0000-4000-8000-000000000001/demo_arena.png',
        '[{"nx": 0, "ny": 0, "lat": 52.5160, "lng": 13.2380}, {"nx": 1, "ny": 0, "lat": 52.5160, "lng": 13.2420},
          {"nx": 0, "ny": 1, "lat": 52.5130, "lng": 13.2380}]'::jsonb, 'upload')
ON CONFLICT (id) DO UPDATE SET map_image_url = EXCLUDED.map_image_url, calibration = EXCLUDED.calibration
  WHERE public.stadium_maps.map_image_url = '';

INSERT INTO public.geo_stadium_maps (id, organization_id, name, north, south, east, west)
VALUES ('d0000000-0000-4000-8000-000000000901', 'd0000000-0000-4000-8000-000000000001', 'Demo-Arena', 52.5160,
        52.5130, 13.2420, 13.2380)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.position_coordinates (id, map_id, position_id, x_coordinate, y_coordinate)
VALUES ('d0000000-0000-4000-8000-000000000911', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000601', 0.42, 0.18)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.position_checkins (id, game_id, position_id)
VALUES ('d0000000-0000-4000-8000-000000000921', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000601')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.position_checkin_logs (id, game_id, position_id, checked_in, actor_member_id)
VALUES ('d0000000-0000-4000-8000-000000000925', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000601', true, 'd0000000-0000-4000-8000-000000000102')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_stadium_maps (id, game_id, organization_id, map_source)
VALUES ('d0000000-0000-4000-8000-000000000931', 'd0000000-0000-4000-8000-000000000701',
        'd0000000-0000-4000-8000-000000000001', 'upload')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.game_stadium_map_positions (id, game_stadium_map_id, position_id, x_coordinate, y_coordinate)
VALUES ('d0000000-0000-4000-8000-000000000935', 'd0000000-0000-4000-8000-000000000931',
        'd0000000-0000-4000-8000-000000000601', 0.42, 0.18)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.member_live_locations (id, organization_id, game_id, member_id, member_label, latitude, longitude)
VALUES ('d0000000-0000-4000-8000-000000000941', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000701', 'd0000000-0000-4000-8000-000000000102', 'Sam Steward', 52.5145,
        13.2395)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.member_notifications (id, organization_id, member_id, kind, title, body)
VALUES ('d0000000-0000-4000-8000-000000000951', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000102', 'game', 'Neues Spiel', 'FC Demo Quorvel – SV Beispielstadt'),
       ('d0000000-0000-4000-8000-000000000952', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000101', 'game', 'Neues Spiel', 'FC Demo Quorvel – SV Beispielstadt')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.dashboard_dismissed_games (id, organization_id, user_identifier, game_id)
VALUES ('d0000000-0000-4000-8000-000000000961', 'd0000000-0000-4000-8000-000000000001', '4711-2',
        'd0000000-0000-4000-8000-000000000703')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.legal_document_versions (id, document_key, language_code, title, version_number, file_name,
                                            is_current)
VALUES ('d0000000-0000-4000-8000-000000000971', 'privacy_policy', 'de', 'Datenschutzerklärung', 1,
        'datenschutz_v1.pdf', true)
ON CONFLICT DO NOTHING;

INSERT INTO public.organization_legal_document_acceptances (id, organization_id, document_version_id, document_key,
                                                            version_number, member_id, member_name)
VALUES ('d0000000-0000-4000-8000-000000000975', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000971', 'privacy_policy', 1, 'd0000000-0000-4000-8000-000000000101',
        'Dana Lead')
ON CONFLICT DO NOTHING;

INSERT INTO public.organization_legal_consent_log (id, organization_id, member_id, member_name, consent_type, action,
                                                   document_version_id)
VALUES ('d0000000-0000-4000-8000-000000000976', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000101', 'Dana Lead', 'privacy_policy', 'accepted',
        'd0000000-0000-4000-8000-000000000971')
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.member_legal_document_acceptances (id, member_id, document_version_id, document_key,
                                                      version_number)
SELECT v.id::uuid, v.member_id::uuid, 'd0000000-0000-4000-8000-000000000971', 'privacy_policy', 1
FROM (VALUES ('d0000000-0000-4000-8000-000000000977', 'd0000000-0000-4000-8000-000000000101'),
             ('d0000000-0000-4000-8000-000000000978', 'd0000000-0000-4000-8000-000000000102')) AS v (id, member_id)
ON CONFLICT DO NOTHING;

INSERT INTO public.member_legal_document_consent_log (id, member_id, document_version_id, document_key, action)
VALUES ('d0000000-0000-4000-8000-000000000979', 'd0000000-0000-4000-8000-000000000102',
        'd0000000-0000-4000-8000-000000000971', 'privacy_policy', 'accepted')
ON CONFLICT (id) DO NOTHING;

-- The club has consented to every legal document in force when it was set up; a newer German
-- version of the terms is not accepted yet, so the dashboard's consent gate asks for it.
UPDATE public.organizations
SET privacy_policy_accepted_at = coalesce(privacy_policy_accepted_at, '2026-01-01T09:00:00Z'),
    license_agreement_accepted_at = coalesce(license_agreement_accepted_at, '2026-01-01T09:00:00Z'),
    dpa_accepted_at = coalesce(dpa_accepted_at, '2026-01-01T09:00:00Z'),
    terms_accepted_at = coalesce(terms_accepted_at, '2026-01-01T09:00:00Z'),
    tom_accepted_at = coalesce(tom_accepted_at, '2026-01-01T09:00:00Z')
WHERE id = 'd0000000-0000-4000-8000-000000000001';

INSERT INTO public.legal_document_versions (id, document_key, language_code, title, version_number, file_name,
                                            is_current)
VALUES ('d0000000-0000-4000-8000-000000000981', 'terms', 'de', 'Allgemeine Geschäftsbedingungen', 2,
        'agb_v2.pdf', true)
ON CONFLICT DO NOTHING;

-- The system administrator: the member "0-0" of the system organisation, listed as an operator.
-- Its password is no part of this file: it is the setting quorvel.demo_admin_password, which
-- scripts/backend draws per checkout (or takes from QUORVEL_DEMO_ADMIN_PASSWORD); without the
-- setting no administrator account is made.
DO $seed_admin$
DECLARE
  v_email constant text := coalesce(nullif(current_setting('quorvel.demo_admin_email', true), ''), 'admin@quorvel.local');
  v_password constant text := nullif(current_setting('quorvel.demo_admin_password', true), '');
  v_user uuid;
BEGIN
  IF v_password IS NULL THEN
    RETURN;
  END IF;
  INSERT INTO quorvel.demo_logins (email, password, name) VALUES (v_email, v_password, 'System Administrator')
  ON CONFLICT (email) DO UPDATE SET password = EXCLUDED.password;
  INSERT INTO auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
  VALUES (v_email, extensions.crypt(v_password, extensions.gen_salt('bf', coalesce(nullif(current_setting('quorvel.demo_password_cost', true), '')::int, 10))), now(),
          '{"provider":"email","providers":["email"]}'::jsonb, '{"name":"System Administrator"}'::jsonb)
  ON CONFLICT (email) DO NOTHING;
  SELECT u.id INTO v_user FROM auth.users u WHERE u.email = v_email;
  INSERT INTO public.organizations (id, organization_id, name, abbreviation)
  VALUES ('00000000-0000-0000-0000-000000000000', 'system-admin', 'System', 'SYS')
  ON CONFLICT (id) DO NOTHING;
  INSERT INTO public.members (id, organization_id, member_number, first_name, last_name, email, account_type,
                              auth_user_id)
  VALUES ('00000000-0000-4000-8000-000000000001', '00000000-0000-0000-0000-000000000000', '0-0', 'System',
          'Administrator', v_email, 'club', v_user)
  ON CONFLICT (id) DO NOTHING;
  INSERT INTO quorvel.system_administrators (user_id) VALUES (v_user) ON CONFLICT DO NOTHING;
  -- An account counts as active by its keys; the administrator holds the plain access.
  INSERT INTO public.roles (id, organization_id, name, description)
  VALUES ('00000000-0000-4000-8000-000000000002', '00000000-0000-0000-0000-000000000000', 'Systemadministration',
          'Zugang zur Administrationskonsole')
  ON CONFLICT (id) DO NOTHING;
  INSERT INTO public.role_permissions (role_id, permission_id)
  SELECT '00000000-0000-4000-8000-000000000002'::uuid, p.id FROM public.permissions p WHERE p.key = 'default'
  ON CONFLICT DO NOTHING;
  INSERT INTO public.member_roles (member_id, role_id)
  VALUES ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-000000000002')
  ON CONFLICT DO NOTHING;
END
$seed_admin$;
