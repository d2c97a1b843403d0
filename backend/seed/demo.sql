-- Demo data for the local backend (scripts/backend start --seed demo). Idempotent. The demo
-- passwords are public on purpose: this seed is for local installations only.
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
SELECT d.email, extensions.crypt(d.password, extensions.gen_salt('bf', 10)), now(),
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

INSERT INTO public.units (id, organization_id, name, icon, abbreviation, default_responsible, phone_number)
VALUES ('d0000000-0000-4000-8000-000000000501', 'd0000000-0000-4000-8000-000000000001', 'Ordnungsdienst',
        'security', 'OD', 'Sam Steward', '+4930123456'),
       ('d0000000-0000-4000-8000-000000000502', 'd0000000-0000-4000-8000-000000000001', 'Sanitätsdienst',
        'medical', 'SAN', NULL, '+4930123457'),
       ('d0000000-0000-4000-8000-000000000503', 'd0000000-0000-4000-8000-000000000001', 'Polizei', 'police',
        'POL', NULL, NULL)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.stadium_locations (id, organization_id, name, description, short_name, color, position_tag,
                                      latitude, longitude)
VALUES ('d0000000-0000-4000-8000-000000000601', 'd0000000-0000-4000-8000-000000000001', 'Haupteingang',
        'Einlass Nord mit Taschenkontrolle', 'HE', '#1E40AF', 'both', 52.5145, 13.2395),
       ('d0000000-0000-4000-8000-000000000602', 'd0000000-0000-4000-8000-000000000001', 'Gästeblock',
        'Eingang und Block der Gäste', 'GB', '#B91C1C', 'home', 52.5139, 13.2412),
       ('d0000000-0000-4000-8000-000000000603', 'd0000000-0000-4000-8000-000000000001', 'Block A', NULL, 'A',
        '#15803D', 'both', 52.5150, 13.2405)
ON CONFLICT (id) DO NOTHING;

INSERT INTO public.games (id, organization_id, season_id, competition_id, game_date, game_time, location, home_team,
                          home_abbreviation, guest_team, guest_abbreviation, status, own_team_side, security_category)
VALUES ('d0000000-0000-4000-8000-000000000701', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000401', '2026-12-19', '14:00',
        'Demo-Arena', 'FC Demo Quorvel', 'FCD', 'SV Beispielstadt', 'SVB', 'scheduled', 'home', 1),
       ('d0000000-0000-4000-8000-000000000702', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000401', '2027-01-23', '13:00',
        'Stadion am See', 'TuS Seeufer', 'TUS', 'FC Demo Quorvel', 'FCD', 'scheduled', 'guest', 2),
       ('d0000000-0000-4000-8000-000000000703', 'd0000000-0000-4000-8000-000000000001',
        'd0000000-0000-4000-8000-000000000301', 'd0000000-0000-4000-8000-000000000402', '2027-02-06', '18:30',
        'Demo-Arena', 'FC Demo Quorvel', 'FCD', 'Rot-Weiß Musterhausen', 'RWM', 'scheduled', 'home', 3)
ON CONFLICT (id) DO NOTHING;
